#!/usr/bin/env bash
# Cross-builds libraries that only benchmarks link, static for Windows x64,
# from Debian source packages into benchmark-only prefixes. Built on demand,
# never by set-up, the default build or CI, and never linked into the engine
# or the game.
#
#   scripts/bench/build-bench-deps.sh SET            -> last line of stdout: the prefix
#   scripts/bench/build-bench-deps.sh --prefix SET   -> the prefix, built or not
#
# SET is one of:
#   benchmarks  Google Benchmark and pixman, which the benchmark executables
#               link (the build's `benchmarks` target runs this)
#   peer-sdl2   SDL2 2.26, the sprite scene's peer (scripts/bench/sprite-peer.sh)
#
# The prefix is $RZ_CACHE_DIR/bench-SET-<hash of this script and of the shared
# fetching code>; a finished one is reused as is. Sources come through the
# private apt state of scripts/deps/sources.sh, the build's output goes to
# $root/bench-SET-<key>.log.
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
deps=$(cd "$here/../deps" && pwd)
root=${RZ_CACHE_DIR:-$HOME/.cache/trelvo2}

only_prefix=0
[[ ${1:-} == --prefix ]] && { only_prefix=1; shift; }
set_name=${1:-}
# Each set: its source packages (name, upstream version, suites in order, as
# in scripts/deps/build-deps.sh) and its recipes, run in order.
case $set_name in
  benchmarks)
    SET_SOURCES=("benchmark 1.7.1 bookworm-security bookworm" "pixman 0.42.2 bookworm-security bookworm")
    SET_RECIPES=(benchmark pixman) ;;
  peer-sdl2)
    SET_SOURCES=("libsdl2 2.26.5+dfsg bookworm")
    SET_RECIPES=(libsdl2) ;;
  *) echo "usage: $0 [--prefix] benchmarks|peer-sdl2" >&2; exit 2 ;;
esac

key=$(cat "$here/build-bench-deps.sh" "$deps/sources.sh" | sha256sum | cut -c1-12)
prefix=$root/bench-$set_name-$key
if ((only_prefix)) || [[ -f $prefix/.complete ]]; then
  echo "$prefix"
  exit 0
fi
say() { echo "build-bench-deps [${SECONDS}s]: $*" >&2; }

mkdir -p "$root"
exec 9>"$root/bench-$set_name.lock"
flock 9
[[ -f $prefix/.complete ]] && { echo "$prefix"; exit 0; }

log=$root/bench-$set_name-$key.log
: >"$log"
. "$deps/sources.sh"
sources_open
sources_fetch "${SET_SOURCES[@]}"
sources_close

work=$(mktemp -d "$root/.bench-$set_name.XXXXXX")
trap 'rm -rf "$work"' EXIT
stage=$work/prefix
bld=$work/build
mkdir -p "$stage/include" "$stage/lib" "$bld"
jobs=${RZ_JOBS:-$(nproc)}
cross_env "$stage" "$bld"

build_benchmark() {
  local s=$bld/benchmark; unpack benchmark "$s"
  # Its Win32 test needs winapifamily.h, which nothing includes first; without
  # it the CPU clock is measured by sleeping 1 s at every start.
  cmake_build "$s" "$s/_b" -DCMAKE_CXX_FLAGS="$nohard -include winapifamily.h" \
    -DGIT_VERSION=1.7.1 -DBENCHMARK_ENABLE_TESTING=OFF -DBENCHMARK_ENABLE_GTEST_TESTS=OFF \
    -DBENCHMARK_ENABLE_WERROR=OFF -DBENCHMARK_ENABLE_LTO=OFF -DBENCHMARK_INSTALL_DOCS=OFF -DBENCHMARK_ENABLE_INSTALL=ON
}

build_pixman() {
  # The software renderer's benchmark peer. Built without configure: the
  # library's sources with a fixed x86-64 Windows config.
  local s=$bld/pixman sources; unpack pixman "$s"
  printf '%s\n' '#define PACKAGE "pixman"' '#define HAVE_STDINT_H 1' '#define HAVE_BUILTIN_CLZ 1' \
    '#define HAVE_FLOAT128 1' '#define TLS __thread' '#define TOOLCHAIN_SUPPORTS_ATTRIBUTE_CONSTRUCTOR 1' \
    '#define USE_GCC_INLINE_ASM 1' '#define USE_X86_MMX 1' '#define USE_SSE2 1' '#define USE_SSSE3 1' \
    '#define SIZEOF_LONG 4' >"$s/config.h"
  sources=$(sed -n '/^libpixman_sources/,/NULL/p' "$s/pixman/Makefile.sources" | grep -o '[a-z0-9-]*\.c')
  cd "$s/pixman"
  # shellcheck disable=SC2086
  printf '%s\n' $sources | xargs -P "$jobs" -I{} $CC $CFLAGS -DHAVE_CONFIG_H -I.. -I. -c {} -o {}.o
  $CC $CFLAGS -DHAVE_CONFIG_H -I.. -I. -mmmx -c pixman-mmx.c -o pixman-mmx.c.o
  $CC $CFLAGS -DHAVE_CONFIG_H -I.. -I. -msse2 -c pixman-sse2.c -o pixman-sse2.c.o
  $CC $CFLAGS -DHAVE_CONFIG_H -I.. -I. -mssse3 -c pixman-ssse3.c -o pixman-ssse3.c.o
  $AR rcs libpixman-1.a ./*.o
  cp libpixman-1.a "$stage/lib/"
  mkdir -p "$stage/include/pixman-1"
  cp pixman.h pixman-version.h "$stage/include/pixman-1/"
}

build_libsdl2() {
  # Only the library: the renderers and video stay at their defaults, the
  # peer's own tests are off.
  local s=$bld/sdl2; unpack libsdl2 "$s"
  cmake_build "$s" "$s/_b" -DSDL_SHARED=OFF -DSDL_STATIC=ON -DSDL_TEST=OFF -DSDL2_DISABLE_INSTALL_DOCS=ON
}

for recipe in "${SET_RECIPES[@]}"; do
  say "building $recipe ${SRC_VERSION[$recipe]} (log: $log)"
  ( "build_$recipe" ) >>"$log" 2>&1 || { tail -n 40 "$log" >&2; exit 1; }
done
for n in "${!SRC_VERSION[@]}"; do echo "$n ${SRC_VERSION[$n]}"; done | sort >"$stage/VERSIONS"
stage_finish "$stage" "$prefix"
say "done: $prefix"
echo "$prefix"
