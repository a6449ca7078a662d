#!/usr/bin/env bash
# Renders one module with our xmrender, with xmp and with openmpt123 (both
# with linear interpolation, 44100 Hz, 16-bit stereo, to a WAV file) in the
# same run, and prints each player's speed as seconds of music per second of
# CPU and ours as a ratio to theirs. Each player runs three times; the
# fastest run counts.
#
#   bench/compare_players.sh [MODULE.xm] [--seconds S] [--xmrender PATH]
#
# The module defaults to assets/music.xm and S to 120. xmrender defaults to
# the release build's (build/release).
set -euo pipefail
cd "$(dirname "$0")/.."

module=assets/music.xm
seconds=120
xmrender=""
while [ $# -gt 0 ]; do
    case "$1" in
        --seconds) seconds=$2; shift 2 ;;
        --xmrender) xmrender=$2; shift 2 ;;
        -*) echo "compare_players.sh: unknown option $1" >&2; exit 2 ;;
        *) module=$1; shift ;;
    esac
done
xmrender=${xmrender:-build/release/tools/xmrender/xmrender}
[ -x "$xmrender" ] || { echo "compare_players.sh: no xmrender built (cmake --build --preset release)" >&2; exit 2; }
[ -f "$module" ] || { echo "compare_players.sh: $module: no such module" >&2; exit 2; }
for tool in xmp openmpt123 soxi; do
    command -v "$tool" >/dev/null || { echo "compare_players.sh: $tool is not installed" >&2; exit 2; }
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp "$module" "$work/module.xm"

# CPU seconds (user + system) of one command, its output thrown away.
cpu_seconds() {
    local TIMEFORMAT='%3U %3S' report
    report=$( { time "$@" >/dev/null 2>&1; } 2>&1 ) || { echo "compare_players.sh: failed: $*" >&2; exit 1; }
    awk '{ printf "%.3f", $1 + $2 }' <<<"$report"
}

# Fastest of three runs: "CPU-seconds audio-seconds".
measure() {
    local name=$1 wav=$2 best="" t
    shift 2
    for _ in 1 2 3; do
        rm -f "$wav"
        t=$(cpu_seconds "$@")
        if [ -z "$best" ] || awk -v a="$t" -v b="$best" 'BEGIN { exit !(a < b) }'; then best=$t; fi
    done
    [ -s "$wav" ] || { echo "compare_players.sh: $name wrote no $wav" >&2; exit 1; }
    echo "$best $(soxi -D "$wav")"
}

ours=$(measure xmrender "$work/ours.wav" "$xmrender" "$work/module.xm" "$work/ours.wav" --seconds "$seconds" --rate 44100)
xmp_result=$(measure xmp "$work/xmp.wav" xmp --norc --nocmd --quiet --loop --interpolation linear --frequency 44100 \
    --time "$seconds" --driver wav --output-file "$work/xmp.wav" "$work/module.xm")
openmpt_result=$(cd "$work" && measure openmpt123 "$work/module.xm.wav" openmpt123 --render --quiet --force --no-float \
    --samplerate 44100 --filter 2 --repeat -1 --end-time "$seconds" "$work/module.xm")

echo "Module: $module, $seconds s requested, linear interpolation, 44100 Hz, 16-bit stereo WAV"
printf '%-12s %10s %10s %14s %14s\n' player "music s" "CPU s" "music s/CPU s" "ours/theirs"
ours_speed=$(awk '{ printf "%.1f", $2 / ($1 > 0 ? $1 : 0.001) }' <<<"$ours")
row() {
    local name=$1 result=$2 speed
    speed=$(awk '{ printf "%.1f", $2 / ($1 > 0 ? $1 : 0.001) }' <<<"$result")
    printf '%-12s %10.1f %10.3f %14s %14s\n' "$name" "$(cut -d' ' -f2 <<<"$result")" "$(cut -d' ' -f1 <<<"$result")" \
        "$speed" "$(awk -v o="$ours_speed" -v t="$speed" 'BEGIN { printf "%.2f", o / t }')"
}
row xmrender "$ours"
row xmp "$xmp_result"
row openmpt123 "$openmpt_result"
