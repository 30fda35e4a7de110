#!/usr/bin/env bash
# Builds hlslc, the build-time HLSL compiler, into the cache and prints its path as the
# last line of stdout. The compiler core is the vkd3d copy bundled in Debian's wine source
# package, compiled natively with our stand-in headers and patches (tools/hlslc).
#
#   scripts/hlslc/build-hlslc.sh        # RZ_CACHE_DIR overrides ~/.cache/trelvo2
#
# The result lives in <cache>/hlslc-<hash of scripts/hlslc and tools/hlslc>/bin/hlslc;
# a second run is instant. The source tarball is kept in <cache>/downloads.
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
repo=$(cd "$here/../.." && pwd)
root=${RZ_CACHE_DIR:-$HOME/.cache/trelvo2}

# The tarball and the tree in it that the recipe was written against.
suite=trixie
tarball=wine_10.0~repack.orig.tar.xz
tarball_sha256=e87ff2971c9b2e79fc63341f044d7513e66f3c3782b49609746428caa87c6ee6
top=wine-10.0

key=$(cd "$repo" && find scripts/hlslc tools/hlslc -type f | LC_ALL=C sort | xargs sha256sum \
      | sha256sum | cut -c1-12)
dest=$root/hlslc-$key
if [ -x "$dest/bin/hlslc" ]; then
  echo "$dest/bin/hlslc"
  exit 0
fi

mkdir -p "$root/downloads"
exec 9>"$root/hlslc.lock"
flock 9
if [ -x "$dest/bin/hlslc" ]; then  # built by a concurrent run
  echo "$dest/bin/hlslc"
  exit 0
fi

for tool in gcc bison flex patch xz; do
  command -v "$tool" >/dev/null || {
    echo "build-hlslc: '$tool' is missing (apt-get install gcc bison flex patch xz-utils)" >&2
    exit 1
  }
done

work=$(mktemp -d "$root/hlslc-build.XXXXXX")
log=$work/build.log
trap 'rm -rf "$work"' EXIT
fail() {
  echo "build-hlslc: $1 (log: $root/hlslc-failed.log)" >&2
  cp "$log" "$root/hlslc-failed.log" 2>/dev/null || true
  tail -n 40 "$log" >&2 || true
  exit 1
}
run() { "$@" >>"$log" 2>&1 || fail "failed: $*"; }

