#!/usr/bin/env bash
# Renders every module with two xmrender programs and checks that they write
# the same bytes: the example modules of the test writer, the tune, and the
# modules given (files, or folders of .xm files), at 22050,
# 44100, 48000 and 96000 Hz, in both profiles, with every family of inner
# loops this processor runs. Meant for a change that must not move a sample:
# build the commit before it in a worktree of its own and compare.
#
#   bench/compare_outputs.sh --base XMRENDER [--new XMRENDER] [--seconds S] [--jobs N] [DIR|MODULE.xm ...]
#
# --new defaults to the release build's (build/release), S to 60 (each render
# is that long; the songs repeat as needed), N to 4 renders at once. Prints
# one line per module and setting that differs, then a count; exits 1 when
# anything differs, 2 when a render fails.
set -euo pipefail
caller=$PWD
cd "$(dirname "$0")/.."
# A path as given, from where the script was started.
given() { case $1 in /*) echo "$1" ;; *) echo "$caller/$1" ;; esac; }

base=""
new=build/release/tools/xmrender/xmrender
seconds=60
jobs=4
sources=()
while [ $# -gt 0 ]; do
    case $1 in
        --base) base=$(given "$2"); shift 2 ;;
        --new) new=$(given "$2"); shift 2 ;;
        --seconds) seconds=$2; shift 2 ;;
        --jobs) jobs=$2; shift 2 ;;
        -h|--help) sed -n '2,14p' "$0"; exit 0 ;;
        -*) echo "compare_outputs.sh: unknown option $1" >&2; exit 2 ;;
        *) sources+=("$(given "$1")"); shift ;;
    esac
done
[ -n "$base" ] || { echo "compare_outputs.sh: --base XMRENDER is needed" >&2; exit 2; }
for program in "$base" "$new"; do
    [ -x "$program" ] || { echo "compare_outputs.sh: $program: no such program" >&2; exit 2; }
done
examples=$(dirname "$new")/../../tests/music/xm_examples
[ -x "$examples" ] || { echo "compare_outputs.sh: $examples is not built (the tests' xm_examples)" >&2; exit 2; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/examples"
"$examples" "$work/examples"
modules=("$work"/examples/*.xm assets/music.xm)
for source in ${sources[@]+"${sources[@]}"}; do
    if [ -d "$source" ]; then
        for module in "$source"/*.xm "$source"/*.XM; do [ -f "$module" ] && modules+=("$module"); done
    else
        modules+=("$source")
    fi
done

kernels=()
for kernel in scalar sse2 avx2 avx512; do
    if "$new" assets/music.xm /dev/null --seconds 0.01 --kernel "$kernel" 2>/dev/null; then kernels+=("$kernel"); fi
done
echo "${#modules[@]} modules x 4 rates x 2 profiles x kernels ${kernels[*]}, $seconds s each" >&2

# One line per render: "MODULE RATE PROFILE KERNEL".
for module in "${modules[@]}"; do
    for rate in 22050 44100 48000 96000; do
        for profile in intro complete; do
            for kernel in "${kernels[@]}"; do echo "$module $rate $profile $kernel"; done
        done
    done
done >"$work/renders.txt"

# Writes "same" or "DIFFERENT ..." for one render with both programs.
compare_one() {
    local module=$1 rate=$2 profile=$3 kernel=$4 out
    local args=(--seconds "$seconds" --rate "$rate" --kernel "$kernel")
    [ "$profile" = complete ] && args+=(--complete)
    out=$(mktemp -d "$work/render.XXXXXX")
    if ! "$base" "$module" "$out/base.wav" "${args[@]}" 2>"$out/err" ||
        ! "$new" "$module" "$out/new.wav" "${args[@]}" 2>>"$out/err"; then
        echo "FAILED $(basename "$module") $rate Hz $profile $kernel: $(head -n 1 "$out/err")"
    elif cmp -s "$out/base.wav" "$out/new.wav"; then
        echo same
    else
        echo "DIFFERENT $(basename "$module") $rate Hz $profile $kernel: $(cmp "$out/base.wav" "$out/new.wav" | head -n 1)"
    fi
    rm -rf "$out"
}
export -f compare_one
export base new seconds work
xargs -P "$jobs" -L 1 bash -c 'compare_one "$@"' _ <"$work/renders.txt" >"$work/results.txt"

grep -v '^same$' "$work/results.txt" || true
total=$(wc -l <"$work/results.txt")
same=$(grep -c '^same$' "$work/results.txt" || true)
echo "$same of $total renders identical"
grep -q '^FAILED' "$work/results.txt" && exit 2
[ "$same" -eq "$total" ]
