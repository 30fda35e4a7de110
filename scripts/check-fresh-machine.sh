#!/bin/bash
# Checks that the README's two commands work on a fresh Debian 12 machine: builds
# a minimal root (debootstrap, minbase variant) in a temporary folder, copies a
# clean clone of HEAD into it, and runs there, as root and with empty caches,
# `scripts/run-tests.sh` and then `scripts/run-game.sh --frames N`. Prints the wall
# time of each phase and exits non-zero on any failure.
#
#   scripts/check-fresh-machine.sh [--cpus LIST] [--rev REV] [--frames N] [--log FILE]
#
#   --cpus LIST   run pinned to these CPUs (taskset list, e.g. 0,1 for the 2-core
#                 CI budget); default: all. Jobs follow the CPU count.
#   --rev REV     commit to check (default HEAD of this repository).
#   --frames N    frames for the run command (default 120).
#   --log FILE    full output (default /var/tmp/rz-fresh-<time>.log); it is kept.
#
# Run by hand, as root, before closing an issue that touches set-up; not by CI.
# The root gets the machine's own apt sources and apt configuration, so it
# reaches the package archive as the machine does, and nothing else beyond it.
# Everything runs in a private mount and PID namespace: the mounts (/proc, /sys,
# /dev, /dev/pts, a tmpfs /dev/shm and /tmp) and every process started inside
# (Xvfb, wineserver, Wine's services) end with it, also when interrupted; the
# folder is then removed.
set -euo pipefail

repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cpus=""
rev=HEAD
frames=120
log=/var/tmp/rz-fresh-$(date +%Y%m%d-%H%M%S).log
while (($#)); do
  case $1 in
    --cpus) cpus=$2; shift 2 ;;
    --rev) rev=$2; shift 2 ;;
    --frames) frames=$2; shift 2 ;;
    --log) log=$2; shift 2 ;;
    *) echo "usage: $0 [--cpus LIST] [--rev REV] [--frames N] [--log FILE]" >&2; exit 2 ;;
  esac
done
[[ $(id -u) -eq 0 ]] || { echo "check-fresh-machine: run as root (debootstrap, mount, chroot)" >&2; exit 2; }
sha=$(git -C "$repo" rev-parse --verify "$rev^{commit}")

# The tool this check itself needs (not a build or test dependency).
if ! command -v debootstrap >/dev/null; then
  echo "check-fresh-machine: installing debootstrap"
  apt-get update -q >/dev/null
  DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends debootstrap >/dev/null
fi

