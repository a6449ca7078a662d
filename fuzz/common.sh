# Shared by fuzz/run, fuzz/fuzz and fuzz/minimize: the clang build of the
# fuzzer in build/fuzz, and the work corpus.
repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build_dir=$repo/build/fuzz
fuzzer=$build_dir/fuzz_loader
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
# corpus (the program's own module).
fuzz_options=("${fuzz_limits[@]}" -print_final_stats=1 "-artifact_prefix=$artifacts/")
