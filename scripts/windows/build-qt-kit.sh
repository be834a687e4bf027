#!/usr/bin/env bash
# Builds the Qt 6.4.2 kit for MinGW-w64 (posix threads) that the Windows console links, for 64-bit
# (x86_64, the default) or 32-bit Windows (i686):
# qtbase's Core, Gui, Widgets and Test, the windows, offscreen and minimal platform plugins and
# the windowsvista style, from Debian 12's own qt6-base source package with Debian's patches,
# using host Qt tools (moc, rcc, uic) of the same version (scripts/windows/qt-host-tools.sh).
# About 35 minutes on 2 cores and 1.2 GB of disk. scripts/windows/qt-kit.sh runs it when no prebuilt kit is at hand.
#
#   bash scripts/windows/build-qt-kit.sh WORK_FOLDER [x86_64|i686]
#
# leaves WORK_FOLDER/qt6.4.2-mingw-ARCH-kit.tar.xz, which unpacks to qt6.4.2-mingw-ARCH/.
# Needs root for apt-get (build dependencies, and a deb-src entry for the source package when
# the machine lists binary packages only). JOBS (default: all cores) and NICE (10) tune the
# compile.
set -euo pipefail

HERE=$(cd "$(dirname "$0")" && pwd)
WORK=$(mkdir -p "${1:?usage: build-qt-kit.sh WORK_FOLDER [x86_64|i686]}" && cd "$1" && pwd)
ARCH=${2:-x86_64}
SRCDL=$WORK/source-package
JOBS=${JOBS:-$(nproc)}
NICE=${NICE:-10}
DEBVER=6.4.2+dfsg-10
UPVER=6.4.2
TRIPLE=$ARCH-w64-mingw32
# Debian's package names, and the GCC runtime's exception handling (and so its DLL's name).
case $ARCH in
  x86_64) DEBARCH=x86-64 EH=seh ;;
  i686) DEBARCH=i686 EH=dw2 ;;
  *) echo "build-qt-kit.sh: ARCH is x86_64 or i686" >&2; exit 2 ;;
esac

SRC=$WORK/qtbase-everywhere-src-$UPVER
BUILD=$WORK/build
KIT=$WORK/kit
TOOLCHAIN=$WORK/mingw-w64-$ARCH-posix.cmake
TARBALL=$WORK/qt6.4.2-mingw-$ARCH-kit.tar.xz

log() { printf '\n=== %s: %s\n' "$(date +%T)" "$*"; }

# --------------------------------------------------------------------------
# 0. build dependencies (all from Debian 12), and Debian's source packages
sudo=()
[ "$(id -u)" -ne 0 ] && sudo=(sudo)
if ! apt-get source --print-uris "qt6-base=$DEBVER" >/dev/null 2>&1; then
    log "adding deb-src entries for the machine's Debian archives"
    # A copy of each deb entry of the deb822 lists, as source entries.
    for list in /etc/apt/sources.list.d/*.sources; do
        [ -e "$list" ] || continue
        grep -q '^Types:.*deb-src' "$list" && continue
        sed -n '/^Types:.*\bdeb\b/,/^$/p' "$list" | sed 's/^Types:.*/Types: deb-src/' |
            "${sudo[@]}" tee "/etc/apt/sources.list.d/varlo-src-$(basename "$list")" >/dev/null
    done
    # The one-line format of older machines.
    if [ -f /etc/apt/sources.list ] && ! grep -q '^deb-src' /etc/apt/sources.list; then
        grep '^deb ' /etc/apt/sources.list | sed 's/^deb /deb-src /' |
            "${sudo[@]}" tee /etc/apt/sources.list.d/varlo-src.list >/dev/null
    fi
fi
log "installing build dependencies"
"${sudo[@]}" apt-get update -qq
DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq --no-install-recommends \
    cmake ninja-build xz-utils patch dpkg-dev \
    g++-mingw-w64-$DEBARCH-posix gcc-mingw-w64-$DEBARCH-posix \
    binutils-mingw-w64-$DEBARCH mingw-w64-$DEBARCH-dev >/dev/null
# host Qt tools of exactly the target Qt's version
read -r HOST_PATH HOST_CMAKE_DIR < <(bash "$HERE/qt-host-tools.sh")

# --------------------------------------------------------------------------
# 1. source: Debian's qt6-base source package (orig + debian tarballs)
mkdir -p "$SRCDL" "$WORK"
if [ ! -f "$SRCDL/qt6-base_$UPVER+dfsg.orig.tar.xz" ] || [ ! -f "$SRCDL/qt6-base_$DEBVER.debian.tar.xz" ]; then
    log "fetching source package qt6-base=$DEBVER with apt-get source"
    # needs a deb-src entry for bookworm; --download-only: we unpack/patch ourselves
    (cd "$SRCDL" && apt-get source --download-only "qt6-base=$DEBVER")
