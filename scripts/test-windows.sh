#!/usr/bin/env bash
# The Windows side: builds the whole console for 64-bit and for 32-bit Windows with Debian's
# MinGW-w64 compilers, the Qt 6.4.2 kits for MinGW (scripts/windows/qt-kit.sh) and Qt's host tools
# of the same version (scripts/windows/qt-host-tools.sh); makes each one's program folder and NSIS
# installer; then, under Wine, runs each build's tests, the console end to end against varlo-sim,
# and its installer (scripts/windows/wine-tests.sh). Every Wine session runs where the machine's
# serial devices are hidden (scripts/windows/no-serial-devices.sh): its only COM ports are
# pseudo-terminals it registers, and COM1 is never one of them.
#
# The 32-bit runs need a kernel that runs 32-bit programs (one built without IA32 emulation, or
# with it switched off, refuses them with "Exec format error"), and Debian's 32-bit Wine
# (wine32:i386), which adds the i386 architecture to the machine's packages. That Wine is installed
# in CI (CI=true) or when VARLO_WINE32=1 asks for it. When either is missing the 32-bit runs are
# skipped, and the summary says which one.
#
# Left in the build folder's siblings, for ARCH x86_64 and i686: $build-windows-ARCH/VarloConsole/
# (the program's folder) and its installer, $build-windows-x86_64/VarloConsole-<version>-setup.exe
# and $build-windows-i686/VarloConsole-<version>-32bit-setup.exe.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/deps.sh
varlo_install_deps googletest g++-mingw-w64-x86-64-posix g++-mingw-w64-i686-posix wine wine64 \
  nsis xclip imagemagick

build=${VARLO_BUILD_DIR:-build}
timings=()
started=$SECONDS
step() { timings+=("$1: $((SECONDS - started)) s"); started=$SECONDS; }

wine32_installed() {
  dpkg-query -W -f='${Status}' wine32:i386 2>/dev/null | grep -q 'install ok installed'
}
# What keeps this kernel from running 32-bit x86 programs (nothing when it runs them): it is asked
# by running one of 95 bytes written here, which only ends with exit code 42. A kernel without
# IA32 emulation refuses it with ENOEXEC; Wine's 32-bit loader would be refused the same way.
kernel_refusal_of_32_bit() {
  local probe=$build/runs-32-bit-programs error code=0
  mkdir -p "$build"
  printf '%b' '\x7fELF\x01\x01\x01\0\0\0\0\0\0\0\0\0\x02\0\x03\0\x01\0\0\0\x54\x80\x04\x08' \
    '\x34\0\0\0\0\0\0\0\0\0\0\0\x34\0\x20\0\x01\0\0\0\0\0\0\0' \
    '\x01\0\0\0\0\0\0\0\0\x80\x04\x08\0\x80\x04\x08\x5f\0\0\0\x5f\0\0\0\x05\0\0\0\0\x10\0\0' \
    '\xb8\x01\0\0\0\x31\xdb\xb3\x2a\xcd\x80' >"$probe" # mov eax,1; xor ebx,ebx; mov bl,42; int 0x80
  chmod +x "$probe"
  error=$("$probe" 2>&1) || code=$?
  rm -f "$probe"
  if [ "$code" -ne 42 ] && [[ $error == *"Exec format error"* ]]; then
    echo "this kernel cannot run 32-bit programs (Exec format error)"
  fi
}
skip_32bit=$(kernel_refusal_of_32_bit)
if [ -z "$skip_32bit" ] && ! wine32_installed &&
  { [ "${CI:-}" = true ] || [ "${VARLO_WINE32:-}" = 1 ]; }; then
  varlo_add_architecture i386
  varlo_install_deps wine32:i386
  step "32-bit Wine installed"
fi
if [ -z "$skip_32bit" ] && ! wine32_installed; then
  skip_32bit="32-bit Wine (wine32:i386) is not installed (VARLO_WINE32=1 installs it, adding the"
  skip_32bit+=" i386 architecture to dpkg)"
fi

# The Linux programs the Windows tests meet: the peer of the serial tests, the simulated
# controller, and the Linux console whose files the Windows console's must equal.
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" --target varlo-wine-peer varlo-sim VarloConsole
step "Linux programs"

declare -A kit installer
for arch in x86_64 i686; do
  kit[$arch]=$(bash scripts/windows/qt-kit.sh "$build-windows-qt" "$arch")
done
step "Qt kits"
# moc, rcc and uic of the kits' version: the system's on Debian 12, built once elsewhere.
read -r host_path host_cmake_dir < <(bash scripts/windows/qt-host-tools.sh)
step "Qt host tools"

# Optimised as the native build is, without its debug information, which would cost more build
# time than anything else here. Then the program's folder and its installer.
cross_build() {
  local arch=$1 folder=$build-windows-$1
  cmake -S . -B "$folder" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_CXX_FLAGS_RELEASE="-O2 -DNDEBUG" \
    -DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/mingw-w64-$arch.cmake" -DVARLO_WITH_GUI=ON \
    -DVARLO_WITH_BENCH=OFF \
    -DCMAKE_PREFIX_PATH="${kit[$arch]}" -DCMAKE_FIND_ROOT_PATH="${kit[$arch]}" \
    -DQT_HOST_PATH="$host_path" -DQT_HOST_PATH_CMAKE_DIR="$host_cmake_dir" >/dev/null
  cmake --build "$folder"
}
package() {
  local arch=$1 folder version
  folder=$(cd "$build-windows-$arch" && pwd)
  version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$folder/CMakeCache.txt")
  installer[$arch]=$folder/VarloConsole-$version-setup.exe
  [ "$arch" = i686 ] && installer[$arch]=$folder/VarloConsole-$version-32bit-setup.exe
  rm -rf "$folder/VarloConsole"
  cmake --install "$folder" --prefix "$folder/VarloConsole" >/dev/null
  makensis -V2 -DARCH="$arch" -DSOURCE_DIR="$folder/VarloConsole" -DVERSION="$version" \
    -DOUTFILE="${installer[$arch]}" packaging/windows/VarloConsole.nsi
}
for arch in x86_64 i686; do
  cross_build "$arch"
  step "cross build $arch (console, tests)"
  package "$arch"
  step "program folder and installer $arch"
done

# Each width in a run of its own; a namespace that cannot be made (no root) skips them.
under_wine() {
  local arch=$1 folder result=0
  folder=$(cd "$build-windows-$arch" && pwd)
  bash scripts/windows/no-serial-devices.sh bash scripts/windows/wine-tests.sh "$arch" \
    "$folder" "${kit[$arch]}" "$build/tests/wine/varlo-wine-peer" "$folder/VarloConsole" \
    "$build/src/console/VarloConsole" "$build/sim/varlo-sim" "${installer[$arch]}" || result=$?
  if [ "$result" -eq 77 ]; then
    echo "The Windows tests need a private mount namespace (root): they were not run." >&2
    result=0
  fi
  step "under Wine, $arch (its own times above)"
  return "$result"
}
status=0
under_wine x86_64 || status=$?
if [ -z "$skip_32bit" ]; then
  under_wine i686 || status=$?
fi

printf '%s\n' "Windows builds and tests, times:" "${timings[@]/#/  }" \
  "Installers: ${installer[x86_64]} ${installer[i686]}"
[ -z "$skip_32bit" ] || echo "32-bit Windows tests skipped: $skip_32bit."
exit "$status"
