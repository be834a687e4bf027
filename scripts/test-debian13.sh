#!/usr/bin/env bash
# The README's test command on Debian 13 (trixie), as a new user there runs it: makes a Debian 13
# root with mmdebstrap from the Debian archive this machine installs from, clones the committed
# tree (HEAD) into it, runs `bash scripts/test.sh` there as root, and removes the root again.
# Needs root (mmdebstrap, chroot, mounts) and about 6 GB in $VARLO_DEBIAN13_DIR (/var/tmp).
#
# The root lives in a mount and process namespace of its own: its /proc, /sys, /dev/pts and
# /dev/shm are its own, the machine's serial devices are not in its /dev, and every process
# started in it ends with the run. The Qt kits for MinGW come from ../shared/windows beside this
# tree when they are there (read-only), else they are built inside (scripts/windows/qt-kit.sh).
#   scripts/test-debian13.sh
set -euo pipefail
cd "$(dirname "$0")/.."
tree=$PWD
[ "$(id -u)" -eq 0 ] || { echo "test-debian13.sh makes a Debian root and needs root" >&2; exit 2; }
source scripts/deps.sh
varlo_install_packages mmdebstrap git

started=$SECONDS
mirror=$(varlo_debian_mirror)
work=$(mktemp -d "${VARLO_DEBIAN13_DIR:-/var/tmp}/varlo-debian13.XXXXXX")
root=$work/root
# Every mount below is in the namespace of the run, gone with it once its last process has ended;
# a mount still found after that means a process of it lives on, and the folder stays rather than
# be removed under it.
cleanup() {
  local _
  for _ in $(seq 50); do
    findmnt -rno TARGET | grep -qF "$work/" || break
    sleep 0.2
  done
  if findmnt -rno TARGET | grep -qF "$work/"; then
    echo "Mounts remain under $work: left in place" >&2
  else
    rm -rf --one-file-system "$work"
  fi
}
trap cleanup EXIT
# Without these a stop signal would end the script without its EXIT trap.
trap 'exit 129' HUP
trap 'exit 130' INT
trap 'exit 143' TERM

mmdebstrap --variant=apt --include=ca-certificates,git trixie "$root" "$mirror" \
  >"$work/mmdebstrap.log" 2>&1 || { tail -20 "$work/mmdebstrap.log" >&2; exit 1; }
git clone -q "$tree" "$root/root/varlo-console"
kits=$tree/../shared/windows
[ -d "$kits" ] && mkdir -p "$root/root/shared/windows"
echo "Debian 13 root made and the tree cloned in $((SECONDS - started)) s"

# Inside the namespaces: the root as a mount of its own (as a machine's root is: tests make mounts
# of their own below it), its own file systems, then the test command. The namespace's
# first process is this shell; when it ends, every process left in the namespace ends too, and it
# ends when unshare does (--kill-child), as on Ctrl+C.
inside='
  set -e
  mount --bind "$root" "$root"
  mount -t proc proc "$root/proc"
  mount -t sysfs -o ro sysfs "$root/sys"
  mount -t devpts -o newinstance,ptmxmode=0666 devpts "$root/dev/pts"
  mount -t tmpfs tmpfs "$root/dev/shm"
  if [ -d "$kits" ]; then mount --bind -o ro "$kits" "$root/root/shared/windows"; fi
  exec chroot "$root" /usr/bin/env -i HOME=/root LANG=C.UTF-8 TERM="${TERM:-dumb}" CI="${CI:-}" \
    PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
    bash -c "cd /root/varlo-console && bash scripts/test.sh"
'
result=0
root=$root kits=$kits unshare --kill-child --mount --pid --fork --propagation private \
  bash -c "$inside" || result=$?
echo "Debian 13: the test command ended with $result; the whole run took $((SECONDS - started)) s"
exit "$result"
