#!/usr/bin/env bash
# Renders one module with our xmrender, with xmp and with openmpt123 (the
# peers looping, all with linear interpolation, 44100 Hz, 16-bit stereo, to a
# WAV file on tmpfs where there is one) and prints each player's CPU time,
# the frames it wrote and its speed in seconds of music per second of CPU,
# and ours as a ratio to theirs. The players take turns, three rounds of
# ours, xmp, openmpt123; each player's fastest run counts, its CPU time taken
# to the microsecond. Every process runs pinned to one core (the script pins
# itself with taskset), the same for all three, so that other load on the
# machine falls on them alike. Speeds are taken
# per frame written; a peer whose frame count is more than 1 % away from
# ours is marked "!" (it stopped early or ran on), and the script then exits 3.
#
#   bench/compare_players.sh [MODULE.xm] [--seconds S] [--xmrender PATH] [--complete] [--cpu N] [--raw]
#
# The module defaults to assets/music.xm and S to 120. xmrender defaults to
# the release build's (build/release). --complete renders ours in the
# complete profile (the peers play as they always do). N is the core, by
# default the last one this process may run on. --raw prints
# "PLAYER FRAMES CPU-S" lines only, for bench/run.
set -euo pipefail
cd "$(dirname "$0")/.."

module=assets/music.xm
seconds=120
xmrender=""
profile=()
cpu=""
raw=false
while [ $# -gt 0 ]; do
    case "$1" in
        --seconds) seconds=$2; shift 2 ;;
        --xmrender) xmrender=$2; shift 2 ;;
        --complete) profile=(--complete); shift ;;
        --cpu) cpu=$2; shift 2 ;;
        --raw) raw=true; shift ;;
        -*) echo "compare_players.sh: unknown option $1" >&2; exit 2 ;;
        *) module=$1; shift ;;
    esac
done
xmrender=${xmrender:-build/release/tools/xmrender/xmrender}
[ -x "$xmrender" ] || { echo "compare_players.sh: no xmrender built (cmake --build --preset release)" >&2; exit 2; }
[ -f "$module" ] || { echo "compare_players.sh: $module: no such module" >&2; exit 2; }
xmrender=$(realpath "$xmrender")  # the players run in the work folder
for tool in xmp openmpt123 soxi taskset; do
    command -v "$tool" >/dev/null || { echo "compare_players.sh: $tool is not installed" >&2; exit 2; }
done

# The last core of those allowed, as taskset -p lists them (e.g. "0-14").
if [ -z "$cpu" ]; then
    cpu=$(taskset -cp $$ | sed 's/.*: //' | tr ',' '\n' | tail -n 1 | sed 's/.*-//')
fi

# Output on tmpfs, so that writing costs what it costs in memory.
scratch=/dev/shm
[ -d "$scratch" ] && [ -w "$scratch" ] || scratch=${TMPDIR:-/tmp}
work=$(mktemp -d "$scratch/compare-players.XXXXXX")
trap 'rm -rf "$work"' EXIT
cp "$module" "$work/module.xm"

# Every player runs on the one core: the script pins itself, and what it
# starts inherits that (no taskset process in what is measured).
taskset -cp "$cpu" $$ >/dev/null

# CPU seconds (user + system, to the microsecond) of one command run in the
# work folder, its output thrown away: the player's own process alone counts.
cpu_seconds() {
    python3 -c '
import os, resource, subprocess, sys
os.chdir(sys.argv[1])
before = resource.getrusage(resource.RUSAGE_CHILDREN)  # what ran before python, if a wrapper started it
subprocess.run(sys.argv[2:], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=True)
after = resource.getrusage(resource.RUSAGE_CHILDREN)
print("%.6f" % (after.ru_utime + after.ru_stime - before.ru_utime - before.ru_stime))' "$work" "$@" || { echo "compare_players.sh: failed: $*" >&2; exit 1; }
}

ours_wav=$work/ours.wav
xmp_wav=$work/xmp.wav
openmpt_wav=$work/module.xm.wav   # openmpt123 names its output after the module
ours=("$xmrender" "$work/module.xm" "$ours_wav" --seconds "$seconds" --rate 44100 "${profile[@]}")
xmp=(xmp --norc --nocmd --quiet --loop --interpolation linear --frequency 44100 --time "$seconds" --driver wav
    --output-file "$xmp_wav" "$work/module.xm")
openmpt=(openmpt123 --render --quiet --force --no-float --samplerate 44100 --filter 2 --repeat -1
    --end-time "$seconds" "$work/module.xm")

players=(xmrender xmp openmpt123)
wavs=("$ours_wav" "$xmp_wav" "$openmpt_wav")
best=("" "" "")
for _ in 1 2 3; do
    for i in 0 1 2; do
        rm -f "${wavs[$i]}"
        case $i in
            0) t=$(cpu_seconds "${ours[@]}") ;;
            1) t=$(cpu_seconds "${xmp[@]}") ;;
            2) t=$(cpu_seconds "${openmpt[@]}") ;;
        esac
        if [ -z "${best[$i]}" ] || awk -v a="$t" -v b="${best[$i]}" 'BEGIN { exit !(a < b) }'; then best[$i]=$t; fi
    done
done
frames=()
for i in 0 1 2; do
    [ -s "${wavs[$i]}" ] || { echo "compare_players.sh: ${players[$i]} wrote no ${wavs[$i]}" >&2; exit 1; }
    frames[$i]=$(soxi -s "${wavs[$i]}")
done

if $raw; then
    for i in 0 1 2; do echo "${players[$i]} ${frames[$i]} ${best[$i]}"; done
else
    echo "Module: $module, $seconds s requested, linear interpolation, 44100 Hz, 16-bit stereo WAV, core $cpu"
    printf '%-12s %10s %10s %14s %14s\n' player frames "CPU s" "music s/CPU s" "ours/theirs"
    for i in 0 1 2; do
        awk -v name="${players[$i]}" -v f="${frames[$i]}" -v t="${best[$i]}" -v of="${frames[0]}" -v ot="${best[0]}" '
            function speed(frames, cpu) { return frames / 44100 / (cpu > 0 ? cpu : 0.001) }
            BEGIN {
                off = f - of; if (off < 0) off = -off
                mark = (off > 0.01 * of) ? " !" : ""
                printf "%-12s %10d %10.4f %14.1f %14.2f%s\n", name, f, t, speed(f, t), speed(of, ot) / speed(f, t), mark
            }'
    done
fi
for i in 1 2; do
    if awk -v f="${frames[$i]}" -v o="${frames[0]}" 'BEGIN { d = f - o; if (d < 0) d = -d; exit !(d > 0.01 * o) }'; then
        echo "compare_players.sh: ${players[$i]} wrote ${frames[$i]} frames, ours ${frames[0]}" >&2
        exit 3
    fi
done
