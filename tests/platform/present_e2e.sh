#!/usr/bin/env bash
# What the real backend presents reaches an X screen with exact pixel values;
# a minimised window loses and regains its picture; Escape ends the probe with
# exit code 1 and SIGTERM, as a close request, with 0; the error box shows on
# the screen, waits, and closes with a key.
#   present_e2e.sh PRESENT_PROBE XWD_PIXELS
set -u

probe=$1
reader=$2

for tool in Xvfb xwd xdotool; do
    if ! command -v "$tool" >/dev/null 2>&1; then
        echo "SKIP: $tool is not installed"
        exit 77
    fi
done

work=$(mktemp -d)
xvfb_pid=
probe_pid=
failures=0

cleanup() {
    if [ -n "$probe_pid" ] && kill -0 "$probe_pid" 2>/dev/null; then
        kill -KILL "$probe_pid" 2>/dev/null
    fi
    if [ -n "$xvfb_pid" ]; then
        kill "$xvfb_pid" 2>/dev/null
        wait "$xvfb_pid" 2>/dev/null
    fi
    rm -rf "$work"
}
trap cleanup EXIT

fail() {
    echo "FAIL: $*"
    failures=$((failures + 1))
}

# A display number nobody uses.
display=
for n in $(seq 71 160); do
    if [ ! -e "/tmp/.X11-unix/X$n" ] && [ ! -e "/tmp/.X$n-lock" ]; then
        display=$n
        break
    fi
done
[ -n "$display" ] || { echo "FAIL: no free X display number"; exit 1; }

# Desktop full screen is exactly the picture only on a 640 x 480 screen.
Xvfb ":$display" -screen 0 640x480x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
xvfb_pid=$!
export DISPLAY=":$display"
for _ in $(seq 1 100); do
    xdotool getdisplaygeometry >/dev/null 2>&1 && break
    sleep 0.1
done
xdotool getdisplaygeometry >/dev/null 2>&1 || { echo "FAIL: Xvfb did not start"; cat "$work/xvfb.log"; exit 1; }
unset SDL_VIDEODRIVER
export SDL_AUDIODRIVER=dummy

start_probe() {
    : >"$work/probe.out"
    "$probe" "$@" >"$work/probe.out" 2>"$work/probe.err" &
    probe_pid=$!
}

# Waits until the probe has said the line (a fixed string) its Nth time.
wait_for() {
    local line=$1 count=${2:-1}
    for _ in $(seq 1 150); do
        if [ "$(grep -cxF "$line" "$work/probe.out")" -ge "$count" ]; then
            return 0
        fi
        kill -0 "$probe_pid" 2>/dev/null || break
        sleep 0.1
    done
    return 1
}

# Waits for the probe to end; its exit code in $probe_status.
wait_exit() {
    probe_status=
    for _ in $(seq 1 100); do
        if ! kill -0 "$probe_pid" 2>/dev/null; then
            wait "$probe_pid"
            probe_status=$?
            probe_pid=
            return 0
        fi
        sleep 0.1
    done
    return 1
}

# The probe's stripes: top half colour i in columns 80i..80i+79, bottom half reversed.
stripes=(FF0000 00FF00 0000FF FFFFFF 123456 FEDCBA 010203 808080)

check_screen() {
    local what=$1 args=() expected=() i x
    for i in 0 1 2 3 4 5 6 7; do
        x=$((80 * i))
        # Inside each stripe, and on both columns of each edge.
        args+=($((x + 40)) 120 $((x + 40)) 360 "$x" 0 $((x + 79)) 239 "$x" 240 $((x + 79)) 479)
        expected+=("${stripes[$i]}" "${stripes[$((7 - i))]}" "${stripes[$i]}" "${stripes[$i]}"
                   "${stripes[$((7 - i))]}" "${stripes[$((7 - i))]}")
    done
    xwd -root -silent >"$work/screen.xwd" || { fail "$what: xwd"; return; }
    mapfile -t seen < <("$reader" "$work/screen.xwd" "${args[@]}" | awk '{print $3}')
    local wrong=0
    for i in "${!expected[@]}"; do
        if [ "${seen[$i]:-none}" != "${expected[$i]}" ]; then
            echo "  pixel ${args[$((2 * i))]},${args[$((2 * i + 1))]}: ${seen[$i]:-none}, expected ${expected[$i]}"
            wrong=$((wrong + 1))
        fi
    done
    if [ "$wrong" -eq 0 ]; then
        echo "ok: $what: all ${#expected[@]} pixels exact"
    else
        fail "$what: $wrong of ${#expected[@]} pixels differ"
    fi
}

