#!/bin/bash
# Builds a shader code table: one little-endian 16-bit size per slot, then the
# codes back to back in slot order. The manifest lists one compiled shader per
# line in slot order; an empty line is an empty slot (size 0).
#
#   rz-shader-table.sh <manifest> <table>
#
# One stat and one cat for the whole table: a set has thousands of slots, and a
# process per slot cost minutes of a build on a busy machine.
set -euo pipefail
[[ $# -eq 2 ]] || { echo "usage: $0 <manifest> <table>" >&2; exit 2; }
manifest=$1
table=$2

mapfile -t files <"$manifest"
present=()
for file in "${files[@]}"; do
  [[ -n $file ]] && present+=("$file")
done
sizes=()
if ((${#present[@]})); then
  mapfile -t sizes < <(stat -c %s -- "${present[@]}")
  ((${#sizes[@]} == ${#present[@]})) || { echo "rz-shader-table: cannot read the sizes of $manifest's shaders" >&2; exit 1; }
fi
sizeBytes=""
next=0
for file in "${files[@]}"; do
  size=0
  if [[ -n $file ]]; then
    size=${sizes[next]}
    next=$((next + 1))
    if ((size > 65535)); then
      echo "rz-shader-table: $file is larger than a table slot can say ($size bytes)" >&2
      exit 1
    fi
  fi
  printf -v low '%02x' $((size & 255))
  printf -v high '%02x' $((size >> 8))
  sizeBytes+="\\x$low\\x$high"
done
tmp=$table.part
printf "$sizeBytes" >"$tmp"
if ((${#present[@]})); then
  cat -- "${present[@]}" >>"$tmp"
fi
mv -f "$tmp" "$table"
