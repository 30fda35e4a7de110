#!/usr/bin/env bash
# The sprite scene (tests/graphics/SpriteScene.h) drawn by the engine and by
# the peer library in turns, in one Wine session on one display: medians of
# the rounds and the engine's figures over the peer's.
#
#   scripts/bench/sprite-peer.sh [--software [--bits32]] [--rounds N] [--frames N] [--base BASE] [BUILD]
#
# BUILD is a built Windows tree (default build/win); BASE, another one (say
# main's beside a branch's), runs by turns with the two and gets a table of
# its own against the peer. The peer library is cross-built on first use
# (scripts/bench/build-bench-deps.sh peer-sdl2) and the peer program compiled
# into BUILD/peer. Each round runs every scene (unscaled,
# rotated) and mode (full frames; "cpu": nothing filled) once per program,
# the program that goes first changing from round to round. --software runs
# both libraries' software renderers (full frames only); --bits32 gives ours a
# 32-bit screen, the depth the peer's software renderer always draws in.
# Figures: frame_ms wall time per frame, cpu_ms process time per frame,
# submit_ms the draw calls until the batch is flushed, present_ms the present
# with the message pump after it. Ratios are ours over the peer's (below 1:
# ours is faster), submission the peer's over ours (how many times cheaper
# ours is).
set -euo pipefail

repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
rounds=3 frames=100 software=0 bits32=0 build=$repo/build/win base=
while (($#)); do
  case $1 in
    --software) software=1 ;;
    --bits32) bits32=1 ;;
    --rounds) rounds=$2; shift ;;
    --frames) frames=$2; shift ;;
    --base) base=$(cd "$2" && pwd)/bin/sprite_scene_benchmark.exe; shift ;;
    -h|--help) sed -n '2,21p' "$0"; exit 0 ;;
    *) build=$(cd "$1" && pwd) ;;
  esac
  shift
done
ours=$build/bin/sprite_scene_benchmark.exe
for exe in "$ours" ${base:+"$base"}; do
  [[ -f $exe ]] || { echo "$exe is missing: build the benchmarks (scripts/build.sh --benchmarks)" >&2; exit 1; }
done

prefix=$("$repo/scripts/bench/build-bench-deps.sh" peer-sdl2 | tail -n 1)
peer=$build/peer/sprite_scene_peer.exe
source=$repo/tests/peers/sdl2/sprite_scene_peer.cpp
header=$repo/tests/graphics/SpriteScene.h
if [[ ! -f $peer || $source -nt $peer || $header -nt $peer || $prefix/.complete -nt $peer ]]; then
  mkdir -p "$build/peer"
  # The peer's own static link line, from its pkg-config file.
  libs=$(PKG_CONFIG_LIBDIR=$prefix/lib/pkgconfig PKG_CONFIG_SYSROOT_DIR= \
         pkg-config --static --libs sdl2 | sed "s|-lSDL2main||g; s|-mwindows||g")
  # shellcheck disable=SC2086
  x86_64-w64-mingw32-g++-posix -O2 -std=c++17 -I"$prefix/include/SDL2" -I"$repo/tests/graphics" \
    "$source" -o "$peer" -static $libs
fi

# The peer's Direct3D 11 renderer sets the rotation of a flip-model swap
# chain, which Wine does not implement, and then fails; on the Windows
# version before the flip model it makes a discard swap chain, as ours does.
"$repo/scripts/wine/run" reg.exe add 'HKCU\Software\Wine\AppDefaults\sprite_scene_peer.exe' \
  /v Version /t REG_SZ /d win7 /f >/dev/null

program_name() { case $1 in ours) echo "$ours" ;; base) echo "$base" ;; *) echo "$peer" ;; esac; }
programs=(ours ${base:+base} peer)
modes=(full cpu)
((software)) && modes=(full)
extra=()
((software)) && extra=(software)
((bits32)) && extra+=(bits32)
results=$(mktemp)
trap 'rm -f "$results"' EXIT
echo "load before: $(uptime)"
for ((round = 1; round <= rounds; ++round)); do
  first=$(((round - 1) % ${#programs[@]}))
  order=("${programs[@]:first}" "${programs[@]:0:first}")
  for scene in unscaled rotated; do
    for mode in "${modes[@]}"; do
      args=("$scene" "$frames" "${extra[@]}")
      [[ $mode == cpu ]] && args+=(cpu)
      for who in "${order[@]}"; do
        line=$("$repo/scripts/wine/run" "$(program_name "$who")" "${args[@]}" 2>/dev/null | grep ' frame_ms ' || true)
        [[ -n $line ]] || { echo "round $round: $who $scene $mode gave no figures" >&2; exit 1; }
        # Both engine builds call themselves "ours".
        [[ $who == base ]] && line=base${line#ours}
        echo "round $round: $line"
        echo "$who $scene $mode ${line#* * * }" >>"$results"
      done
    done
  done
done
echo "load after: $(uptime)"
# Medians per program, scene and mode; then the ratios, one table per engine build.
table() {
  local who=$1
  printf '%-9s %-5s %12s %12s %12s %12s %12s %12s %12s %12s %8s %8s %8s %9s\n' scene mode "$who frame" \
    "peer frame" "$who cpu" "peer cpu" "$who submit" "peer submit" "$who present" "peer present" "frame x" "cpu x" \
    "submit /" "present x"
  awk -v who="$who" '
    function median(list,   n, v, i, j, t) {
      n = split(list, v, " ")
      for (i = 1; i <= n; i++) for (j = i + 1; j <= n; j++) if (v[j] < v[i]) { t = v[i]; v[i] = v[j]; v[j] = t }
      return n % 2 ? v[(n + 1) / 2] : (v[n / 2] + v[n / 2 + 1]) / 2
    }
    { key = $2 " " $3; seen[key] = 1
      for (i = 4; i < NF; i += 2) fig[$1 " " key " " $i] = fig[$1 " " key " " $i] " " $(i + 1) }
    END {
      for (key in seen) {
        f0 = median(fig[who " " key " frame_ms"]); f1 = median(fig["peer " key " frame_ms"])
        c0 = median(fig[who " " key " cpu_ms"]); c1 = median(fig["peer " key " cpu_ms"])
        s0 = median(fig[who " " key " submit_ms"]); s1 = median(fig["peer " key " submit_ms"])
        p0 = median(fig[who " " key " present_ms"]); p1 = median(fig["peer " key " present_ms"])
        split(key, k, " ")
        printf "%-9s %-5s %12.2f %12.2f %12.2f %12.2f %12.3f %12.3f %12.3f %12.3f %8.2f %8.2f %8.2f %9.2f\n", k[1], k[2],
               f0, f1, c0, c1, s0, s1, p0, p1, f0 / f1, c0 / c1, s1 / s0, p0 / p1
      }
    }' "$results" | sort -k1,1r -k2,2r
}
table ours
[[ -z $base ]] || table base
