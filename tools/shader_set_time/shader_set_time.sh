#!/bin/bash
# Times building the Direct3D 11 renderer's two large shader sets, the lit 3D
# set (NORMAL3D) and the model set (MODEL), from clean in a configured Windows
# build tree: each set's compiled objects are deleted, then built again by
# Ninja with JOBS jobs pinned to CPUS, then its code-table header. By hand,
# never by the tests:
#   tools/shader_set_time/shader_set_time.sh [--cpus=LIST] [--jobs=N] [build dir]
# Defaults: CPUs 4-7, 2 jobs, build/win. Prints the seconds of each set
# (compiling, the table, both) and the load average before and after, as
# the figures mean little on a busy machine. The rest of the tree must be
# built first; afterwards the engine's shader table objects rebuild once
# (the headers are written again, same contents).
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
cpus=4-7
jobs=2
build=$root/build/win
for arg in "$@"; do
  case $arg in
    --cpus=*) cpus=${arg#--cpus=} ;;
    --jobs=*) jobs=${arg#--jobs=} ;;
    -*) echo "usage: $0 [--cpus=LIST] [--jobs=N] [build dir]" >&2; exit 2 ;;
    *) build=$arg ;;
  esac
done
generated=$build/generated/d3d11
[[ -d $generated/NORMAL3D && -d $generated/MODEL ]] || { echo "$build: no configured Windows build tree" >&2; exit 1; }

now() { date +%s.%N; }
seconds() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.1f", b - a }'; }
load() { cut -d' ' -f1-3 /proc/loadavg; }

# Everything the sets need (the shader compiler, the packer) is there first.
taskset -c "$cpus" ninja -C "$build" "generated/d3d11/RzD3D11ShaderBlobNORMAL3D.h" "generated/d3d11/RzD3D11ShaderBlobMODEL.h" >/dev/null

echo "CPUs $cpus, $jobs jobs, $build; load average before: $(load)"
printf '%-9s %6s %9s %8s %8s\n' set slots compile table total
total=0
for set in NORMAL3D MODEL; do
  header=generated/d3d11/RzD3D11ShaderBlob$set.h
  mapfile -t objects < <(cd "$build" && ls "generated/d3d11/$set/"*.cso)
  (cd "$build" && rm -f "${objects[@]}")
  start=$(now)
  taskset -c "$cpus" ninja -C "$build" -j "$jobs" "${objects[@]}" >/dev/null
  compiled=$(now)
  taskset -c "$cpus" ninja -C "$build" -j "$jobs" "$header" >/dev/null
  done_at=$(now)
  printf '%-9s %6d %8ss %7ss %7ss\n' "$set" "${#objects[@]}" "$(seconds "$start" "$compiled")" \
    "$(seconds "$compiled" "$done_at")" "$(seconds "$start" "$done_at")"
  total=$(awk -v t="$total" -v a="$start" -v b="$done_at" 'BEGIN { print t + b - a }')
done
printf 'both sets: %.1fs; load average after: %s\n' "$total" "$(load)"
