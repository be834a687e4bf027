#!/usr/bin/env bash
# One Windows build's tests under Wine, in private Wine prefixes made in a temporary folder: the
# tests of the serial core, the file helpers and the windows (ctest), then the console end to end,
# at 100 % and 150 %, with its installer (console-e2e.sh). Run by scripts/test-windows.sh inside no-serial-devices.sh,
# so that no Wine session here has any COM port but those it registers.
#
# The 64-bit build (x86_64) runs in a 64-bit prefix. The 32-bit build (i686) runs in a 32-bit
# prefix, as on 32-bit Windows, and then its installer once more in a 64-bit prefix, where the
# program must land in Program Files (x86) and run from there. Every program starts with the loader
# of its own width, never through Debian's `wine` script: once the 32-bit Wine is installed, that
# script starts everything with the 32-bit loader, which hands a 64-bit program on to run detached
# (its exit code lost). Wine's own tools (wineboot, reg) start with the prefix's loader, so that
# reg sees the registry view Wine itself reads.
#
# Usage:
#   wine-tests.sh ARCH WINDOWS_BUILD QT_KIT PEER WINDOWS_FOLDER LINUX_CONSOLE VARLO_SIM INSTALLER
# ARCH is x86_64 or i686.
set -euo pipefail
readonly arch=$1 windows_build=$2 kit=$3 peer_program=$4
readonly e2e_arguments=("${@:5}")
readonly port=COM41
here=$(cd "$(dirname "$0")" && pwd)
# Debian's loaders: the 64-bit one comes with wine64, the 32-bit one with wine32:i386.
readonly loader64=/usr/lib/wine/wine64 loader32=/usr/lib/wine/wine

timings=()
started=$SECONDS
step() { timings+=("$1: $((SECONDS - started)) s"); started=$SECONDS; }

work=$(mktemp -d "${TMPDIR:-/tmp}/varlo-wine.XXXXXX")
peer=
cleanup() {
  [ -n "$peer" ] && kill "$peer" 2>/dev/null && wait "$peer" 2>/dev/null
  local prefix
  for prefix in "$work"/prefix*; do
    if [ -d "$prefix" ]; then WINEPREFIX=$prefix wineserver -k 2>/dev/null || true; fi
  done
  rm -rf "$work"
}
trap cleanup EXIT

export WINEDEBUG=-all
# No downloads of Mono or Gecko, and no dialogs asking for them.
export WINEDLLOVERRIDES="mscoree,mshtml="

# A new prefix in $work/NAME, of the width WINEARCH names (win64, win32), made by that width's
# loader: the prefix's loader for Wine's own tools is VARLO_WINE_SYSTEM, and WINELOADER starts
# the programs under test.
new_prefix() {
  export WINEPREFIX=$work/$1 WINEARCH=$2 VARLO_WINE_SYSTEM=$3 WINELOADER=$4
  if ! "$VARLO_WINE_SYSTEM" wineboot -i >"$work/wineboot.log" 2>&1 || ! wineserver -w; then
    cat "$work/wineboot.log" >&2
    local why="Wine cannot run on this machine"
    # The kernel refuses the loader itself, as one without IA32 emulation refuses a 32-bit one.
    grep -q 'Exec format error' "$work/wineboot.log" &&
      why="this kernel cannot run Wine's loader $VARLO_WINE_SYSTEM (Exec format error)"
    echo "$why: the Windows build is compiled, its tests were not run." >&2
    exit 0
  fi
}

case $arch in
  x86_64) new_prefix prefix win64 "$loader64" "$loader64" ;;
  i686) new_prefix prefix win32 "$loader32" "$loader32" ;;
  *) echo "wine-tests.sh: ARCH is x86_64 or i686" >&2; exit 2 ;;
