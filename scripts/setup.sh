#!/bin/bash
# Prepares a Debian 12 machine for building and testing: installs the missing
# packages, then builds (or finds in the cache) the cross-built dependencies and
# the shader compiler. Writes the paths it found to build/paths.env.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

packages=(
  cmake ninja-build python3 ca-certificates
  g++-mingw-w64-x86-64-posix libz-mingw-w64-dev
  wine wine64 xvfb xauth
  clang libclang-rt-14-dev googletest libbenchmark-dev
  gcc g++ bison flex pkg-config make patch xz-utils bzip2 zlib1g-dev libpng-dev libjpeg-dev libtiff-dev
)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  echo "setup: installing ${missing[*]}"
  sudo=""; [[ $(id -u) -eq 0 ]] || sudo=sudo
  $sudo apt-get update -q >/dev/null
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -q --no-install-recommends "${missing[@]}" >/dev/null
fi

deps=$("$root/scripts/deps/build-deps.sh" | tail -n 1)
hlslc=$("$root/scripts/hlslc/build-hlslc.sh" | tail -n 1)
mkdir -p "$root/build"
cat >"$root/build/paths.env" <<EOT
RZ_DEPS_PREFIX=$deps
RZ_HLSLC=$hlslc
EOT
echo "setup: dependencies in $deps"
echo "setup: shader compiler $hlslc"
