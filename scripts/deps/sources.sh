# Source-package fetching shared by the cross-built prefixes: the private apt
# state (an index of Debian's source packages of its own), pinned fetching
# checked against the signed index, unpacking with Debian's patch series, and
# the cross-compiling environment. Sourced by scripts/deps/build-deps.sh (the
# engine's dependencies) and scripts/bench/build-bench-deps.sh (libraries only
# benchmarks link); the caller sets root (the cache folder), log (the fetching
# log) and say().

TRIPLE=x86_64-w64-mingw32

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
apt_update() {
  say "updating the private source index"
  apt-get "${APT[@]}" update >>"$log" 2>&1
}
# Takes the apt state's lock (fd 8; builds of other keys share the index and
# the downloads) and makes sure its index exists. sources_close lets it go.
sources_open() {
  local main_uri sec_uri sources
  main_uri=$(mirror_for bookworm bookworm-updates) || {
    say "no Debian bookworm entry found in /etc/apt/sources.list{,.d}"; return 1; }
  sec_uri=$(mirror_for bookworm-security || true)
  apt_dir=$root/apt
  mkdir -p "$apt_dir/empty" "$apt_dir/sources.list.d" "$apt_dir/lists/partial" "$apt_dir/cache/archives/partial"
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
  if [[ $sources != "$(cat "$apt_dir/sources.list.d/deps.sources" 2>/dev/null)" ]] ||
     ! compgen -G "$apt_dir/lists/*_Sources*" >/dev/null; then
    printf '%s\n' "$sources" >"$apt_dir/sources.list.d/deps.sources"
    apt_update
  fi
}
sources_close() { flock -u 8; }

# ---------------------------------------------------------------- fetching
# Files are checked against the SHA256 sums of the signed index. The .dsc is
# not needed (and has been seen missing): the tarballs are unpacked and
# debian/patches/series applied directly.
dl=$root/sources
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
fetch_entries() { # "name upstream suites..."...
  local entry name upstream suites
  for entry; do
    read -r name upstream suites <<<"$entry"
    # shellcheck disable=SC2086
    fetch_pinned "$name" "$upstream" $suites || return 1
  done
}
# Fetches every entry given; when one is not found (a revision gone from the
# mirror), the index is brought up to date and the fetch tried once more.
sources_fetch() { # "name upstream suites..."...
  mkdir -p "$dl"
  say "fetching sources into $dl"
  fetch_entries "$@" && return 0
  apt_update
  fetch_entries "$@"
}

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

# ------------------------------------------------------ cross environment
# Exports the cross compilers and flags and writes the CMake toolchain file
# into $2 for builds installing into the stage $1; sets CMAKE_COMMON and
# AUTOCONF_COMMON (the arguments every recipe shares). cmake_build runs
# $jobs compilers.
cross_env() { # stage bld
  local stage=$1 bld=$2
  export CC=$TRIPLE-gcc-posix CXX=$TRIPLE-g++-posix
  export AR=$TRIPLE-gcc-ar-posix RANLIB=$TRIPLE-gcc-ranlib-posix
  # No stack protector and no fortify: either pulls libssp into every link.
  nohard="-fno-stack-protector -U_FORTIFY_SOURCE"
  export CFLAGS="-O2 $nohard" CXXFLAGS="-O2 $nohard"
  export CPPFLAGS="-I$stage/include" LDFLAGS="-L$stage/lib"
  export PKG_CONFIG_LIBDIR=$stage/lib/pkgconfig PKG_CONFIG_PATH=""
  cat >"$bld/toolchain.cmake" <<EOT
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
EOT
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
}

cmake_build() { # srcdir builddir [cmake args...] ; builds and installs
  local src=$1 b=$2; shift 2
  cmake -S "$src" -B "$b" "${CMAKE_COMMON[@]}" "$@"
  cmake --build "$b" -j "$jobs"
  cmake --install "$b"
}

# Paths baked into pkg-config and CMake files must name the final prefix;
# then the stage becomes it.
stage_finish() { # stage prefix
  local stage=$1 prefix=$2
  { grep -rlI --null "$stage" "$stage" || true; } | xargs -0 -r sed -i "s|$stage|$prefix|g"
  touch "$stage/.complete"
  rm -rf "$prefix"
  mv "$stage" "$prefix"
}
