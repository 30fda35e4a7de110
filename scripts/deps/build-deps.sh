#!/usr/bin/env bash
# Cross-builds the static Windows x64 (mingw-w64, posix threads) third-party
# libraries from Debian source packages into a cached prefix.
#
#   scripts/deps/build-deps.sh        -> last line of stdout: the prefix
#
# The prefix is $RZ_CACHE_DIR/deps-<hash of scripts/deps/*>; a finished prefix
# is reused as is, so a rerun (also from a fresh clone) returns at once.
# Progress goes to stderr; fetching output to $root/deps-<key>.log, each
# dependency's build output to $root/deps-<key>.logs/<name>.log.
set -euo pipefail

# Tools this script runs; scripts/setup.sh installs their packages.
RZ_DEPS_TOOLS="x86_64-w64-mingw32-gcc-posix x86_64-w64-mingw32-g++-posix cmake ninja make pkg-config patch xz bzip2"

# Source packages: name, upstream version, suites to try in order. The upstream
# version is pinned: when the revision a suite names cannot be downloaded (a
# security revision gone from the mirror, unstable moved on), another revision
# of the same upstream version from the index is taken, and the build says so;
# another upstream version never is.
RZ_DEPS_SOURCES=(
  "libpng1.6 1.6.39 bookworm-security bookworm"
  "libjpeg9 9f unstable"
  "tiff 4.5.0 bookworm-security bookworm"
  "libogg 1.3.5 bookworm-security bookworm"
  "libvorbis 1.3.7 bookworm-security bookworm"
  "libtheora 1.1.1+dfsg.1 bookworm-security bookworm"
  "opus 1.3.1 bookworm-security bookworm"
  "opusfile 0.12 bookworm-security bookworm"
  "bullet 3.24+dfsg bookworm-security bookworm"
  "benchmark 1.7.1 bookworm-security bookworm"
  "pixman 0.42.2 bookworm-security bookworm"
)

TRIPLE=x86_64-w64-mingw32
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
root=${RZ_CACHE_DIR:-$HOME/.cache/trelvo2}

key=$(cd "$here" && find . -maxdepth 1 -type f -print | LC_ALL=C sort |
      while read -r f; do printf '%s\n' "$f"; cat "$f"; done | sha256sum | cut -c1-12)
prefix=$root/deps-$key

if [[ -f $prefix/.complete ]]; then
  echo "$prefix"
  exit 0
fi

say() { echo "build-deps [${SECONDS}s]: $*" >&2; }

mkdir -p "$root"
exec 9>"$root/deps-$key.lock"
if ! flock -n 9; then
  say "waiting for another build of deps-$key"
  flock 9
fi
if [[ -f $prefix/.complete ]]; then
  echo "$prefix"
  exit 0
fi

log=$root/deps-$key.log
: >"$log"
# Leftovers of an interrupted build of this key (we hold its lock).
rm -rf "$root/.deps-$key".*
stage_root=""
failed_log=""
stop_builds() {
  local p
  for p in $(jobs -p); do kill -TERM -- "-$p" 2>/dev/null || true; done
  wait 2>/dev/null || true
}
on_exit() {
  local rc=$?
  if ((rc != 0)) && [[ -z $failed_log ]]; then
    say "FAILED (exit $rc); last lines of $log:"
    tail -n 40 "$log" >&2 || true
  fi
  # Builds still running (a failure, an interrupt) must not write into a
  # removed stage: each runs in a process group of its own, ended whole.
  stop_builds
  [[ -n $stage_root ]] && rm -rf "$stage_root"
  exit "$rc"
}
trap on_exit EXIT

# ---------------------------------------------------------------- host tools
for tool in $RZ_DEPS_TOOLS; do
  command -v "$tool" >/dev/null || { say "'$tool' is missing: run scripts/setup.sh"; exit 1; }
done
[[ -d /usr/src/googletest ]] || { say "/usr/src/googletest is missing: run scripts/setup.sh"; exit 1; }

