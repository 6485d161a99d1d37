#!/usr/bin/env bash
# Installs, once and as root, the Debian packages that make test needs
# beyond a compiler, make and CMake: GoogleTest, pkg-config and man for the
# install-tree tests, the Python modules and their test runner, GStreamer's
# development files, tools and the plugin sets the plugin's tests use, the
# audio tools on the other side of the round trips, and the Debian packaging
# tools. Without root it says what is missing and leaves it to the tests
# that need a package to skip themselves.
set -euo pipefail
packages=(
    libgtest-dev pkgconf man-db
    python3 python3-dev python3-numpy python3-setuptools python3-pytest
    python3-fsspec python3-dask python3-distributed python3-pandas
    libgstreamer1.0-dev libgstreamer-plugins-base1.0-dev gstreamer1.0-tools
    gstreamer1.0-plugins-base gstreamer1.0-plugins-base-apps gstreamer1.0-plugins-good
    sox flac
    devscripts debhelper dh-python lintian fakeroot bash-completion shared-mime-info
)
missing=()
for package in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed' ||
        missing+=("$package")
done
[ ${#missing[@]} = 0 ] && exit 0
if [ "$(id -u)" != 0 ]; then
    echo "make test: not installed (install them as root): ${missing[*]}" >&2
    exit 0
fi
echo "make test: installing ${missing[*]}" >&2
export DEBIAN_FRONTEND=noninteractive
apt-get update -qq
apt-get install -y -q --no-install-recommends -o DPkg::Lock::Timeout=600 "${missing[@]}" >/dev/null