fi
if [ ! -d "$SRC" ]; then
    log "unpacking + applying debian/patches/series"
    tar -C "$WORK" -xf "$SRCDL/qt6-base_$UPVER+dfsg.orig.tar.xz"
    rm -rf "$WORK/deb" && mkdir -p "$WORK/deb"
    tar -C "$WORK/deb" -xf "$SRCDL/qt6-base_$DEBVER.debian.tar.xz"
    (cd "$SRC" && grep -v '^\s*#' ../deb/debian/patches/series | grep -v '^\s*$' |
        while read -r p; do patch -p1 --no-backup-if-mismatch -s < "../deb/debian/patches/$p"; done)
    # our patch: the +dfsg tarball has no src/3rdparty/wintab (wintab.h), which
    # the qwindows plugin includes when FEATURE_tabletevent is on. Build the
    # plugin without the legacy Wintab backend (Windows Ink pen input stays).
    (cd "$SRC" && patch -p1 --no-backup-if-mismatch -s <"$HERE/qt-without-wintab.patch")
fi

# --------------------------------------------------------------------------
# 2. CMake toolchain file (MinGW-w64, posix thread model)
cat > "$TOOLCHAIN" <<EOF
# CMake toolchain file: Debian 12 MinGW-w64, $ARCH, posix thread model
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR $ARCH)
set(_mingw_triple $TRIPLE)
set(CMAKE_C_COMPILER   /usr/bin/\${_mingw_triple}-gcc-posix)
set(CMAKE_CXX_COMPILER /usr/bin/\${_mingw_triple}-g++-posix)
set(CMAKE_RC_COMPILER  /usr/bin/\${_mingw_triple}-windres)
set(CMAKE_AR           /usr/bin/\${_mingw_triple}-gcc-ar-posix CACHE FILEPATH "")
set(CMAKE_RANLIB       /usr/bin/\${_mingw_triple}-gcc-ranlib-posix CACHE FILEPATH "")
# search headers/libs/packages only in the MinGW sysroot (+ anything added by the user)
list(APPEND CMAKE_FIND_ROOT_PATH /usr/\${_mingw_triple})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
EOF

# --------------------------------------------------------------------------
# 3. configure (fresh build dir)
log "configuring"
rm -rf "$BUILD"
cfg_start=$(date +%s)
nice -n "$NICE" cmake -S "$SRC" -B "$BUILD" -G Ninja \
  -DCMAKE_TOOLCHAIN_FILE="$TOOLCHAIN" \
  -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_INSTALL_PREFIX="$KIT" \
  -DBUILD_SHARED_LIBS=ON \
  -DQT_HOST_PATH="$HOST_PATH" \
  -DQT_HOST_PATH_CMAKE_DIR="$HOST_CMAKE_DIR" \
  -DQT_BUILD_EXAMPLES=OFF -DQT_BUILD_TESTS=OFF -DQT_BUILD_BENCHMARKS=OFF \
  -DQT_BUILD_TOOLS_WHEN_CROSSCOMPILING=OFF \
  -DFEATURE_pkg_config=OFF \
  -DFEATURE_gui=ON -DFEATURE_widgets=ON -DFEATURE_testlib=ON \
  -DFEATURE_sql=OFF -DFEATURE_network=OFF -DFEATURE_xml=OFF -DFEATURE_dbus=OFF \
  -DFEATURE_printsupport=OFF -DFEATURE_concurrent=OFF \
  -DINPUT_opengl=no -DFEATURE_opengl=OFF -DFEATURE_opengl_dynamic=OFF -DFEATURE_dynamicgl=OFF -DFEATURE_vulkan=OFF \
  -DFEATURE_icu=OFF -DFEATURE_zstd=OFF \
  -DFEATURE_direct2d=ON -DFEATURE_direct2d1_1=OFF \
  -DFEATURE_jpeg=OFF \
  -DFEATURE_androiddeployqt=OFF \
  -DFEATURE_system_zlib=OFF \
  -DFEATURE_pcre2=ON -DFEATURE_system_pcre2=OFF \
  -DFEATURE_png=ON -DFEATURE_system_png=OFF \
  -DFEATURE_freetype=ON -DFEATURE_system_freetype=OFF \
  -DFEATURE_harfbuzz=ON -DFEATURE_system_harfbuzz=OFF \
  -DFEATURE_doubleconversion=ON -DFEATURE_system_doubleconversion=OFF \
  -DFEATURE_style_windowsvista=ON \
  > "$WORK/configure.log" 2>&1 || { tail -50 "$WORK/configure.log"; exit 1; }
log "configure took $(( $(date +%s) - cfg_start )) s"

