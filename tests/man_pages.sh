#!/usr/bin/env bash
# Every man page renders without a warning, and each covers what a reader
# looks for: the sections, every mode or option, and the environment.
# Usage: man_pages.sh MAN_DIR
set -euo pipefail
dir=$1
fail() { echo "FAIL: $*"; exit 1; }

sections="NAME SYNOPSIS DESCRIPTION OPTIONS EXIT_STATUS ENVIRONMENT LIMITS EXAMPLES"
# Per page: the options or modes that must each have a paragraph of their
# own, then words the text must contain.
declare -A options=(
    [qelp.1]="-d -b -o -r -i -v -j --help --version"
    [vlx.1]="-c -d -v -n --help --version"
    [vlxmeta.1]="--info --script --list --set --remove --remove-all --id3v1 --force --output --raw --start --end --blocks --help --version"
)
declare -A words=(
    [qelp.1]="4128768 1.11 1.12 RA RC RCA"
    [vlx.1]="1000 2000 3000 4000 5000 6000 3960 3930 RA RC RCA .orl ORQTAGEX 255"
    [vlxmeta.1]="1002 1009 294912 73728 3950 ORQTAGEX ID3v1 .orl key=value RA"
)
for page in qelp.1 vlx.1 vlxmeta.1; do
    [ -f "$dir/$page" ] || fail "$page missing"
    warnings=$(MANWIDTH=80 man --warnings -l "$dir/$page" 2>&1 >/dev/null)
    [ -z "$warnings" ] || fail "$page: $warnings"
    text=$(MANWIDTH=80 man -l "$dir/$page" 2>/dev/null)
    [ -n "$text" ] || fail "$page rendered empty"
    for section in $sections; do
        grep -qx "${section/_/ }" <<<"$text" || fail "$page has no section ${section/_/ }"
    done
    for option in ${options[$page]}; do
        grep -qE -- "^ {7}$option([a-z]+)?( |$)" <<<"$text" ||
            fail "$page has no paragraph for $option"
    done
    for word in ${words[$page]}; do
        grep -qwF -- "$word" <<<"$text" || fail "$page does not mention $word"
    done
done
echo "man pages ok"