# --------------------------------------------------------- private apt state
# Mirror URIs come from the machine's own apt sources: the entry carrying
# bookworm (or bookworm-updates), and the one carrying bookworm-security.
apt_uris() { # prints "uri suite" pairs of enabled deb/deb-src entries
  local f
  for f in /etc/apt/sources.list.d/*.sources; do
    [[ -f $f ]] || continue
    awk '
      function flush() {
        if (uris != "" && types ~ /deb/ && enabled !~ /^[Nn]o/) {
          n = split(uris, u, " "); m = split(suites, s, " ")
          for (i = 1; i <= n; i++) for (j = 1; j <= m; j++) print u[i], s[j]
        }
        uris = suites = types = enabled = ""
      }
      /^[ \t]*#/ { next }
      /^[ \t]*$/ { flush(); next }
      tolower($1) == "uris:"    { $1 = ""; uris = $0 }
      tolower($1) == "suites:"  { $1 = ""; suites = $0 }
      tolower($1) == "types:"   { $1 = ""; types = $0 }
      tolower($1) == "enabled:" { $1 = ""; enabled = $0; sub(/^ +/, "", enabled) }
      END { flush() }' "$f"
  done
  for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
    [[ -f $f ]] || continue
    sed -e 's/#.*//' -e 's/\[[^]]*\]//' "$f" | awk '$1 == "deb" || $1 == "deb-src" { print $2, $3 }'
  done
}
mirror_for() { # suite...
  local uri suite want
  while read -r uri suite; do
    for want in "$@"; do
      [[ $suite == "$want" ]] && { echo "${uri%/}"; return 0; }
    done
  done < <(apt_uris)
  return 1
}
main_uri=$(mirror_for bookworm bookworm-updates) || {
  say "no Debian bookworm entry found in /etc/apt/sources.list{,.d}"; exit 1; }
sec_uri=$(mirror_for bookworm-security || true)

apt_dir=$root/apt
mkdir -p "$apt_dir/empty" "$apt_dir/sources.list.d" "$apt_dir/lists/partial" "$apt_dir/cache/archives/partial"
# Builds of other keys share the index and the downloads.
exec 8>"$apt_dir/deps.lock"
flock 8
: >"$apt_dir/sources.list"
sources=$(
  printf 'Types: deb-src\nURIs: %s\nSuites: bookworm unstable\nComponents: main\n' "$main_uri"
  printf 'Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg\n'
  if [[ -n $sec_uri ]]; then
    printf '\nTypes: deb-src\nURIs: %s\nSuites: bookworm-security\nComponents: main\n' "$sec_uri"
    printf 'Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg\n'
  fi)
APT=(-o "Dir::Etc::sourcelist=$apt_dir/sources.list"
     -o "Dir::Etc::sourceparts=$apt_dir/sources.list.d"
     -o "Dir::State::Lists=$apt_dir/lists"
     -o "Dir::Cache=$apt_dir/cache"
     -o "Dir::Etc::preferences=$apt_dir/preferences"
     -o "Dir::Etc::preferencesparts=$apt_dir/preferences.d"
     -o Acquire::Languages=none -o APT::Sandbox::User=root)
apt_update() {
  say "updating the private source index"
  apt-get "${APT[@]}" update >>"$log" 2>&1
}
if [[ $sources != "$(cat "$apt_dir/sources.list.d/deps.sources" 2>/dev/null)" ]] ||
   ! compgen -G "$apt_dir/lists/*_Sources*" >/dev/null; then
  printf '%s\n' "$sources" >"$apt_dir/sources.list.d/deps.sources"
  apt_update
fi

