#!/usr/bin/env bash
# --help and --version answer on standard output with status 0; every other
# short command line keeps its usage error (usage text, status 255).
# Usage: help_version.sh VLX_BINARY SAMPLES_DIR
set -euo pipefail
vlx=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

fail() { echo "FAIL: $*"; exit 1; }

run() {  # arguments...; leaves out, err and status
    set +e
    "$vlx" "$@" </dev/null >out 2>err
    status=$?
    set -e
}

run
[ "$status" = 255 ] || fail "no arguments: status $status"
cp out usage
grep -q '^    vlx \[Input_File\] \[Output_File\] \[Mode\]$' usage || fail "usage text missing"

# arguments                expected status  expected standard output
cases=(
    "--help                 0    usage"
    "--version              0    version"
    "-h                     255  usage"
    "--HELP                 255  usage"
    "-help                  255  usage"
    "--versions             255  usage"
)
for row in "${cases[@]}"; do
    read -r args want what <<<"$row"
    run "$args"
    [ "$status" = "$want" ] || fail "$args: status $status, not $want"
    [ -s err ] && fail "$args: wrote to standard error: $(cat err)"
    case $what in
    usage) cmp -s usage out || fail "$args: not the usage text" ;;
    version)
        printf 'vlx 3.96\nfile format written: 3960\noldest file format read: 3930\n' |
            cmp -s - out || fail "$args: version text: $(cat out)"
        ;;
    esac
done

# With more arguments the words are file names again.
run --help out.orq -c2000
[ "$status" = 255 ] || fail "--help as an input name: status $status"
[ "$(cat err)" = "Input File Not Found...

vlx: --help: No such file or directory" ] || fail "--help as an input name: $(cat err)"
echo "help and version ok"
