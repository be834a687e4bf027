#!/usr/bin/env bash
# Finds the Qt 6.4.2 kit for MinGW-w64 that the Windows console links, for 64-bit Windows (x86_64,
# the default) or 32-bit Windows (i686), unpacks it into the given folder (outside the source
# tree) and prints the kit's folder.
#
#   kit=$(bash scripts/windows/qt-kit.sh UNPACK_FOLDER [x86_64|i686])
#
# The kit comes, in this order, from:
#   1. a kit tarball named by the caller: $VARLO_QT_KIT (x86_64), $VARLO_QT_KIT_I686 (i686);
#   2. ../shared/windows/ beside the source tree, when its tarball's SHA-256 is the one below;
#   3. the cache, $XDG_CACHE_HOME/varlo-console (~/.cache/varlo-console), where a kit built
#      on this machine is kept;
#   4. a build from Debian's qt6-base source package (scripts/windows/build-qt-kit.sh, about
#      35 minutes on 2 cores for each), whose tarball then goes into the cache.
# Unpacking takes a few seconds and is skipped when the folder already holds this tarball.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
tree=$(cd "$here/../.." && pwd)
unpack=$(mkdir -p "${1:?usage: qt-kit.sh UNPACK_FOLDER [x86_64|i686]}" && cd "$1" && pwd)
arch=${2:-x86_64}

# The kits this project is built and tested with (their SHA256SUMS says the same).
case $arch in
  x86_64)
    shared_sha256=79c0165a617e34b343524b17c8b96d85bd59eb3f28441642ed07bb94e0cf6857
    named=${VARLO_QT_KIT:-}
    ;;
  i686)
    shared_sha256=de7934bb653adc82d6907202a9e571e4427baab84e8526397541d3bd4a36b116
    named=${VARLO_QT_KIT_I686:-}
    ;;
  *)
    echo "qt-kit.sh: no kit for $arch (x86_64 or i686)" >&2
    exit 2
    ;;
esac
name=qt6.4.2-mingw-$arch
tarball_name=$name-kit.tar.xz
shared=$tree/../shared/windows/$tarball_name
cache=${XDG_CACHE_HOME:-$HOME/.cache}/varlo-console

sha256() { sha256sum "$1" | cut -d' ' -f1; }

tarball=
if [ -n "$named" ]; then
  tarball=$named
  echo "Qt kit: $tarball (named by the caller)" >&2
elif [ -f "$shared" ]; then
  if [ "$(sha256 "$shared")" = "$shared_sha256" ]; then
    tarball=$shared
    echo "Qt kit: $tarball (checksum verified)" >&2
  else
    echo "Qt kit: $shared does not have the expected SHA-256; not used" >&2
  fi
fi
if [ -z "$tarball" ] && [ -f "$cache/$tarball_name" ]; then
  tarball=$cache/$tarball_name
  echo "Qt kit: $tarball (built on this machine before)" >&2
fi
if [ -z "$tarball" ]; then
  echo "Qt kit: none found; building it from Debian's qt6-base source package (about 35 minutes" \
    "on 2 cores; it is kept in $cache for the next run)" >&2
  work=$(mktemp -d "${TMPDIR:-/tmp}/varlo-qt-kit.XXXXXX")
  bash "$here/build-qt-kit.sh" "$work" "$arch" >&2
  mkdir -p "$cache"
  mv "$work/$tarball_name" "$cache/$tarball_name.part"
  mv "$cache/$tarball_name.part" "$cache/$tarball_name"
  rm -rf "$work"
  tarball=$cache/$tarball_name
  echo "Qt kit: built, kept as $tarball" >&2
fi

# The unpacked copy remembers which tarball it came from.
stamp=$unpack/$name.sha256
wanted=$(sha256 "$tarball")
if [ ! -f "$stamp" ] || [ "$(cat "$stamp")" != "$wanted" ] || [ ! -d "$unpack/$name" ]; then
  rm -rf "${unpack:?}/$name" "$stamp"
  # Unpacked beside its place and then moved there, so a cut-short unpack is never taken for a kit.
  partial=$(mktemp -d "$unpack/unpacking.XXXXXX")
  tar -C "$partial" -xJf "$tarball"
  mv "$partial/$name" "$unpack/$name"
  rmdir "$partial"
  echo "$wanted" >"$stamp"
fi
echo "$unpack/$name"
