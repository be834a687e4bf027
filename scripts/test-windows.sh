#!/usr/bin/env bash
# The Windows side: builds the serial core, the file helpers and their tests with Debian's
# MinGW-w64 compilers (64-bit and 32-bit) and runs the 64-bit tests under Wine, in a private
# Wine prefix made in a temporary folder. The serial line is a pseudo-terminal that Wine's own
# port map registers as COM41, with varlo-wine-peer answering on its far side. No other COM port
# is ever opened: Wine names the machine's own serial devices COM1 and up.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/deps.sh
varlo_install_deps googletest g++-mingw-w64-x86-64-posix g++-mingw-w64-i686-posix wine wine64

build=${VARLO_BUILD_DIR:-build}
port=COM41
timings=()
started=$SECONDS
step() { timings+=("$1: $((SECONDS - started)) s"); started=$SECONDS; }

# The peer runs on Linux, so it comes from the native build.
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" --target varlo-wine-peer
peer_program="$build/tests/wine/varlo-wine-peer"

# Optimised as the native build is, without its debug information, which would cost more build
# time than anything else here.
cross_build() {
  local arch=$1
  cmake -S . -B "$build-windows-$arch" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_CXX_FLAGS_RELEASE="-O2 -DNDEBUG" \
    -DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/mingw-w64-$arch.cmake" \
    -DVARLO_WITH_GUI=OFF -DVARLO_WITH_BENCH=OFF >/dev/null
  cmake --build "$build-windows-$arch"
}
cross_build x86_64
step "cross build x86_64"
cross_build i686
step "cross build i686"

work=$(mktemp -d "${TMPDIR:-/tmp}/varlo-wine.XXXXXX")
peer=
cleanup() {
  [ -n "$peer" ] && kill "$peer" 2>/dev/null && wait "$peer" 2>/dev/null
  WINEPREFIX="$work/prefix" wineserver -k 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

export WINEPREFIX="$work/prefix" WINEARCH=win64 WINEDEBUG=-all
# No downloads of Mono or Gecko, and no dialogs asking for them.
export WINEDLLOVERRIDES="mscoree,mshtml="
if ! wineboot -i >"$work/wineboot.log" 2>&1 || ! wineserver -w; then
  cat "$work/wineboot.log" >&2
  echo "Wine cannot run on this machine: the Windows build is compiled, its tests were not run." >&2
  exit 0
fi
# Wine's port map is read when its device manager starts, so the prefix starts again after it.
wine reg add 'HKLM\Software\Wine\Ports' /v "$port" /t REG_SZ /d "$work/$port" /f >/dev/null
wineserver -k
wineserver -w
step "Wine prefix"

"$peer_program" "$work/$port" >"$work/peer.out" &
peer=$!
for _ in $(seq 100); do
  grep -q '^ready' "$work/peer.out" 2>/dev/null && break
  kill -0 "$peer" 2>/dev/null || { echo "varlo-wine-peer did not start" >&2; exit 1; }
  sleep 0.05
done

# One server and one set of Wine's own background programs for the whole run, started with
# their output in a file: started by a test instead, they would hold its output pipe open and
# ctest would wait for them.
wineserver -p 2>"$work/wineserver.log"
wineboot >>"$work/wineboot.log" 2>&1
# std::latch of MinGW-w64's GCC 12 library now and then never releases its waiters under Wine
# when threads contend for a mutex around it (a 15-line program without any of our code hangs one
# run in two); the two tests that start their threads with a latch run on Linux only.
VARLO_WINE_PORT=$port ctest --test-dir "$build-windows-x86_64" --output-on-failure -j2 \
  -E '^CommPortTest\.(TwoThreadsOpeningASlowDeviceOpenItOnce|CloseWaitsForTheReadThatUsesTheHandle)$'
step "tests under Wine"

printf '%s\n' "Windows build and tests, times:" "${timings[@]/#/  }"
