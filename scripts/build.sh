#!/bin/bash
# Configures and builds the Windows product (build/win) and, with --host, the
# native sanitizer build of the portable modules (build/host).
# Compiler warnings are errors here (and so in CI); RZ_WERROR=OFF looks past them.
#
#   scripts/build.sh [--host] [--benchmarks]
#
#   --host        also the host tree.
#   --benchmarks  also the benchmark executables (out of the default build).
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
host=0
targets=()
for arg; do
  case $arg in
    --host) host=1 ;;
    --benchmarks) targets=(all benchmarks) ;;
    *) echo "usage: $0 [--host] [--benchmarks]" >&2; exit 2 ;;
  esac
done
source "$root/build/paths.env"
jobs=${RZ_JOBS:-$(nproc)}
werror=-DRZ_WERROR=${RZ_WERROR:-ON}

# Whether a configured tree already holds these cache values (NAME=VALUE ...).
# Configuring takes many seconds; when only sources or CMake files changed,
# the build step re-runs it by itself.
# One read of the cache: a process per setting costs a second on a busy machine.
configured_with() {
  local cache=$1/CMakeCache.txt setting line names=()
  local -A found=()
  [[ -f $1/build.ninja && -f $cache ]] || return 1
  shift
  for setting; do names+=("${setting%%=*}"); done
  while IFS= read -r line; do
    found[${line%%:*}]=${line#*=}
  done < <(IFS='|'; grep -E "^(${names[*]}):" "$cache")
  for setting; do
    [[ ${found[${setting%%=*}]-unset} == "${setting#*=}" ]] || return 1
  done
}

t=$SECONDS
if configured_with "$root/build/win" "RZ_DEPS_PREFIX=$RZ_DEPS_PREFIX" "RZ_HLSLC=$RZ_HLSLC" "${werror#-D}"; then
  :
elif [[ ! -f $root/build/win/build.ninja ]]; then
  cmake -S "$root" -B "$root/build/win" -G Ninja \
    -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DRZ_DEPS_PREFIX="$RZ_DEPS_PREFIX" -DRZ_HLSLC="$RZ_HLSLC" "$werror" >/dev/null
else
  cmake "$root/build/win" -DRZ_DEPS_PREFIX="$RZ_DEPS_PREFIX" -DRZ_HLSLC="$RZ_HLSLC" "$werror" >/dev/null
fi
# The trees are Ninja trees (above); "cmake --build" would only add a process.
ninja -C "$root/build/win" -j "$jobs" "${targets[@]}"
echo "build: Windows tree $((SECONDS - t)) s"

if ((host)); then
  t=$SECONDS
  if configured_with "$root/build/host" "${werror#-D}"; then
    :
  elif [[ ! -f $root/build/host/build.ninja ]]; then
    CC=clang CXX=clang++ cmake -S "$root" -B "$root/build/host" -G Ninja \
      -DCMAKE_BUILD_TYPE=RelWithDebInfo -DRZ_HOST_BUILD=ON "$werror" >/dev/null
  else
    cmake "$root/build/host" "$werror" >/dev/null
  fi
  ninja -C "$root/build/host" -j "$jobs" "${targets[@]}"
  echo "build: host tree $((SECONDS - t)) s"
fi
