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
)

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

# ------------------------------------------------------- fetching sources
. "$here/sources.sh"
sources_open
sources_fetch "${RZ_DEPS_SOURCES[@]}"
sources_close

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

cross_env "$stage" "$bld"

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

# "name: what must be installed before it". Started in this order as slots
# free up, the longest first (measured cold on 2 cores) so that the short ones
# fill in at the end. theora waits for vorbis only so that its configure sees
# the same prefix every time.
RZ_DEPS_GRAPH=(
  "libjpeg9:"
  "tiff: libjpeg9"
  "bullet:"
  "libpng1.6:"
  "opus:"
  "libogg:"
  "libvorbis: libogg"
  "opusfile: libogg opus"
  "libtheora: libogg libvorbis"
  "googletest:"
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
stage_finish "$stage" "$prefix"
say "done in $((SECONDS - start)) s: $prefix"
echo "$prefix"
