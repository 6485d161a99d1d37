#!/usr/bin/env bash
# make fuzz: builds every libFuzzer target and runs each for FUZZ_SECONDS
# (default 60), then prints executions, coverage and findings per target.
# Crashes, leaks and time-outs land in build-fuzz/findings/<target>/; any
# finding makes the run fail.
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
seconds=${FUZZ_SECONDS:-60}
build=$root/build-fuzz
jobs=$(nproc 2>/dev/null || echo 2)

if ! command -v clang++ >/dev/null || ! ls /usr/lib/llvm-14/lib/clang/14*/lib/linux/libclang_rt.fuzzer-x86_64.a >/dev/null 2>&1; then
    if [ "$(id -u)" != 0 ]; then
        echo "fuzz: needs clang++ and libclang-rt-14-dev (install them as root)" >&2
        exit 1
    fi
    apt-get update -qq
    DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends clang libclang-rt-14-dev >/dev/null
fi

cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Debug -DCMAKE_C_COMPILER=clang \
    -DCMAKE_CXX_COMPILER=clang++ -DFUZZ=ON -DBUILD_TESTS=OFF >/dev/null || exit 1
cmake --build "$build" -j "$jobs" >/dev/null || { cmake --build "$build" 2>&1 | tail -30; exit 1; }

status=0
printf '%-22s %12s %8s %8s %9s\n' target executions cov features findings
for bin in "$build"/fuzz/fuzz_*; do
    [ -x "$bin" ] || continue
    name=${bin##*/fuzz_}
    corpus=$build/corpus/$name
    findings=$build/findings/$name
    mkdir -p "$corpus" "$findings"
    seeds=$root/fuzz/seeds/$name
    [ -d "$seeds" ] && cp -n "$seeds"/* "$corpus"/ 2>/dev/null
    args=("$corpus")
    [ -d "$root/fuzz/regressions/$name" ] && args+=("$root/fuzz/regressions/$name")
    dict=()
    [ -f "$root/fuzz/$name.dict" ] && dict=(-dict="$root/fuzz/$name.dict")
    log=$build/$name.log
    ASAN_OPTIONS=detect_leaks=1:allocator_may_return_null=1 \
    "$bin" "${args[@]}" "${dict[@]}" \
        -max_total_time="$seconds" -timeout=20 -rss_limit_mb=2048 -max_len=65536 \
        -artifact_prefix="$findings/" -print_final_stats=1 >"$log" 2>&1
    execs=$(grep -ao 'stat::number_of_executed_units: *[0-9]*' "$log" | grep -o '[0-9]*$' | tail -1)
    cov=$(grep -ao 'cov: [0-9]*' "$log" | tail -1 | grep -o '[0-9]*')
    ft=$(grep -ao 'ft: [0-9]*' "$log" | tail -1 | grep -o '[0-9]*')
    found=$(find "$findings" -type f | wc -l)
    printf '%-22s %12s %8s %8s %9s\n' "$name" "${execs:-?}" "${cov:-?}" "${ft:-?}" "$found"
    if [ "$found" != 0 ]; then
        status=1
        echo "  findings in $findings (log: $log):" >&2
        grep -a -m3 -E 'ERROR|SUMMARY|timeout' "$log" | sed 's/^/    /' >&2
    fi
done
exit $status
