#!/bin/bash
# Prepares a Debian 12 machine for building and testing: installs the missing
# packages, then builds (or finds in the cache) the cross-built dependencies and
# the shader compiler. Writes the paths it found to build/paths.env.
#
# Every Debian package a build tree, test, fixture generator or benchmark needs
# is listed here once, in its group, with the reason. Name host compilers and
# libraries explicitly: a minimal Debian root has none of them.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

packages=(
  # Build drivers and the tools the dependency and shader-compiler recipes run
  # (make for the autotools builds, patch for Debian's patch series, xz/bzip2
  # for the source tarballs, ca-certificates for an https package mirror).
  cmake ninja-build make pkg-config patch xz-utils bzip2 ca-certificates

  # Host C and C++ compilers: the shader compiler (hlslc) and the packing tool
  # (rzpack) are native programs built with them.
  gcc g++
  # The shader compiler's HLSL parser is generated at build time.
  bison flex

  # Windows x64 cross compiler (posix threads) and its zlib (the other
  # Windows libraries are cross-built from Debian sources by scripts/deps).
  g++-mingw-w64-x86-64-posix libz-mingw-w64-dev
  # GoogleTest sources: cross-built for the Windows tests, built in the host tree.
  googletest

  # Host sanitizer build (build/host): clang with its ASan/UBSan runtime, and the
  # libraries its engine modules, tests, benchmarks and fixture writers link.
  clang libclang-rt-14-dev
  zlib1g-dev libpng-dev libjpeg-dev libtiff-dev libbenchmark-dev
  # FreeType: the host generator of the default font's bitmap sheet (tools/fntf).
  libfreetype-dev
  # The software renderer's benchmark peer in the host tree (benchmark only).
  libpixman-1-dev
  # The sampling profiler the HUD and menu benchmark's script reads CPU with
  # (tests/game/hud_bench_cpu.sh, benchmark only).
  linux-perf

  # The Windows tests and the program run under Wine on a virtual X display.
  wine wine64 xvfb xauth

  # Fonts the Wine prefix gets (scripts/wine/run): DejaVu Sans for the font
  # tests, Noto Sans CJK JP as the engine's default face and for Japanese text.
  fonts-dejavu-core fonts-noto-cjk

  # Fixture generators (tests/deps/make-fixtures.sh, tests/*/make_*.py).
  python3 imagemagick sox vorbis-tools opus-tools libtheora-bin
  # Host sanitizer build's Ogg decoders (sound conversion tests and fuzzers).
  libvorbis-dev libopusfile-dev
  # Host sanitizer build's model physics (the engine's Bullet world tear-down).
  libbullet-dev
  # Host build's Theora decoder (movie decoder tests and its fuzzer).
  libogg-dev libtheora-dev
  # Sound, platform converters: the MP3 fixture encoder and decoder, and the
  # GStreamer plugins Wine's Media Foundation and DirectShow decode through
  # (base: Ogg; good: WAV and MP3).
  lame gstreamer1.0-plugins-base gstreamer1.0-plugins-good
)

t=$SECONDS
# One query for the whole list (one dpkg-query per package takes seconds).
declare -A installed=()
while read -r name status; do
  [[ $status == "install ok installed" ]] && installed[${name%%:*}]=1
done < <(dpkg-query -W -f='${Package} ${Status}\n' "${packages[@]}" 2>/dev/null || true)
missing=()
for p in "${packages[@]}"; do
  [[ -n ${installed[$p]:-} ]] || missing+=("$p")
done
if ((${#missing[@]})); then
  echo "setup: installing ${missing[*]}"
  sudo=""; [[ $(id -u) -eq 0 ]] || sudo=sudo
  $sudo apt-get update -q >/dev/null
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -q --no-install-recommends "${missing[@]}" >/dev/null
fi

echo "setup: packages $((SECONDS - t)) s"

# The dependencies and the shader compiler found last time stand as long as
# nothing their cache keys hash is newer than that record: computing the keys
# takes a second on a busy machine, which every run command would pay.
paths=$root/build/paths.env
cache=${RZ_CACHE_DIR:-$HOME/.cache/trelvo2}
deps="" hlslc=""
if [[ -f $paths ]] && [[ -z $(find "$root/scripts/setup.sh" "$root/scripts/deps" "$root/scripts/hlslc" \
                              "$root/tools/hlslc" -newer "$paths" -print -quit) ]]; then
  deps=$(sed -n 's/^RZ_DEPS_PREFIX=//p' "$paths")
  hlslc=$(sed -n 's/^RZ_HLSLC=//p' "$paths")
  if [[ $deps != "$cache"/deps-* || ! -f $deps/.complete || $hlslc != "$cache"/hlslc-* || ! -x $hlslc ]]; then
    deps="" hlslc=""
  fi
fi
if [[ -z $deps ]]; then
  t=$SECONDS
  deps=$("$root/scripts/deps/build-deps.sh" | tail -n 1)
  echo "setup: dependencies $((SECONDS - t)) s"
  t=$SECONDS
  hlslc=$("$root/scripts/hlslc/build-hlslc.sh" | tail -n 1)
  echo "setup: shader compiler $((SECONDS - t)) s"
  mkdir -p "$root/build"
  cat >"$paths" <<EOT
RZ_DEPS_PREFIX=$deps
RZ_HLSLC=$hlslc
EOT
fi
echo "setup: dependencies in $deps"
echo "setup: shader compiler $hlslc"
