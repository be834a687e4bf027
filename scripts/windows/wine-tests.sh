#!/usr/bin/env bash
# The Windows builds' tests under Wine, in a private Wine prefix made in a temporary folder:
# the tests of the serial core, the file helpers and the windows (ctest), then the console end to
# end with its installer (console-e2e.sh). Run by scripts/test-windows.sh inside
# no-serial-devices.sh, so that no Wine session here has any COM port but those it registers.
#
# Usage: wine-tests.sh WINDOWS_BUILD QT_KIT PEER WINDOWS_FOLDER LINUX_CONSOLE VARLO_SIM INSTALLER
set -euo pipefail
readonly windows_build=$1 kit=$2 peer_program=$3
readonly e2e_arguments=("${@:4}")
readonly port=COM41
here=$(cd "$(dirname "$0")" && pwd)

timings=()
started=$SECONDS
step() { timings+=("$1: $((SECONDS - started)) s"); started=$SECONDS; }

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
# The tests find the kit's DLLs through the search path; Wine hands QT_* variables to no
# program, so Qt's are given as WINEQT_*: the offscreen platform, with a font folder of the
# machine (on Windows, offscreen Qt looks for fonts only in the kit's empty lib/fonts).
export WINEPATH="Z:${kit//\//\\}\\bin"
export WINEQT_QPA_PLATFORM=offscreen WINEQT_QPA_FONTDIR='Z:\usr\share\fonts\truetype\dejavu'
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
# run in two); the two tests that start their threads with a latch run on Linux only. The captions'
# widths are measured below on Windows' own platform, whose fonts are what a user sees.
VARLO_WINE_PORT=$port ctest --test-dir "$windows_build" --output-on-failure -j2 \
  -E '^(CommPortTest\.(TwoThreadsOpeningASlowDeviceOpenItOnce|CloseWaitsForTheReadThatUsesTheHandle)|CaptionsFit\..*)$'
step "tests under Wine"
kill "$peer" && wait "$peer" 2>/dev/null || true
peer=

bash "$here/captions.sh" "$windows_build/tests/tools/tool_window_tests.exe"
step "captions on Windows' own platform at 100 % and 150 %"

# The console as a user runs it: Qt's windows platform on an X display, the DLLs of its folder.
unset WINEPATH WINEQT_QPA_PLATFORM WINEQT_QPA_FONTDIR
bash "$here/console-e2e.sh" "${e2e_arguments[@]}"
step "console end to end and installer under Wine"

printf '%s\n' "${timings[@]/#/  }"
