#!/usr/bin/env bash
# The Windows side: builds the whole console for 64-bit Windows with Debian's MinGW-w64 compilers
# and the Qt 6.4.2 kit for MinGW (scripts/windows/qt-kit.sh), and the serial core and file
# helpers for 32-bit Windows as well; makes the program's folder and its NSIS installer; then,
# under Wine, runs the 64-bit tests, the console end to end against varlo-sim, and the installer
# (scripts/windows/wine-tests.sh). Every Wine session runs where the machine's serial devices are
# hidden (scripts/windows/no-serial-devices.sh): its only COM ports are pseudo-terminals it
# registers, and COM1 is never one of them.
#
# Left in the build folder's siblings: $build-windows-x86_64/VarloConsole/ (the program's folder)
# and $build-windows-x86_64/VarloConsole-<version>-setup.exe (the installer).
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/deps.sh
varlo_install_deps googletest g++-mingw-w64-x86-64-posix g++-mingw-w64-i686-posix wine wine64 \
  nsis xclip imagemagick

build=${VARLO_BUILD_DIR:-build}
windows=$build-windows-x86_64
timings=()
started=$SECONDS
step() { timings+=("$1: $((SECONDS - started)) s"); started=$SECONDS; }

# The Linux programs the Windows tests meet: the peer of the serial tests, the simulated
# controller, and the Linux console whose files the Windows console's must equal.
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" --target varlo-wine-peer varlo-sim VarloConsole
step "Linux programs"

kit=$(bash scripts/windows/qt-kit.sh "$build-windows-qt")
step "Qt kit"

# Optimised as the native build is, without its debug information, which would cost more build
# time than anything else here.
cross_build() {
  local arch=$1 folder=$2
  shift 2
  cmake -S . -B "$folder" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_CXX_FLAGS_RELEASE="-O2 -DNDEBUG" \
    -DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/mingw-w64-$arch.cmake" -DVARLO_WITH_BENCH=OFF "$@" >/dev/null
  cmake --build "$folder"
}
cross_build x86_64 "$windows" -DVARLO_WITH_GUI=ON -DCMAKE_PREFIX_PATH="$kit" -DCMAKE_FIND_ROOT_PATH="$kit" \
  -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake
step "cross build x86_64 (console, tests)"
# The kit is 64-bit only: the 32-bit build is the serial core and the files with their tests.
cross_build i686 "$build-windows-i686" -DVARLO_WITH_GUI=OFF
step "cross build i686 (serial core, files, tests)"

windows=$(cd "$windows" && pwd)
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$windows/CMakeCache.txt")
rm -rf "$windows/VarloConsole"
cmake --install "$windows" --prefix "$windows/VarloConsole" >/dev/null
installer=$windows/VarloConsole-$version-setup.exe
makensis -V2 -DSOURCE_DIR="$windows/VarloConsole" -DVERSION="$version" -DOUTFILE="$installer" \
  packaging/windows/VarloConsole.nsi
step "program folder and installer"

status=0
bash scripts/windows/no-serial-devices.sh bash scripts/windows/wine-tests.sh \
  "$windows" "$kit" "$build/tests/wine/varlo-wine-peer" "$windows/VarloConsole" \
  "$build/src/console/VarloConsole" "$build/sim/varlo-sim" "$installer" || status=$?
if [ "$status" -eq 77 ]; then
  echo "The Windows tests need a private mount namespace (root): they were not run." >&2
  status=0
fi
step "under Wine (its own times above)"

printf '%s\n' "Windows build and tests, times:" "${timings[@]/#/  }" "Installer: $installer"
exit "$status"
