# Sourced by the scripts here, each called as SCRIPT QELP_BINARY SAMPLES_DIR:
# sets qelp, samples, a work folder removed on exit, and failures = 0.
qelp=$1
samples=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# Sanitizer reports get their own statuses so they cannot pass for status 1.
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}exitcode=97"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:+$UBSAN_OPTIONS:}exitcode=98:halt_on_error=1"
failures=0