# 1. Exact colours, then Escape.
start_probe
if wait_for ready; then
    sleep 0.5
    check_screen "first picture"
    xdotool key Escape
    if wait_exit; then
        [ "$probe_status" -eq 1 ] && echo "ok: Escape ends with exit code 1" ||
            fail "Escape ended with exit code $probe_status"
        grep -qxF escape "$work/probe.out" || fail "the probe never saw Escape"
    else
        fail "the probe did not end after Escape"
    fi
else
    fail "the probe never showed its picture"; cat "$work/probe.err"
fi

# 2. Minimised and back (no window manager: the state property by hand), then SIGTERM.
start_probe
if wait_for ready; then
    window=$(xdotool search --name '^present_probe$' | head -n 1)
    if command -v xprop >/dev/null 2>&1 && [ -n "$window" ]; then
        state=$(xprop -id "$window" _NET_WM_STATE | sed -n 's/^_NET_WM_STATE(ATOM) = //p')
        xprop -id "$window" -f _NET_WM_STATE 32a -set _NET_WM_STATE _NET_WM_STATE_HIDDEN
        wait_for "size 1" && echo "ok: minimising sends WM_SIZE minimised" || fail "no WM_SIZE minimised"
        if [ -n "$state" ]; then
            xprop -id "$window" -f _NET_WM_STATE 32a -set _NET_WM_STATE "$state"
        else
            xprop -id "$window" -remove _NET_WM_STATE
        fi
        wait_for "size 0" && echo "ok: restoring sends WM_SIZE restored" || fail "no WM_SIZE restored"
        wait_for restored && echo "ok: the lost primary is restored" || fail "the primary was not found lost"
        sleep 0.5
        check_screen "picture after restore"
    else
        echo "note: xprop missing, minimising not tried"
    fi
    kill -TERM "$probe_pid"
    if wait_exit; then
        [ "$probe_status" -eq 0 ] && echo "ok: SIGTERM ends with exit code 0" ||
            fail "SIGTERM ended with exit code $probe_status"
        grep -qxF destroy "$work/probe.out" || fail "SIGTERM did not destroy the window"
    else
        fail "the probe did not end after SIGTERM"
    fi
else
    fail "the probe never showed its picture"; cat "$work/probe.err"
fi

# 3. The error box: shown over the picture, modal until a key closes it, its text
#    on standard error as well.
if ! command -v xwininfo >/dev/null 2>&1; then
    echo "note: xwininfo missing, the error box not tried"
else
start_probe box
if wait_for ready; then
    box=
    for _ in $(seq 1 50); do
        # SDL's box has no class, which xdotool's search passes over.
        box=$(xwininfo -root -tree | awk '$2 == "\"ERROR\":" {print $1; exit}')
        [ -n "$box" ] && break
        sleep 0.1
    done
    if [ -n "$box" ]; then
        echo "ok: the error box is on the screen"
        sleep 0.5
        grep -qxF "box closed" "$work/probe.out" && fail "the box did not wait for the user"
        xdotool windowfocus "$box"
        xdotool key Return
        wait_for "box closed" && echo "ok: a key closes the box" || fail "the box did not close on Return"
        if wait_exit; then
            [ "$probe_status" -eq 0 ] || fail "the box run ended with exit code $probe_status"
        else
            fail "the probe did not end after its box"
        fi
    else
        fail "no error box appeared"
    fi
    grep -qF "The probe's box. Terminate application!" "$work/probe.err" ||
        fail "the box's text is not on standard error"
else
    fail "the probe never showed its picture"; cat "$work/probe.err"
fi
fi

if [ "$failures" -ne 0 ]; then
    echo "--- probe output"; cat "$work/probe.out"; cat "$work/probe.err"
    exit 1
fi
echo "present e2e: all checks passed"
