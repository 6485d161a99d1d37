#!/usr/bin/env bash
# The bash completions of the three commands, called as bash calls them:
# each case sets COMP_WORDS and COMP_CWORD for a command line typed in a
# folder of sample files and compares the offered words.
# Usage: completion.sh COMPLETIONS_DIR
set -uo pipefail
dir=$1
library=/usr/share/bash-completion/bash_completion
[ -f "$library" ] || { echo "SKIP: bash-completion not installed"; exit 77; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# shellcheck source=/dev/null
source "$library"
for command in qelp vlx vlxmeta; do
    # shellcheck source=/dev/null
    source "$dir/$command" || { echo "FAIL: $command does not source"; exit 1; }
done
cd "$work" || exit 1
mkdir sub
touch a.wav b.orq c.orl d.qlp e.txt LOUD.WAV
failures=0
threads=$(printf -- '-j%d\n' $(seq 0 "$(nproc 2>/dev/null || echo 1)") | LC_ALL=C sort | paste -sd' ')

# command line, with | where the cursor is (at the end of a word) => the
# words offered, sorted (folders without their slash, which readline adds);
# "..." at the end: the first ones of more.
cases=(
    "qelp -|                  => - --help --version -b -d -i -j -o -r -v"
    "qelp -b4|                => -b4 -b40 -b41"
    "qelp -o25|               => -o25 -o250 -o251 -o252 -o253 -o254 -o255"
    "qelp -o1|                => -o10 -o100 -o101 ..."
    "qelp -o|                 => -o0 -o10 -o100 ..."
    "qelp -r12|               => -r12 -r120 -r121 -r122 -r123 -r124 -r125 -r126 -r127"
    "qelp -j|                 => $threads"
    "qelp |                   => LOUD.WAV a.wav b.orq c.orl d.qlp e.txt sub"
    "qelp -d |                => d.qlp sub"
    "qelp -r3d |              => d.qlp sub"
    "qelp -d d.qlp |          => LOUD.WAV a.wav b.orq c.orl d.qlp e.txt sub"
    "qelp e.txt e.qlp |       =>"
    "vlx |                    => LOUD.WAV a.wav b.orq c.orl sub"
    "vlx a.wav |              => b.orq sub"
    "vlx b.orq |              => LOUD.WAV a.wav sub"
    "vlx b.orq -|             => - -v"
    "vlx a.wav -|             => -"
    "vlx a.wav x.orq |        => -c1000 -c2000 -c3000 -c4000 -c5000 -c6000"
    "vlx LOUD.WAV x.orq -c|   => -c1000 -c2000 -c3000 -c4000 -c5000 -c6000"
    "vlx b.orq x.wav |        => -d -n1000 -n2000 -n3000 -n4000 -n5000 -n6000"
    "vlx c.orl x.wav -n|      => -n1000 -n2000 -n3000 -n4000 -n5000 -n6000"
    "vlx a.wav x.orq -c2000 | => $threads"
    "vlx b.orq -v |           => $threads"
    "vlx b.orq -v -j2 |       =>"
    "vlxmeta --i|             => --id3v1 --info"
    "vlxmeta --re|            => --remove --remove-all"
    "vlxmeta |                => b.orq c.orl sub"
    "vlxmeta --set T|         => Title= Track="
    "vlxmeta --remove A|      => Album Artist"
    "vlxmeta -o |             => LOUD.WAV a.wav sub"
    "vlxmeta --blocks |       =>"
    "vlxmeta --blocks 10 |    =>"
    "vlxmeta --blocks 10 20 | => b.orq c.orl sub"
)
for row in "${cases[@]}"; do
    line=${row%%=>*}
    line=${line%%|*}
    expected=${row#*=>}
    expected=${expected# }
    # The words of the line; a line ending in a space completes a new word.
    read -r -a COMP_WORDS <<<"$line"
    [[ $line == *" " ]] && COMP_WORDS+=("")
    COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
    COMP_LINE=$line
    COMP_POINT=${#line}
    COMPREPLY=()
    function=_${COMP_WORDS[0]}
    "$function" "${COMP_WORDS[0]}" "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
    got=$(printf '%s\n' "${COMPREPLY[@]}" | sed '/^$/d' | LC_ALL=C sort | paste -sd' ')
    if [[ $expected == *" ..." ]]; then
        got=$(cut -d' ' -f1-$(($(wc -w <<<"$expected") - 1)) <<<"$got")
        expected=${expected% ...}
    fi
    if [ "$got" != "$expected" ]; then
        echo "FAIL: '$line': offered '$got', not '$expected'"
        failures=$((failures + 1))
    fi
done
[ "$failures" = 0 ] || exit 1
echo "completion ok: ${#cases[@]} cases"