# The machine's Debian mirror: the first URI of its apt sources serving bookworm.
mirror=$(
  { for f in /etc/apt/sources.list.d/*.sources; do
      [[ -f $f ]] || continue
      awk '/^URIs:/{u=$2} /^Suites:/{if ($0 ~ /[ \t]bookworm([ \t]|$)/ && u != "") {print u; exit}} /^$/{u=""}' "$f"
    done
    if [[ -f /etc/apt/sources.list ]]; then
      awk '$1=="deb" && $3=="bookworm" {print $2; exit}' /etc/apt/sources.list
    fi
  } | head -n 1)
[[ -n $mirror ]] || { echo "check-fresh-machine: no bookworm entry in the machine's apt sources" >&2; exit 1; }

work=$(mktemp -d "${RZ_FRESH_DIR:-/var/tmp}/rz-fresh.XXXXXX")
root=$work/root
child=""
# Long steps run in the background, in a process group of their own, so that
# an interrupt is handled at once and ends all of the step.
run_child() {
  setsid "$@" &
  child=$!
  local rc=0
  wait "$child" || rc=$?
  child=""
  return "$rc"
}
cleanup() {
  local rc=$?
  trap - EXIT INT TERM
  if [[ -n $child ]] && kill -0 "$child" 2>/dev/null; then
    kill -TERM -- "-$child" 2>/dev/null || true
    wait "$child" 2>/dev/null || true
  fi
  # The mounts lived in the private namespace only; never remove a tree that
  # still has something mounted in it.
  if grep -q " $work/" /proc/self/mountinfo; then
    echo "check-fresh-machine: mounts left under $work; not removing it" >&2
    rc=1
  else
    rm -rf --one-file-system "$work"
  fi
  exit "$rc"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

exec > >(tee "$log") 2>&1
echo "check-fresh-machine: $sha on ${cpus:-all} CPUs, mirror $mirror, root $root, log $log"
start=$(date +%s)
phases=()
phase() { phases+=("$(printf '%-28s %6s s' "$1" "$2")"); }

t=$(date +%s)
if ! run_child debootstrap --variant=minbase bookworm "$root" "$mirror" >"$work/debootstrap.log" 2>&1; then
  tail -n 30 "$work/debootstrap.log"
  echo "check-fresh-machine: debootstrap failed" >&2
  exit 1
fi
phase "minimal root (debootstrap)" $(($(date +%s) - t))

# The machine's apt sources and configuration, its resolver; a clean clone.
rm -f "$root/etc/apt/sources.list"
for f in /etc/apt/sources.list /etc/apt/sources.list.d/* /etc/apt/apt.conf.d/*; do
  [[ -f $f ]] && cp "$f" "$root$f"
done
cp /etc/resolv.conf "$root/etc/resolv.conf"
# The clone, in the root user's home inside the minimal root (a path of the
# root this script makes, not of this machine); seen from here it is $clone.
inside=/root/trelvo2
clone=$root$inside
git clone -q --no-checkout --no-hardlinks "$repo" "$clone"
git -C "$clone" checkout -q --detach "$sha"

cat >"$work/inner.sh" <<'EOF'
#!/bin/bash
# PID 1 of a private PID and mount namespace: mounts, runs both commands, and
# ends (taking every process it started with it).
set -uo pipefail
root=$1 frames=$2 inside=$3
mount -t proc proc "$root/proc"
mount -t sysfs sysfs "$root/sys"
mount --bind /dev "$root/dev"
mount --bind /dev/pts "$root/dev/pts"
mount -t tmpfs -o mode=1777 tmpfs "$root/dev/shm"
mount -t tmpfs -o mode=1777 tmpfs "$root/tmp"
in_root() {
  chroot "$root" /usr/bin/env -i HOME=/root LANG=C.UTF-8 TERM=dumb \
    PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
    /bin/bash -c "cd $inside && $1"
}
status=0
t=$(date +%s)
in_root scripts/run-tests.sh || status=1
echo "check-fresh-machine: test command $(($(date +%s) - t)) s, exit $status"
t=$(date +%s)
game=0
in_root "scripts/run-game.sh --frames $frames" || game=1
echo "check-fresh-machine: run command $(($(date +%s) - t)) s, exit $game"
exit $((status | game))
EOF

pin=()
[[ -n $cpus ]] && pin=(taskset -c "$cpus")
status=0
run_child "${pin[@]}" unshare --mount --propagation private --pid --fork --kill-child \
  bash "$work/inner.sh" "$root" "$frames" "$inside" || status=$?

# Phase lines the scripts print ("<script>: <phase> <n> s").
while read -r line; do
  name=${line%% [0-9]* s}
  phase "${name#*: }" "$(grep -o '[0-9]* s$' <<<"$line" | cut -d' ' -f1)"
done < <(grep -aE '^(setup|build|run-tests|check-fresh-machine): [a-zA-Z ]+ [0-9]+ s(,.*)?$' "$log" |
         sed -E 's/, exit [0-9]+$//')
phase "total" $(($(date +%s) - start))
echo
echo "check-fresh-machine: phases (wall time, ${cpus:-all} CPUs)"
printf '  %s\n' "${phases[@]}"
# Where the time inside the phases went: the builds per target, the tests one by one.
echo "check-fresh-machine: build steps per target (CPU time)"
"$repo/scripts/build-times.py" "$clone/build/win" "$clone/build/host" || true
echo "check-fresh-machine: slowest tests"
grep -aE '^ *[0-9]+/[0-9]+ Test +#[0-9]+: ' "$log" |
  sed -E 's/^.*Test +#[0-9]+: ([^ ]+) .* ([0-9.]+) sec$/\2 \1/' | sort -rn | head -n 15 |
  awk '{ printf "  %8.1f  %s\n", $1, $2 }'
echo "check-fresh-machine: $([[ $status -eq 0 ]] && echo passed || echo FAILED) (log: $log)"
exit "$status"