# --------------------------------------------------------------------------
# 4. build + install
log "building with $JOBS jobs (nice $NICE)"
b_start=$(date +%s)
nice -n "$NICE" ninja -C "$BUILD" -j "$JOBS" > "$WORK/build.log" 2>&1 || { tail -50 "$WORK/build.log"; exit 1; }
log "build took $(( $(date +%s) - b_start )) s"
rm -rf "$KIT"
cmake --install "$BUILD" > "$WORK/install.log"

# --------------------------------------------------------------------------
# 5. make the kit self-contained and relocatable
log "post-install fix-ups"
# 5a. MinGW runtime DLLs needed by every Qt program: the compiler's own
for dll in libstdc++-6.dll libgcc_s_$EH-1.dll libwinpthread-1.dll; do
    cp -v "$("$TRIPLE-g++-posix" -print-file-name="$dll")" "$KIT/bin/"
done
# 5b. ship the toolchain file inside the kit and make Qt's qt.toolchain.cmake
#     chain-load it relative to itself (it records an absolute path)
cp "$TOOLCHAIN" "$KIT/lib/cmake/mingw-w64-$ARCH-posix.cmake"
cat >> "$KIT/lib/cmake/mingw-w64-$ARCH-posix.cmake" <<'EOF'
# kit copy only: let find_package() see this kit although packages are searched
# only under CMAKE_FIND_ROOT_PATH (so -DCMAKE_PREFIX_PATH=<kit> is enough)
get_filename_component(_qt_mingw_kit_root "${CMAKE_CURRENT_LIST_DIR}/../.." ABSOLUTE)
list(APPEND CMAKE_FIND_ROOT_PATH "${_qt_mingw_kit_root}")
EOF
sed -i "s|^set(__qt_initially_configured_toolchain_file \".*\")|set(__qt_initially_configured_toolchain_file \"\${CMAKE_CURRENT_LIST_DIR}/../mingw-w64-$ARCH-posix.cmake\")|" \
    "$KIT/lib/cmake/Qt6/qt.toolchain.cmake"
grep -q "CMAKE_CURRENT_LIST_DIR}/../mingw-w64-$ARCH-posix.cmake" "$KIT/lib/cmake/Qt6/qt.toolchain.cmake"
# 5c. strip
find "$KIT" \( -name '*.dll' -o -name '*.exe' \) -print0 | xargs -0 "$TRIPLE-strip" --strip-unneeded
# 5d. a note for users
cat > "$KIT/README-kit.txt" <<EOF
Qt $UPVER (qtbase subset) for $TRIPLE (posix threads), built $(date -u +%F) from
Debian source package qt6-base $DEBVER with host Qt tools of the same version.
Modules: Core Gui Widgets Test. Plugins: platforms/{qwindows,qminimal,qoffscreen},
styles/qwindowsvistastyle, imageformats/{qico,qgif}.

Needs on the build host: g++-mingw-w64-$DEBARCH-posix, cmake, ninja-build,
Qt $UPVER's moc, rcc and uic (Debian 12's qt6-base-dev-tools, or built from the same source).

Use (kit unpacked anywhere, e.g. /opt/qt6-mingw):
  cmake -S . -B build-win -G Ninja -DCMAKE_BUILD_TYPE=Release \\
        -DCMAKE_TOOLCHAIN_FILE=/opt/qt6-mingw/lib/cmake/Qt6/qt.toolchain.cmake \\
        -DQT_HOST_PATH=<host Qt $UPVER> -DQT_HOST_PATH_CMAKE_DIR=<its lib/cmake>
or with your own toolchain file:
        -DCMAKE_TOOLCHAIN_FILE=/opt/qt6-mingw/lib/cmake/mingw-w64-$ARCH-posix.cmake \\
        -DCMAKE_PREFIX_PATH=/opt/qt6-mingw -DCMAKE_FIND_ROOT_PATH=/opt/qt6-mingw \\
        -DQT_HOST_PATH=<host Qt $UPVER> -DQT_HOST_PATH_CMAKE_DIR=<its lib/cmake>
Run under Wine: WINEPATH='Z:\\opt\\qt6-mingw\\bin' wine build-win/app.exe
(plugins are found relative to Qt6Core.dll: <kit>/plugins). bin/ also holds
libstdc++-6.dll, libgcc_s_$EH-1.dll, libwinpthread-1.dll (the runtime of GCC $("$TRIPLE-g++-posix" -dumpversion)).
EOF

# --------------------------------------------------------------------------
# 6. tarball
log "packing $TARBALL"
tar -C "$WORK" --owner=0 --group=0 --transform "s|^kit|qt6.4.2-mingw-$ARCH|" \
    -cf - kit | xz -9 -T1 > "$TARBALL"
du -sh "$KIT" "$TARBALL"
log "done"
