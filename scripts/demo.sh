#!/usr/bin/env bash
# Runs both programs on the bundled samples and shows what they did.
# Usage: scripts/demo.sh BUILD_DIR
set -euo pipefail
build=${1:-build}
root=$(cd "$(dirname "$0")/.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

size() { stat -c %s "$1"; }

if [ -x "$build/qelp" ]; then
    echo "== qelp =="
    printf '%-14s %-10s %10s %10s %7s  %s\n' file options original packed ratio restored
    for file in log.txt records.bin; do
        in="$root/samples/$file"
        for opts in "-o6" "-o4" "-o0" "-r4 -i" "-r16 -i -o4"; do
            # shellcheck disable=SC2086
            "$build/qelp" $opts "$in" "$work/packed"
            "$build/qelp" -d "$work/packed" "$work/restored"
            if cmp -s "$in" "$work/restored"; then verdict=identical; else verdict=DIFFERENT; fi
            o=$(size "$in"); p=$(size "$work/packed")
            printf '%-14s %-10s %10d %10d %6s%%  %s\n' "$file" "$opts" "$o" "$p" \
                "$(awk -v p="$p" -v o="$o" 'BEGIN{printf "%.2f", 100*p/o}')" "$verdict"
            [ "$verdict" = identical ] || exit 1
        done
    done
fi

if [ -x "$build/vlx" ] && [ -x "$build/vlx_demo_wav" ]; then
    echo
    echo "== vlx =="
    "$build/vlx_demo_wav" "$work/demo.wav"
    printf '%-8s %-12s %10s %10s %7s  %-8s %s\n' level name original packed ratio verify restored
    for level in 1000 2000 3000 4000 5000 6000; do
        "$build/vlx" "$work/demo.wav" "$work/demo.orq" -c$level >/dev/null
        if "$build/vlx" "$work/demo.orq" -v >/dev/null; then v=ok; else v=FAILED; fi
        "$build/vlx" "$work/demo.orq" "$work/back.wav" -d >/dev/null
        if cmp -s "$work/demo.wav" "$work/back.wav"; then verdict=identical; else verdict=DIFFERENT; fi
        o=$(size "$work/demo.wav"); p=$(size "$work/demo.orq")
        case $level in
            1000) name=fast ;; 2000) name=normal ;; 3000) name=high ;;
            4000) name="extra high" ;; 5000) name=insane ;; *) name=braindead ;;
        esac
        printf '%-8s %-12s %10d %10d %6s%%  %-8s %s\n' "-c$level" "$name" "$o" "$p" \
            "$(awk -v p="$p" -v o="$o" 'BEGIN{printf "%.2f", 100*p/o}')" "$v" "$verdict"
        [ "$verdict" = identical ] && [ "$v" = ok ] || exit 1
    done
fi
