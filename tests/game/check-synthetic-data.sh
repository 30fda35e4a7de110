#!/bin/bash
# The data tool is deterministic and writes what the checked-in manifest
# lists: two runs into fresh folders give identical bytes, and the names and
# sizes of the files match tools/make_synthetic_data/manifest.txt.
#   check-synthetic-data.sh <tool> <sans.ttf> <cjk.ttc> <manifest>
set -euo pipefail
tool=$1 sans=$2 cjk=$3 manifest=$4
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$tool" "$work/a" "$sans" "$cjk"
"$tool" "$work/b" "$sans" "$cjk"
diff -r "$work/a" "$work/b"
(cd "$work/a" && find . -type f -printf "%P %s\n" | LC_ALL=C sort) | diff "$manifest" -
echo "identical runs, $(wc -l <"$manifest") files as listed"
