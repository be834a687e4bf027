#!/usr/bin/env bash
# Runs a command in a private mount namespace whose /dev holds no serial device of the machine:
# Wine maps every /dev/ttyS*, ttyUSB* and ttyACM* it finds as COM1, COM2, ... at each session
# start, and on this kind of machine /dev/ttyS0 is the machine's console. Inside, /dev is a fresh
# tmpfs with the few nodes programs need (null, zero, full, random, urandom, tty, ptmx, pts, shm),
# so the only COM ports a Wine session started here has are those its port map names.
#
#   bash scripts/windows/no-serial-devices.sh COMMAND [ARG...]
#
# Needs root (or unprivileged user namespaces); exits 77 when no namespace can be made.
set -euo pipefail

if [ "${VARLO_IN_PRIVATE_DEV:-}" != 1 ]; then
  namespace=(unshare --mount --propagation private)
  [ "$(id -u)" -ne 0 ] && namespace=(unshare --map-root-user --mount --propagation private)
  if ! "${namespace[@]}" true 2>/dev/null; then
    echo "no private mount namespace can be made here (unshare needs root or user namespaces)" >&2
    exit 77
  fi
  VARLO_IN_PRIVATE_DEV=1 exec "${namespace[@]}" bash "$0" "$@"
fi

host=$(mktemp -d "${TMPDIR:-/tmp}/varlo-host-dev.XXXXXX")
mount --rbind /dev "$host"
mount -t tmpfs -o mode=755,nosuid varlo-dev /dev
for node in null zero full random urandom tty; do
  touch "/dev/$node"
  mount --bind "$host/$node" "/dev/$node"
done
for folder in pts shm; do
  mkdir "/dev/$folder"
  mount --rbind "$host/$folder" "/dev/$folder"
done
# New pseudo-terminals come from the machine's devpts, as outside, so a program outside can hold
# the other end; a bound copy of the /dev/ptmx node would look for its devpts beside the host's
# /dev, which is not mounted here.
ln -s pts/ptmx /dev/ptmx
ln -s /proc/self/fd /dev/fd
ln -s /proc/self/fd/0 /dev/stdin
ln -s /proc/self/fd/1 /dev/stdout
ln -s /proc/self/fd/2 /dev/stderr
umount -l "$host"
rmdir "$host"

for device in /dev/ttyS* /dev/ttyUSB* /dev/ttyACM*; do
  [ -e "$device" ] && { echo "$device is still there" >&2; exit 1; }
done
exec "$@"
