#!/usr/bin/env bash
# Installs what a -m32 build needs (Debian's multilib compiler), once.
set -euo pipefail
if echo 'int main(){return 0;}' | g++ -m32 -x c++ - -o /dev/null 2>/dev/null; then
    exit 0
fi
if [ "$(id -u)" != 0 ]; then
    echo "test32: g++ cannot build -m32 programs; install g++-multilib (as root)" >&2
    exit 1
fi
apt-get update -qq
DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends g++-multilib >/dev/null