esac
# The tests find the compiler's runtime DLLs and the kit's Qt DLLs through the search path, the
# runtime first: it may be newer than the kit's, and the tests' code needs what the compiler's
# has. Wine hands QT_* variables to no program, so Qt's are given as WINEQT_*: the offscreen
# platform, with a font folder of the machine (on Windows, offscreen Qt looks for fonts only in
# the kit's empty lib/fonts).
compiler=$arch-w64-mingw32-g++-posix
runtime=$(dirname "$("$compiler" -print-file-name=libstdc++-6.dll)")
pthread=$(dirname "$("$compiler" -print-file-name=libwinpthread-1.dll)")
export WINEPATH="Z:${runtime//\//\\};Z:${pthread//\//\\};Z:${kit//\//\\}\\bin"
export WINEQT_QPA_PLATFORM=offscreen WINEQT_QPA_FONTDIR='Z:\usr\share\fonts\truetype\dejavu'
# Wine's port map is read when its device manager starts, so the prefix starts again after it.
"$VARLO_WINE_SYSTEM" reg add 'HKLM\Software\Wine\Ports' /v "$port" /t REG_SZ /d "$work/$port" /f \
  >/dev/null
wineserver -k
wineserver -w
step "Wine prefix ($WINEARCH)"

"$peer_program" "$work/$port" >"$work/peer.out" &
peer=$!
# Its line is in place once it says "ready"; the bound is for a peer that never does, and leaves
# room for a loaded machine.
for _ in $(seq 1200); do
  grep -q '^ready' "$work/peer.out" 2>/dev/null && break
  kill -0 "$peer" 2>/dev/null || { echo "varlo-wine-peer did not start" >&2; exit 1; }
  sleep 0.05
done
grep -q '^ready' "$work/peer.out" || { echo "varlo-wine-peer was not ready within 60 s" >&2; exit 1; }

# One server and one set of Wine's own background programs for the whole run, started with
# their output in a file: started by a test instead, they would hold its output pipe open and
# ctest would wait for them.
wineserver -p 2>"$work/wineserver.log"
"$VARLO_WINE_SYSTEM" wineboot >>"$work/wineboot.log" 2>&1
# std::latch of MinGW-w64's GCC 12 library now and then never releases its waiters under Wine
# when threads contend for a mutex around it (a 15-line program without any of our code hangs one
# run in two); the two tests that start their threads with a latch run on Linux only. The captions'
# widths are measured below on Windows' own platform, whose fonts are what a user sees.
# Under Wine a test program now and then ends before it has printed a line, however small it is:
# under the 32-bit Wine in a segmentation fault (2 in 4 runs of the 511, once in a 0.05 s test of
# the line's error codes that opens no window; never in 40 runs of either alone), under the 64-bit
# one far more rarely (once, a table case of integer texts, 0.01 s, on a machine at load 8). A
# test that fails is run once more, and both outcomes stay in the output above the summary; one
# that fails twice fails the run.
VARLO_WINE_PORT=$port ctest --test-dir "$windows_build" --output-on-failure -j2 --repeat until-pass:2 \
  -E '^(CommPortTest\.(TwoThreadsOpeningASlowDeviceOpenItOnce|CloseWaitsForTheReadThatUsesTheHandle)|CaptionsFit\..*)$'
step "tests under Wine"
kill "$peer" && wait "$peer" 2>/dev/null || true
peer=

bash "$here/captions.sh" "$windows_build/tests/tools/tool_window_tests.exe"
step "captions on Windows' own platform at 100 % and 150 %"

# The console as a user runs it: Qt's windows platform on an X display, the DLLs of its folder.
unset WINEPATH WINEQT_QPA_PLATFORM WINEQT_QPA_FONTDIR
bash "$here/console-e2e.sh" "${e2e_arguments[@]}" 'Program Files' \
  "$windows_build/tests/wine/varlo-window-rects.exe"
step "console end to end, at 150 %, and installer under Wine"

# console-e2e.sh has stopped the prefix's server at its end.
if [ "$arch" = i686 ]; then
  new_prefix prefix-wow64 win64 "$loader64" "$loader32"
  bash "$here/console-e2e.sh" --installed-only "${e2e_arguments[@]}" 'Program Files (x86)' \
    "$windows_build/tests/wine/varlo-window-rects.exe"
  step "the 32-bit installer on 64-bit Windows (new prefix)"
fi

printf '%s\n' "${timings[@]/#/  }"