# The Debian mirror this machine already uses (first non-security URI of its apt sources).
debian_mirror() {
  local f
  for f in /etc/apt/sources.list.d/*.sources; do
    [ -f "$f" ] || continue
    awk 'BEGIN { RS = ""; FS = "\n" }
         { uri = ""; sec = 0
           for (i = 1; i <= NF; i++) {
             if ($i ~ /^URIs:/) { split($i, a, /[ \t]+/); uri = a[2] }
             if ($i ~ /^Suites:/ && $i ~ /-security/) sec = 1
           }
           if (uri != "" && !sec) { print uri; exit } }' "$f"
  done
  for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
    [ -f "$f" ] || continue
    awk '$1 == "deb" || $1 == "deb-src" {
           i = 2
           if ($i ~ /^\[/) { while ($i !~ /\]$/) i++; i++ }
           if ($(i + 1) !~ /-security/) { print $i; exit } }' "$f"
  done
}

fetch_tarball() {
  local mirror apt_dir opts
  mirror=$(debian_mirror | head -n 1)
  [ -n "$mirror" ] || fail "no Debian mirror found in the apt sources"
  apt_dir=$work/apt
  mkdir -p "$apt_dir/lists/partial" "$apt_dir/cache/archives/partial" "$apt_dir/parts" "$apt_dir/dl"
  echo "deb-src $mirror $suite main" >"$apt_dir/sources.list"
  opts=(-o "Dir::Etc::sourcelist=$apt_dir/sources.list" -o "Dir::Etc::sourceparts=$apt_dir/parts"
        -o "Dir::State::Lists=$apt_dir/lists" -o "Dir::Cache=$apt_dir/cache"
        -o APT::Sandbox::User=root)
  echo "fetching the wine source package from $mirror ($suite)" >>"$log"
  run apt-get "${opts[@]}" update
  (cd "$apt_dir/dl" && apt-get "${opts[@]}" source --download-only --tar-only "wine/$suite") \
    >>"$log" 2>&1 || fail "apt-get source wine/$suite failed"
  [ -f "$apt_dir/dl/$tarball" ] || fail "the source package no longer ships $tarball"
  mv "$apt_dir/dl/$tarball" "$root/downloads/$tarball.part"
  mv "$root/downloads/$tarball.part" "$root/downloads/$tarball"
}

start=$(date +%s)
if [ ! -f "$root/downloads/$tarball" ]; then
  fetch_tarball
fi
echo "$tarball_sha256  $root/downloads/$tarball" | sha256sum -c --status \
  || { rm -f "$root/downloads/$tarball"; fail "$tarball has an unexpected checksum (removed; rerun)"; }

src=$work/src
mkdir -p "$src"
run tar -xJf "$root/downloads/$tarball" -C "$src" \
  "$top/libs/vkd3d" "$top/include/wine/list.h" "$top/include/wine/rbtree.h" \
  "$top/include/d3dcommon.idl" "$top/include/d3dx9shader.h"
vkd3d=$src/$top/libs/vkd3d
for p in "$repo"/tools/hlslc/patches/*.patch; do
  run patch -p1 --forward --no-backup-if-mismatch -d "$vkd3d" -i "$p"
done

# Only Wine's list and rbtree headers: its other headers would shadow our stand-ins.
mkdir -p "$work/inc/wine" "$work/gen" "$work/obj" "$work/out/bin"
cp "$src/$top/include/wine/list.h" "$src/$top/include/wine/rbtree.h" "$work/inc/wine/"

# Every enumerator of our stand-in headers must have the platform's value: compile the
# tarball's definitions (renamed W_*) next to ours and compare them one by one.
compat=$repo/tools/hlslc/compat
{
  echo '#include "d3dcommon.h"'
  echo '#include "d3dx9shader.h"'
  cat "$src/$top/include/d3dcommon.idl" "$src/$top/include/d3dx9shader.h" \
    | awk '/typedef enum/ { on = 1 } on { print } on && /}/ { on = 0 }' | sed -E 's/\b_?D3D/W_&/g'
  grep -hoE '^\s+D3D[A-Z0-9_]+' "$compat/d3dcommon.h" "$compat/d3dx9shader.h" \
    | awk '{ printf "_Static_assert(W_%s == %s, \"%s\");\n", $1, $1, $1 }'
} >"$work/enum_check.c"
run gcc -std=c11 -fsyntax-only -I"$compat" "$work/enum_check.c"

shader=$vkd3d/libs/vkd3d-shader
run bison -d -o "$work/gen/hlsl.tab.c" "$shader/hlsl.y"
run bison -d -o "$work/gen/preproc.tab.c" "$shader/preproc.y"
run flex -o "$work/gen/hlsl.yy.c" "$shader/hlsl.l"
run flex -o "$work/gen/preproc.yy.c" "$shader/preproc.l"

sources=("$vkd3d"/libs/vkd3d-common/{debug,error,memory,utf8}.c)
for f in checksum d3d_asm d3dbc dxbc dxil fx glsl hlsl hlsl_codegen hlsl_constant_ops ir msl spirv \
         tpf vkd3d_shader_main; do
  sources+=("$shader/$f.c")
done
sources+=("$work"/gen/{hlsl.tab,hlsl.yy,preproc.tab,preproc.yy}.c)

# Traces and debug messages compiled out through the library's own switches for that:
# their arguments (type names, IR dumps) are otherwise formatted on every call even when
# nothing is printed. Errors are still reported; the bytecode is the same.
cflags=(-O2 -std=gnu11 -w -DLIBVKD3D_SHADER_SOURCE -DWINE_NO_NAMELESS_EXTENSION
        -DVKD3D_NO_TRACE_MESSAGES -DVKD3D_NO_DEBUG_MESSAGES
        -I"$repo/tools/hlslc/compat" -I"$vkd3d/include" -I"$vkd3d/include/private"
        -I"$shader" -I"$work/gen" -I"$work/inc")
compile() {
  gcc "${cflags[@]}" -c "$1" -o "$work/obj/$(basename "$1" .c).o" >>"$log" 2>&1 \
    || echo "$1" >>"$work/failed"
}
for f in "${sources[@]}"; do
  while [ "$(jobs -rp | wc -l)" -ge "$(nproc)" ]; do wait -n || true; done
  compile "$f" &
done
wait
[ ! -s "$work/failed" ] || fail "compiling $(head -n 1 "$work/failed") failed"

run gcc -O2 -std=gnu11 -Wall -Wextra -Wno-unused-parameter -I"$vkd3d/include" -I"$repo/tools/hlslc" \
  -c "$repo/tools/hlslc/hlslc.c" -o "$work/obj/hlslc-main.o"
run gcc -O2 -std=gnu11 -Wall -Wextra -I"$repo/tools/hlslc" \
  -c "$repo/tools/hlslc/dxbc_checksum.c" -o "$work/obj/dxbc_checksum.o"
run gcc -O2 -std=gnu11 -Wall -Wextra -I"$repo/tools/hlslc" \
  -c "$repo/tools/hlslc/sm1_optimize.c" -o "$work/obj/sm1_optimize.o"
run gcc -o "$work/out/bin/hlslc" "$work"/obj/*.o -lm

# A smoke test before publishing: a container the checksum check accepts.
cat >"$work/smoke.hlsl" <<'EOF'
float4 main(float4 p : POSITION) : SV_Position { return p; }
EOF
run "$work/out/bin/hlslc" -T vs_4_0 -E main -Fo "$work/smoke.dxbc" "$work/smoke.hlsl"

rm -rf "$dest"
mv "$work/out" "$dest"
echo "hlslc built in $(( $(date +%s) - start )) s" >&2
echo "$dest/bin/hlslc"
