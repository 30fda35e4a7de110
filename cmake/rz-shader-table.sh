#!/bin/bash
# Builds a shader code table: one little-endian 16-bit size per slot, then the
# codes back to back in slot order. The manifest lists one compiled shader per
# line in slot order; an empty line is an empty slot (size 0).
#
#   rz-shader-table.sh <manifest> <table>
set -euo pipefail
[[ $# -eq 2 ]] || { echo "usage: $0 <manifest> <table>" >&2; exit 2; }
manifest=$1
table=$2

mapfile -t files <"$manifest"
tmp=$table.part
: >"$tmp"
for file in "${files[@]}"; do
  size=0
  if [[ -n $file ]]; then
    size=$(stat -c %s "$file")
    if ((size > 65535)); then
      echo "rz-shader-table: $file is larger than a table slot can say ($size bytes)" >&2
      rm -f "$tmp"
      exit 1
    fi
  fi
  printf "\\x$(printf %02x $((size & 255)))\\x$(printf %02x $((size >> 8)))" >>"$tmp"
done
for file in "${files[@]}"; do
  [[ -n $file ]] && cat "$file" >>"$tmp"
done
mv -f "$tmp" "$table"
