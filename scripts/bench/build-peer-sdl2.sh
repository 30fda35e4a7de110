#!/usr/bin/env bash
# Cross-builds the sprite benchmark's peer library, SDL2 2.26 from Debian's
# source package, static for Windows x64, into a benchmark-only prefix. Built
# on demand by scripts/bench/sprite-peer.sh, never by set-up, the build or CI,
# and never linked into the engine or the game.
#
#   scripts/bench/build-peer-sdl2.sh   -> last line of stdout: the prefix
#
# The prefix is $RZ_CACHE_DIR/peer-sdl2-<hash of this script>; a finished one
# is reused as is. The sources come through the private apt state that
# scripts/deps/build-deps.sh keeps (its index and download folder, under its
# lock), so that script must have run once (scripts/setup.sh runs it).
set -euo pipefail

NAME=libsdl2
UPSTREAM=2.26.5+dfsg
SUITE=bookworm
TRIPLE=x86_64-w64-mingw32

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
root=${RZ_CACHE_DIR:-$HOME/.cache/trelvo2}
key=$(sha256sum "$here/build-peer-sdl2.sh" | cut -c1-12)
prefix=$root/peer-sdl2-$key
if [[ -f $prefix/.complete ]]; then
  echo "$prefix"
  exit 0
fi
say() { echo "build-peer-sdl2 [${SECONDS}s]: $*" >&2; }

apt_dir=$root/apt
[[ -f $apt_dir/sources.list.d/deps.sources ]] || {
  say "no private apt state in $apt_dir: run scripts/setup.sh first"; exit 1; }
APT=(-o "Dir::Etc::sourcelist=$apt_dir/sources.list"
     -o "Dir::Etc::sourceparts=$apt_dir/sources.list.d"
     -o "Dir::State::Lists=$apt_dir/lists"
     -o "Dir::Cache=$apt_dir/cache"
     -o "Dir::Etc::preferences=$apt_dir/preferences"
     -o "Dir::Etc::preferencesparts=$apt_dir/preferences.d"
     -o Acquire::Languages=none -o APT::Sandbox::User=root)

exec 9>"$root/peer-sdl2.lock"
flock 9
[[ -f $prefix/.complete ]] && { echo "$prefix"; exit 0; }

# Fetching, checked against the signed index's SHA256 sums (the .dsc is not
# needed: the tarballs are unpacked and the series applied directly).
dl=$root/sources
mkdir -p "$dl"
exec 8>"$apt_dir/deps.lock"
flock 8
list=$(cd "$apt_dir/empty" && apt-get "${APT[@]}" source --print-uris "$NAME/$SUITE" 2>/dev/null |
       grep "^'" | grep -v '\.dsc ') || { say "$NAME/$SUITE is not in the index"; exit 1; }
grep -q "${NAME}_${UPSTREAM}\.orig\.tar\." <<<"$list" || {
  say "$NAME/$SUITE is not upstream $UPSTREAM:"; echo "$list" >&2; exit 1; }
files=()
while read -r uri file _ hash; do
  uri=${uri//\'/}
  if ! [[ -f $dl/$file && SHA256:$(sha256sum "$dl/$file" | cut -d' ' -f1) == "$hash" ]]; then
    say "fetching $file"
    /usr/lib/apt/apt-helper "${APT[@]}" download-file "$uri" "$dl/$file.part" "$hash" >&2 ||
      { rm -f "$dl/$file.part"; exit 1; }
    mv "$dl/$file.part" "$dl/$file"
  fi
  files+=("$file")
done <<<"$list"
flock -u 8

work=$(mktemp -d "$root/.peer-sdl2.XXXXXX")
trap 'rm -rf "$work"' EXIT
src=$work/src
mkdir -p "$src"
for f in "${files[@]}"; do
  case $f in *.orig.tar.*) tar -xf "$dl/$f" -C "$src" --strip-components=1 ;; esac
done
for f in "${files[@]}"; do
  case $f in *.debian.tar.*) tar -xf "$dl/$f" -C "$src" ;; esac
done
if [[ -f $src/debian/patches/series ]]; then
  while read -r p opt; do
    [[ -z $p || $p == \#* ]] && continue
    patch -d "$src" "${opt:--p1}" -s -f --no-backup-if-mismatch <"$src/debian/patches/$p"
  done <"$src/debian/patches/series"
fi

cat >"$work/toolchain.cmake" <<EOF
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(CMAKE_C_COMPILER $TRIPLE-gcc-posix)
set(CMAKE_CXX_COMPILER $TRIPLE-g++-posix)
set(CMAKE_RC_COMPILER $TRIPLE-windres)
set(CMAKE_FIND_ROOT_PATH /usr/$TRIPLE)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
EOF
# The same compiler and flags as the engine's dependencies (no stack
# protector: it pulls libssp into the link). Only the library: the renderers
# and video stay at their defaults, the peer's own tests are off.
nohard="-fno-stack-protector -U_FORTIFY_SOURCE"
say "building SDL2 $UPSTREAM (log: $work/build.log until done)"
{
  cmake -S "$src" -B "$work/b" -G Ninja -Wno-dev -DCMAKE_TOOLCHAIN_FILE="$work/toolchain.cmake" \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_C_FLAGS="$nohard" -DCMAKE_C_FLAGS_RELEASE="-O2 -DNDEBUG" \
    -DCMAKE_INSTALL_PREFIX="$work/prefix" -DSDL_SHARED=OFF -DSDL_STATIC=ON -DSDL_TEST=OFF \
    -DSDL2_DISABLE_INSTALL_DOCS=ON
  cmake --build "$work/b" -j "${RZ_JOBS:-2}"
  cmake --install "$work/b"
} >"$work/build.log" 2>&1 || { tail -n 40 "$work/build.log" >&2; exit 1; }
echo "$NAME $(sed -n 's/.*\(_[^_]*\)\.debian\.tar.*/\1/p' <<<"${files[*]}" | tr -d _) ($SUITE)" \
  >"$work/prefix/VERSION"
# Paths baked into the pkg-config and CMake files must name the final prefix.
{ grep -rlI --null "$work/prefix" "$work/prefix" || true; } | xargs -0 -r sed -i "s|$work/prefix|$prefix|g"
touch "$work/prefix/.complete"
rm -rf "$prefix"
mv "$work/prefix" "$prefix"
say "done: $prefix"
echo "$prefix"
