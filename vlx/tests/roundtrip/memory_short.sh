#!/usr/bin/env bash
# With little memory, every thread count gives what one thread gives: the
# same status, the same messages and the same bytes. A worker whose memory
# cannot be had leaves its frames to fewer workers, down to the calling
# thread; only where one thread fails does the run fail, with its message.
# Each operation runs under a ladder of address-space limits (ulimit -v)
# around the point where one thread stops fitting, on a file of three
# frames. Skipped under the sanitizers, which reserve more address space
# than any of these limits, and where the program cannot start under the
# smallest of them (an emulator reserving the guest's address space).
# Usage: memory_short.sh VLX_BINARY SAMPLES_DIR
set -uo pipefail
vlx=$1
demo_wav=$(dirname "$vlx")/vlx_demo_wav
if grep -q -a -e __asan_init -e __tsan_init "$vlx"; then
    echo "skipped: a sanitizer build cannot run under an address-space limit"
    exit 0
fi
started=$(ulimit -v 8000 && "$vlx" 2>&1)
if [[ $started != *usage* ]]; then
    echo "skipped: the program cannot start under an address-space limit"
    exit 0
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1
failures=0
fail() { echo "FAIL $*"; failures=$((failures + 1)); }

"$demo_wav" in.wav --blocks 600000 --channels 2 --bits 16 > /dev/null || { echo "no demo WAV"; exit 1; }
"$vlx" in.wav in.orq -c2000 -j1 || { echo "no compressed file"; exit 1; }
# Cut inside its last frame: the failure comes after two good frames.
head -c $(($(stat -c %s in.orq) - 200)) in.orq > cut.orq

# label|arguments before -j (output "-" is collected)
operations=(
    "compress to a pipe|in.wav - -c2000"
    "decompress|in.orq - -d"
    "decompress to a file|in.orq out -d"
    "decompress a cut file|cut.orq - -d"
    "verify|in.orq -v"
    "convert|in.orq - -n4000"
)
limits=(8000 10000 16000 20000)
run() {  # limit arguments...: status, stderr and bytes into $work/run.*
    (ulimit -v "$1" && shift && "$vlx" "$@" > run.out 2> run.err)
    echo $? > run.status
    [ -e out ] && mv out run.out
}
for row in "${operations[@]}"; do
    IFS='|' read -r label arguments <<< "$row"
    for limit in "${limits[@]}"; do
        rm -f out
        # shellcheck disable=SC2086
        run "$limit" $arguments -j1
        for name in status err out; do mv "run.$name" "one.$name"; done
        for threads in 2 16; do
            rm -f out
            # shellcheck disable=SC2086
            run "$limit" $arguments -j"$threads"
            case="$label under ${limit} kB, -j$threads"
            [ "$(cat run.status)" = "$(cat one.status)" ] ||
                fail "$case: status $(cat run.status), one thread $(cat one.status)"
            cmp -s run.err one.err || fail "$case: messages $(cat run.err), one thread $(cat one.err)"
            cmp -s run.out one.out || fail "$case: the bytes differ from one thread's"
        done
    done
done

if [ "$failures" -ne 0 ]; then
    echo "$failures memory cases failed"
    exit 1
fi
echo "every thread count agrees with one thread under every limit"
