# Shared by fuzz/run, fuzz/fuzz and fuzz/minimize: the clang build of the
# fuzzers in build/fuzz, and the work corpus.
repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build_dir=$repo/build/fuzz
# fuzz_loader reads inputs as in-memory files clamped like the program's
# resources; fuzz_xmrender reads them through xmrender's own file callbacks
# and renders at rates from 8000 to 192000 Hz.
targets=(fuzz_loader fuzz_xmrender)
work_corpus=$repo/fuzz/corpus-work
artifacts=$build_dir/crashes

build_fuzzer() {
    if [ ! -f "$build_dir/CMakeCache.txt" ]; then
        CC=clang CXX=clang++ cmake -S "$repo/fuzz" -B "$build_dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
    fi
    cmake --build "$build_dir" -j"$(nproc)" >/dev/null
}

# Seeds, the test writer's example modules and the program's own modules,
# copied into the work corpus.
fill_work_corpus() {
    mkdir -p "$work_corpus"
    cp -n "$repo"/fuzz/corpus/*.xm "$work_corpus"/ 2>/dev/null || true
    local examples
    examples=$(mktemp -d)
    "$build_dir/xm_examples" "$examples"
    for module in "$examples"/*.xm; do
        cp -n "$module" "$work_corpus/example_$(basename "$module")"
    done
    rm -rf "$examples"
    for module in "$repo"/assets/*.xm; do
        [ -f "$module" ] && cp -n "$module" "$work_corpus/asset_$(basename "$module")"
    done
}

# A hang of 10 s per input and more than 2 GB of memory count as findings,
# like crashes, in every run and in the minimizing of a finding.
fuzz_limits=(-timeout=10 -rss_limit_mb=2048)
# What every run shares. Inputs may grow to the size of the largest in the
# corpus, up to libFuzzer's 1 MiB unless the target's options say more.
fuzz_options=("${fuzz_limits[@]}" -print_final_stats=1 "-artifact_prefix=$artifacts/")

# Options of one target: fuzz_xmrender lets inputs grow past libFuzzer's
# default 1 MiB, as large as sample data makes real modules.
target_options() {
    case $1 in
        fuzz_loader) ;;
        fuzz_xmrender) echo "-max_len=4194304" ;;
        *) echo "unknown fuzz target $1 (known: ${targets[*]})" >&2; return 2 ;;
    esac
}
