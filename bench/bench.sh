#!/usr/bin/env bash
# make bench: builds the corpus (once), installs the peer tools, runs every
# tool side by side and writes BENCHMARKS.md and bench/ratio_speed.png, then
# writes bench/threads_worst.md (qelp -d at several thread counts on the
# streams worst for its look-ahead), then adds the rows that pair qelp and
# vlx with lbzip2, bzip2 and flac (BENCH_ROWS_ARGS=--loaded runs the
# one-thread rows again with the other processors busy), the decoder's
# cost per byte stage by stage, and one file decompressed on a Dask cluster.
#   bench/bench.sh BUILD_DIR [REPEATS]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
repeats=${2:-${BENCH_REPEATS:-5}}
corpus=${BENCH_CORPUS:-$root/build/corpus}

peers=(bzip2 bzip3 lbzip2 pbzip2 xz-utils zstd flac wavpack gnuplot-nox python3 time)
need=()
for p in "${peers[@]}"; do
    dpkg-query -W -f='${db:Status-Status}\n' "$p" 2>/dev/null | grep -qx installed || need+=("$p")
done
if [ "${#need[@]}" -gt 0 ]; then
    if [ "$(id -u)" != 0 ]; then
        echo "bench: missing packages ${need[*]} (run as root to install them)" >&2
        exit 1
    fi
    apt-get update -qq
    DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "${need[@]}" >/dev/null
fi

if [ ! -d "$corpus/general" ] || [ ! -d "$corpus/audio" ]; then
    bash "$root/bench/make_corpus.sh" "$corpus"
fi

python3 "$root/bench/run_bench.py" --build "$build" --corpus "$corpus" \
    --repeats "$repeats" ${BENCH_ARGS:-} --out "$root/BENCHMARKS.md" --plot "$root/bench/ratio_speed.png"
# The parallel decoder's worst streams, each thread count against -j1.
bash "$root/bench/threads_worst.sh" "$build" "$repeats" > "$root/bench/threads_worst.md"
/usr/bin/python3 "$root/bench/peer_rows.py" --build "$build" --corpus "$corpus" \
    --rounds "$repeats" ${BENCH_ROWS_ARGS:-} --out "$root/BENCHMARKS.md"
# The decoder's stages on one thread, alone and with the other processors
# busy (BENCH_STAGE_ARGS=--load K keeps only K of them busy).
/usr/bin/python3 "$root/bench/stage_costs.py" --build "$build" --corpus "$corpus" \
    ${BENCH_STAGE_ARGS:-} --out "$root/BENCHMARKS.md"
# One large file split across a local Dask cluster, where the build has the
# Python packages and Debian's interpreter has dask's scheduler.
if [ -d "$build/python/qelp" ] && /usr/bin/python3 -c 'import distributed' 2>/dev/null; then
    exec /usr/bin/python3 "$root/bench/dask_split.py" --build "$build" --corpus "$corpus" \
        --rounds "$repeats" --out "$root/BENCHMARKS.md"
fi
echo "bench: no Python packages in $build or no python3-distributed; the Dask rows are left out" >&2