# ---------------------------------------------------------------- fetching
# Files are checked against the SHA256 sums of the signed index. The .dsc is
# not needed (and has been seen missing): the tarballs are unpacked and
# debian/patches/series applied directly.
dl=$root/sources
mkdir -p "$dl"
declare -A SRC_FILES SRC_VERSION
upstream_of() { local v=${1#*:}; echo "${v%-*}"; }  # Debian version -> upstream version
fetch_one() { # name spec(name/suite or name=version) upstream -> sets SRC_FILES/FETCHED; 2: other upstream
  local name=$1 spec=$2 upstream=$3 list uri file hash files="" orig
  FETCHED=""
  list=$(cd "$apt_dir/empty" && apt-get "${APT[@]}" source --print-uris "$spec" 2>/dev/null |
         grep "^'" | grep -v "\.dsc ") || return 1
  orig=$(awk '{print $2}' <<<"$list" | grep '\.orig\.tar\.' | head -n 1)
  orig=${orig#"${name}_"}
  # The revision: from the packaging tarball, or a format 1.0 package's .diff.gz.
  FETCHED=$(awk '{print $2}' <<<"$list" | grep -E '\.(debian\.tar\.|diff\.gz$)' | head -n 1 || true)
  FETCHED=${FETCHED#"${name}_"}
  FETCHED=${FETCHED%.debian.tar.*}
  FETCHED=${FETCHED%.diff.gz}
  [[ ${orig%.orig.tar.*} == "$upstream" ]] || return 2
  while read -r uri file _ hash; do
    uri=${uri//\'/}
    # A format 1.0 .diff.gz holds Debian's packaging, which these builds never
    # use (pixman), and has been seen missing from the mirror.
    [[ $file == *.diff.gz ]] && continue
    if ! [[ -f $dl/$file && SHA256:$(sha256sum "$dl/$file" | cut -d' ' -f1) == "$hash" ]]; then
      /usr/lib/apt/apt-helper "${APT[@]}" download-file "$uri" "$dl/$file.part" "$hash" >>"$log" 2>&1 ||
        { rm -f "$dl/$file.part"; return 1; }
      mv "$dl/$file.part" "$dl/$file"
    fi
    files+="$file "
  done <<<"$list"
  SRC_FILES[$name]=$files
}
fetch_pinned() { # name upstream suites...
  local name=$1 upstream=$2 suite v rc tried=() known
  shift 2
  for suite in "$@"; do
    rc=0
    fetch_one "$name" "$name/$suite" "$upstream" || rc=$?
    case $rc in
      0) SRC_VERSION[$name]="$FETCHED ($suite)"; return 0 ;;
      2) say "$name/$suite is $FETCHED, not upstream $upstream: skipped" ;;
      *) if [[ -n $FETCHED ]]; then
           say "$name/$suite: $FETCHED not downloadable"
           tried+=("$FETCHED")
         else
           say "$name/$suite: not in the index"
         fi ;;
    esac
  done
  # Any other revision of the same upstream version the index still lists.
  known=$(cd "$apt_dir/empty" && apt-cache "${APT[@]}" showsrc "$name" 2>/dev/null |
          sed -n 's/^Version: //p' | sort -u -V -r)
  for v in $known; do
    [[ $(upstream_of "$v") == "$upstream" ]] || continue
    [[ " ${tried[*]} " == *" ${v#*:} "* ]] && continue
    if fetch_one "$name" "$name=$v" "$upstream"; then
      say "$name: FALL-BACK to revision $v of upstream $upstream (wanted ${tried[*]:-a revision from $*})"
      SRC_VERSION[$name]="$FETCHED (fall-back)"
      return 0
    fi
  done
  say "$name: no downloadable revision of upstream $upstream (index lists: $(echo $known))"
  return 1
}
fetch_all() {
  local entry name upstream suites
  for entry in "${RZ_DEPS_SOURCES[@]}"; do
    read -r name upstream suites <<<"$entry"
    # shellcheck disable=SC2086
    fetch_pinned "$name" "$upstream" $suites || return 1
  done
}
say "fetching sources into $dl"
if ! fetch_all; then
  apt_update
  fetch_all
fi
flock -u 8

unpack() { # name dest
  local name=$1 dest=$2 f comp p opt
  mkdir -p "$dest"
  for f in ${SRC_FILES[$name]}; do
    case $f in
      *.orig-*.tar.*) comp=${f##*.orig-}; comp=${comp%%.tar.*}
                      mkdir -p "$dest/$comp"
                      tar -xf "$dl/$f" -C "$dest/$comp" --strip-components=1 ;;
      *.orig.tar.*)   tar -xf "$dl/$f" -C "$dest" --strip-components=1 ;;
    esac
  done
  for f in ${SRC_FILES[$name]}; do
    case $f in *.debian.tar.*) tar -xf "$dl/$f" -C "$dest" ;; esac
  done
  if [[ -f $dest/debian/patches/series ]]; then
    while read -r p opt; do
      [[ -z $p || $p == \#* ]] && continue
      patch -d "$dest" "${opt:--p1}" -s -f --no-backup-if-mismatch <"$dest/debian/patches/$p"
    done <"$dest/debian/patches/series"
  fi
  # Patched configure.ac/Makefile.am must not make make(1) rerun autotools.
  find "$dest" \( -name configure.ac -o -name configure.in -o -name Makefile.am -o -name '*.m4' \) \
    ! -name aclocal.m4 -exec touch -d 2000-01-01 {} +
  find "$dest" \( -name aclocal.m4 -o -name configure -o -name Makefile.in -o -name config.h.in \) \
    -exec touch -d 2000-01-02 {} +
}

# ---------------------------------------------------------------- building
# Only the libraries the trees link are built (no tools, tests, examples or
# docs). Independent dependencies build side by side ($parallel at a time,
# default 2: one's single-threaded configure overlaps the other's compiling),
# each into its own folder and log ($logs/<name>.log), installing into the
# shared stage; the graph below says what must be installed first.
stage_root=$(mktemp -d "$root/.deps-$key.XXXXXX")
stage=$stage_root/prefix
bld=$stage_root/build
logs=$root/deps-$key.logs
rm -rf "$logs"
mkdir -p "$stage/include" "$stage/lib" "$bld" "$logs"
jobs=$(nproc)
parallel=${RZ_DEPS_PARALLEL:-2}

export CC=$TRIPLE-gcc-posix CXX=$TRIPLE-g++-posix
export AR=$TRIPLE-gcc-ar-posix RANLIB=$TRIPLE-gcc-ranlib-posix
# No stack protector and no fortify: either pulls libssp into every link.
nohard="-fno-stack-protector -U_FORTIFY_SOURCE"
export CFLAGS="-O2 $nohard" CXXFLAGS="-O2 $nohard"
export CPPFLAGS="-I$stage/include" LDFLAGS="-L$stage/lib"
export PKG_CONFIG_LIBDIR=$stage/lib/pkgconfig PKG_CONFIG_PATH=""

cat >"$bld/toolchain.cmake" <<EOF
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(CMAKE_C_COMPILER $CC)
set(CMAKE_CXX_COMPILER $CXX)
set(CMAKE_RC_COMPILER $TRIPLE-windres)
set(CMAKE_AR /usr/bin/$AR CACHE FILEPATH "")
set(CMAKE_RANLIB /usr/bin/$RANLIB CACHE FILEPATH "")
set(CMAKE_FIND_ROOT_PATH $stage /usr/$TRIPLE)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
EOF
# Ninja: the configure checks (one small project each) and the builds run
# faster than with make. BUILD_TESTING off: libogg builds its tests otherwise.
CMAKE_COMMON=(-G Ninja -Wno-dev
  -DCMAKE_TOOLCHAIN_FILE="$bld/toolchain.cmake"
  -DCMAKE_BUILD_TYPE=Release
  -DCMAKE_C_FLAGS="$nohard" -DCMAKE_CXX_FLAGS="$nohard"
  -DCMAKE_C_FLAGS_RELEASE="-O2 -DNDEBUG" -DCMAKE_CXX_FLAGS_RELEASE="-O2 -DNDEBUG"
  -DCMAKE_INSTALL_PREFIX="$stage" -DCMAKE_PREFIX_PATH="$stage" -DCMAKE_INSTALL_LIBDIR=lib
  -DCMAKE_INSTALL_MESSAGE=NEVER -DBUILD_SHARED_LIBS=OFF -DBUILD_TESTING=OFF
  -DZLIB_INCLUDE_DIR="$stage/include" -DZLIB_LIBRARY="$stage/lib/libz.a"
  -DJPEG_INCLUDE_DIR="$stage/include" -DJPEG_LIBRARY="$stage/lib/libjpeg.a")
AUTOCONF_COMMON=(--host="$TRIPLE" --prefix="$stage" --disable-shared --enable-static
  --disable-dependency-tracking)

cmake_build() { # srcdir builddir [cmake args...] ; builds and installs
  local src=$1 b=$2; shift 2
  cmake -S "$src" -B "$b" "${CMAKE_COMMON[@]}" "$@"
  cmake --build "$b" -j "$jobs"
  cmake --install "$b"
}

# Recipes: build_<name> (dots and dashes as _) runs in a subshell with errexit,
# its output going to its own log.
build_libjpeg9() {
  local s=$bld/jpeg; unpack libjpeg9 "$s"
  # IJG's own configure-free build (makefile.ansi with the Windows jconfig):
  # seconds instead of the ~40 s that configure and libtool take on 2 cores.
  # jconfig.vc makes boolean an unsigned char, the Windows custom (rpcndr.h);
  # taking INT32 from basetsd.h lets jpeglib.h come before or after windows.h.
  cd "$s"
  cp jconfig.vc jconfig.h
  printf '%s\n' '' '#ifdef _WIN32' '#include <basetsd.h>' '#endif' \
    '#ifdef JPEG_INTERNALS' '#define INLINE __inline__' '#endif' >>jconfig.h
  make -j "$jobs" -f makefile.ansi CC="$CC" CFLAGS="$CFLAGS" AR="$AR rc" AR2="$RANLIB" libjpeg.a
  cp libjpeg.a "$stage/lib/"
  cp jpeglib.h jerror.h jmorecfg.h jconfig.h "$stage/include/"
}

build_pixman() {
  # The software renderer's benchmark peer, never linked into the engine. Built
  # without configure: the library's sources with a fixed x86-64 Windows config.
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

build_libpng1_6() {
  local s=$bld/png; unpack libpng1.6 "$s"
  cmake_build "$s" "$s/_b" -DPNG_SHARED=OFF -DPNG_STATIC=ON -DPNG_TESTS=OFF \
    -DPNG_EXECUTABLES=OFF -Dld-version-script=OFF
}

build_tiff() {
  # libtiff alone: no tools, tests, contrib, docs or C++ wrapper, and no look
  # for the viewer's OpenGL or the docs' Python.
  local s=$bld/tiff; unpack tiff "$s"
  cmake_build "$s" "$s/_b" -Dtiff-tools=OFF -Dtiff-tests=OFF -Dtiff-contrib=OFF \
    -Dtiff-docs=OFF -Dtiff-deprecated=OFF -Dcxx=OFF -Dzlib=ON -Djpeg=ON -Dold-jpeg=ON \
    -Djpeg12=OFF -Dpixarlog=ON -Dlibdeflate=OFF -Djbig=OFF -Dlerc=OFF -Dlzma=OFF \
    -Dzstd=OFF -Dwebp=OFF -Dtiff-opengl=OFF -Dsphinx=OFF -Dld-version-script=OFF \
    -DCMAKE_DISABLE_FIND_PACKAGE_OpenGL=ON -DCMAKE_DISABLE_FIND_PACKAGE_GLUT=ON \
    -DCMAKE_DISABLE_FIND_PACKAGE_Python3=ON
}

build_libogg() {
  local s=$bld/ogg; unpack libogg "$s"
  cmake_build "$s" "$s/_b" -DINSTALL_DOCS=OFF
}

build_libvorbis() {
  local s=$bld/vorbis; unpack libvorbis "$s"
  cmake_build "$s" "$s/_b"
}

build_libtheora() {
  # Only the decoder library and headers (the trimmed tarball breaks the docs).
  local s=$bld/theora; unpack libtheora "$s"
  cd "$s"
  ./configure "${AUTOCONF_COMMON[@]}" --with-ogg="$stage" --disable-examples \
    --disable-oggtest --disable-vorbistest --disable-sdltest --disable-spec --disable-encode
  make -C lib -j "$jobs" libtheoradec.la
  cp lib/.libs/libtheoradec.a "$stage/lib/"
  mkdir -p "$stage/include/theora"
  # theora.h: the older decoding interface the movie decoder uses (its entry
  # points are inside libtheoradec.a).
  cp include/theora/codec.h include/theora/theoradec.h include/theora/theora.h "$stage/include/theora/"
}

build_opus() {
  local s=$bld/opus; unpack opus "$s"
  # The Debian tarball lacks this file; an empty one is what upstream ships.
  touch "$s/opus_buildtype.cmake"
  cmake_build "$s" "$s/_b" -DOPUS_STACK_PROTECTOR=OFF -DOPUS_BUILD_PROGRAMS=OFF
}

build_opusfile() {
  local s=$bld/opusfile; unpack opusfile "$s"
  cd "$s"
  # opus.pc from the CMake build states a wrong version; skip pkg-config.
  DEPS_CFLAGS="-I$stage/include -I$stage/include/opus" DEPS_LIBS="-L$stage/lib -lopus -logg" \
    ./configure "${AUTOCONF_COMMON[@]}" --disable-http --disable-examples --disable-doc
  make -j "$jobs" libopusfile.la
  cp .libs/libopusfile.a "$stage/lib/"
  mkdir -p "$stage/include/opus"
  cp include/opusfile.h "$stage/include/opus/"
}

build_bullet() {
  # The three libraries the physics links; nothing of Bullet3, extras or demos.
  local s=$bld/bullet; unpack bullet "$s"
  cmake -S "$s" -B "$s/_b" "${CMAKE_COMMON[@]}" -DCMAKE_DISABLE_FIND_PACKAGE_OpenGL=ON \
    -DBUILD_BULLET3=OFF -DBUILD_EXTRAS=OFF -DBUILD_BULLET2_DEMOS=OFF -DBUILD_CPU_DEMOS=OFF \
    -DBUILD_OPENGL3_DEMOS=OFF -DBUILD_UNIT_TESTS=OFF -DBUILD_PYBULLET=OFF \
    -DUSE_GRAPHICAL_BENCHMARK=OFF -DINSTALL_LIBS=OFF
  cmake --build "$s/_b" -j "$jobs" --target LinearMath BulletCollision BulletDynamics
  mkdir -p "$stage/include/bullet"
  (cd "$s/src" && cp btBulletCollisionCommon.h btBulletDynamicsCommon.h "$stage/include/bullet/" &&
   find LinearMath BulletCollision BulletDynamics -name '*.h' -exec cp --parents {} "$stage/include/bullet/" \;)
  find "$s/_b" -name 'lib*.a' \( -name 'libLinearMath*' -o -name 'libBulletCollision*' -o -name 'libBulletDynamics*' \) \
    -exec cp {} "$stage/lib/" \;
}

build_googletest() {
  cmake_build /usr/src/googletest "$bld/googletest/_b" -DBUILD_GMOCK=ON -DINSTALL_GTEST=ON \
    -Dgtest_disable_pthreads=OFF
}

build_benchmark() {
  local s=$bld/benchmark; unpack benchmark "$s"
  # Its Win32 test needs winapifamily.h, which nothing includes first; without
  # it the CPU clock is measured by sleeping 1 s at every start.
  cmake_build "$s" "$s/_b" -DCMAKE_CXX_FLAGS="$nohard -include winapifamily.h" \
    -DGIT_VERSION=1.7.1 -DBENCHMARK_ENABLE_TESTING=OFF -DBENCHMARK_ENABLE_GTEST_TESTS=OFF \
    -DBENCHMARK_ENABLE_WERROR=OFF -DBENCHMARK_ENABLE_LTO=OFF -DBENCHMARK_INSTALL_DOCS=OFF -DBENCHMARK_ENABLE_INSTALL=ON
}

# "name: what must be installed before it". Started in this order as slots
# free up, the longest first (measured cold on 2 cores) so that the short ones
# fill in at the end. theora waits for vorbis only so that its configure sees
# the same prefix every time.
RZ_DEPS_GRAPH=(
  "libjpeg9:"
  "tiff: libjpeg9"
  "bullet:"
  "libpng1.6:"
  "benchmark:"
  "opus:"
  "libogg:"
  "libvorbis: libogg"
  "opusfile: libogg opus"
  "libtheora: libogg libvorbis"
  "googletest:"
  "pixman:"
)

start=$SECONDS
say "zlib ${SRC_VERSION[zlib]:-}"
# Debian's mingw zlib; only the static archive, never the import library.
cp /usr/$TRIPLE/lib/libz.a "$stage/lib/"
cp /usr/$TRIPLE/include/zlib.h /usr/$TRIPLE/include/zconf.h "$stage/include/"

say "building $((${#RZ_DEPS_GRAPH[@]})) dependencies, $parallel at a time (logs: $logs)"
declare -A dep_state dep_needs dep_start dep_of_pid
dep_order=()
for entry in "${RZ_DEPS_GRAPH[@]}"; do
  name=${entry%%:*}
  dep_order+=("$name")
  dep_needs[$name]=${entry#*:}
  dep_state[$name]=waiting
done
running=0
failed=()
# Job control: every build gets its own process group (see stop_builds).
set -m
while :; do
  if ((${#failed[@]} == 0)); then
    for name in "${dep_order[@]}"; do
      ((running < parallel)) || break
      [[ ${dep_state[$name]} == waiting ]] || continue
      ready=1
      for need in ${dep_needs[$name]}; do [[ ${dep_state[$need]} == done ]] || ready=0; done
      ((ready)) || continue
      say "$name ${SRC_VERSION[$name]:-}: started"
      ( "build_${name//[.-]/_}" ) >"$logs/$name.log" 2>&1 &
      dep_of_pid[$!]=$name
      dep_state[$name]=running
      dep_start[$name]=$SECONDS
      running=$((running + 1))
    done
  fi
  ((running > 0)) || break
  rc=0
  wait -n -p pid || rc=$?
  name=${dep_of_pid[$pid]:-}
  [[ -n $name ]] || continue
  running=$((running - 1))
  if ((rc == 0)); then
    dep_state[$name]=done
    say "$name: done in $((SECONDS - dep_start[$name])) s"
  else
    dep_state[$name]=failed
    failed+=("$name")
    say "$name: FAILED (exit $rc) after $((SECONDS - dep_start[$name])) s; last lines of $logs/$name.log:"
    tail -n 40 "$logs/$name.log" >&2 || true
    ((running == 0)) || say "stopping the $running other running build(s)"
    stop_builds
    running=0
  fi
done
set +m
if ((${#failed[@]} > 0)); then
  failed_log=$logs
  say "dependencies FAILED: ${failed[*]} (logs in $logs)"
  exit 1
fi
say "all built in $((SECONDS - start)) s"

# ---------------------------------------------------------------- checks
say "checking the archives"
rm -rf "${stage:?}/share" "${stage:?}/bin"
find "$stage/lib" -name '*.la' -delete
find "$stage/lib" -name '*.dll.a' -delete
bad=$( for a in "$stage"/lib/*.a; do
         $TRIPLE-nm -u "$a" 2>/dev/null | grep -E ' (__stack_chk_(fail|guard)|__[a-z]+_chk)$' |
           sed "s|^|$(basename "$a"): |"
       done | sort -u || true)
if [[ -n $bad ]]; then
  say "hardened symbols left (they need libssp):"; echo "$bad" >&2; exit 1
fi
{ for n in "${!SRC_VERSION[@]}"; do echo "$n ${SRC_VERSION[$n]}"; done | sort
  echo "googletest $(dpkg-query -W -f='${Version}' googletest) (installed package)"
  echo "zlib $(dpkg-query -W -f='${Version}' libz-mingw-w64-dev) (libz-mingw-w64-dev)"
} >"$stage/VERSIONS"

# Paths baked into pkg-config/CMake files must name the final prefix.
{ grep -rlI --null "$stage" "$stage" || true; } | xargs -0 -r sed -i "s|$stage|$prefix|g"
touch "$stage/.complete"
rm -rf "$prefix"
mv "$stage" "$prefix"
say "done in $((SECONDS - start)) s: $prefix"
echo "$prefix"
