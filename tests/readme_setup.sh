#!/usr/bin/env bash
# The README's one set-up command names the packages that make test
# installs by itself (scripts/install_test_deps.sh), and only the compiler
# and CMake besides: a package added to one and not the other leaves a
# reader of the README with tests that skip, or with a command that
# installs what nothing uses.
# Usage: readme_setup.sh SOURCE_DIR
set -euo pipefail
src=$1
fail() { echo "FAIL: $*"; exit 1; }
# The words of the README's apt-get install command (continued lines
# joined) after its options.
readme=$(awk '/apt-get install -y/ {on = 1} on {print} on && !/\\$/ {exit}' "$src/README.md" |
    tr -d '\\' | tr -s ' \n' '\n' | sed -n '/^install$/,$p' | grep -v -e '^install$' -e '^-' | sort)
[ -n "$readme" ] || fail "no apt-get install -y command in the README"
grep -q 'DEBIAN_FRONTEND=noninteractive apt-get install -y' "$src/README.md" ||
    fail "the README's command may ask questions"
# The script's list, between "packages=(" and ")".
script=$(sed -n '/^packages=(/,/^)/p' "$src/scripts/install_test_deps.sh" | sed '1d;$d' | tr -s ' \n' '\n' |
    grep -v '^$' | sort)
[ -n "$script" ] || fail "no package list in scripts/install_test_deps.sh"
expected=$(printf '%s\n' $script build-essential cmake | sort)
[ "$readme" = "$expected" ] || fail "README and scripts/install_test_deps.sh differ:
$(diff <(echo "$expected") <(echo "$readme") || true)"
echo "README set-up ok: $(wc -l <<<"$readme") packages"
