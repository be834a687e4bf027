#!/usr/bin/env bash
# Finds the Qt host tools (moc, rcc, uic) that the Windows cross build runs, and prints
# "QT_HOST_PATH QT_HOST_PATH_CMAKE_DIR" for it. They must be of the kits' own version, 6.4.2: the
# code a tool writes is made for the Qt of its version (a newer moc's includes qtmochelpers.h,
# which Qt 6.4.2 has not).
#   - The system's Qt in /usr, when it is 6.4.2 (Debian 12).
#   - Otherwise tools built from the kits' own source, Debian 12's qt6-base source package with
#     Debian's patches, on first use (20 minutes of processor time), and kept for later runs in
#     $XDG_CACHE_HOME/varlo-console (~/.cache/varlo-console), one folder per system release.
#     The source comes from the Debian archive that the machine installs from, through a package
#     list of its own: the machine's apt configuration is left as it is.
#
#   read -r host_path host_cmake_dir < <(bash scripts/windows/qt-host-tools.sh)
set -euo pipefail
readonly version=6.4.2 debian_version=6.4.2+dfsg-10

multiarch=$(gcc -print-multiarch 2>/dev/null || echo x86_64-linux-gnu)
if [ "$(dpkg-query -W -f='${Version}' qt6-base-dev-tools 2>/dev/null)" = "$debian_version" ]; then
  echo "/usr /usr/lib/$multiarch/cmake"
  exit 0
fi

# Built with this release's compiler and libraries, so kept apart from another release's build.
release=$(. /etc/os-release && echo "${ID}${VERSION_ID:-}")
cache=${XDG_CACHE_HOME:-$HOME/.cache}/varlo-console
tools=$cache/qt$version-host-tools-$release
if [ -f "$tools/done" ]; then
  echo "Qt host tools: $tools" >&2
  echo "$tools $tools/lib/cmake"
  exit 0
fi

here=$(cd "$(dirname "$0")" && pwd)
source "$here/../deps.sh"
# perl runs Qt's header generator; xz-utils unpacks the source.
varlo_install_packages cmake ninja-build g++ perl xz-utils patch >&2

echo "Qt host tools: building Qt $version's moc, rcc and uic from Debian's qt6-base" \
  "$debian_version source (20 minutes of processor time; kept in $tools)" >&2
work=$(mktemp -d "${TMPDIR:-/tmp}/varlo-qt-host-tools.XXXXXX")
trap 'rm -rf "$work"' EXIT

mirror=$(varlo_debian_mirror)
mkdir -p "$work/lists/partial" "$work/cache/archives/partial" "$work/source"
echo "deb-src [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] $mirror bookworm main" \
  >"$work/sources.list"
apt_options=(-o "Dir::Etc::SourceList=$work/sources.list" -o Dir::Etc::SourceParts=/nonexistent
  -o "Dir::State::Lists=$work/lists" -o "Dir::Cache=$work/cache" -o Debug::NoLocking=1
  -o APT::Sandbox::User=root)
apt-get "${apt_options[@]}" update -qq >&2
# Downloaded and checked against the archive's signed list; unpacked and patched below.
(cd "$work/source" && apt-get "${apt_options[@]}" source --download-only -qq \
  "qt6-base=$debian_version" >&2)

src=$work/qtbase-everywhere-src-$version
tar -C "$work" -xJf "$work/source/qt6-base_$version+dfsg.orig.tar.xz"
tar -C "$work/source" -xJf "$work/source/qt6-base_$debian_version.debian.tar.xz"
grep -vE '^\s*(#|$)' "$work/source/debian/patches/series" | while read -r patch; do
  patch -d "$src" -p1 --no-backup-if-mismatch -s <"$work/source/debian/patches/$patch"
done

# Only what the tools need: QtCore and the tools themselves. GCC 13 and later no longer bring
# <cstdint> with other standard headers, and Qt 6.4.2 relied on that.
nice -n 10 cmake -S "$src" -B "$work/build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_INSTALL_PREFIX="$tools" -DCMAKE_CXX_FLAGS="-include cstdint" \
  -DQT_BUILD_EXAMPLES=OFF -DQT_BUILD_TESTS=OFF -DQT_BUILD_BENCHMARKS=OFF \
  -DFEATURE_gui=OFF -DFEATURE_widgets=OFF -DFEATURE_network=OFF -DFEATURE_sql=OFF \
  -DFEATURE_xml=OFF -DFEATURE_dbus=OFF -DFEATURE_testlib=OFF -DFEATURE_concurrent=OFF \
  -DFEATURE_printsupport=OFF -DFEATURE_icu=OFF -DFEATURE_glib=OFF -DFEATURE_zstd=OFF \
  -DFEATURE_pkg_config=OFF -DFEATURE_system_zlib=OFF -DFEATURE_system_pcre2=OFF \
  -DFEATURE_system_doubleconversion=OFF -DFEATURE_androiddeployqt=OFF \
  >"$work/configure.log" 2>&1 || { tail -40 "$work/configure.log" >&2; exit 1; }
# A build cut short leaves no "done", so it is never taken for the tools.
rm -rf "$tools"
nice -n 10 ninja -C "$work/build" -j2 install >"$work/build.log" 2>&1 ||
  { tail -40 "$work/build.log" >&2; exit 1; }
touch "$tools/done"
echo "Qt host tools: built, kept in $tools" >&2
echo "$tools $tools/lib/cmake"
