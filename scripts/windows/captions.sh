#!/usr/bin/env bash
# The captions of every window against their controls under Wine, as a Windows user sees them:
# Qt's windows platform on an X display, the fonts Wine offers a Windows program, at 100 % and at
# 150 % (LogPixels 96 and 144, as Windows' display setting stores them). Runs in the prefix of
# wine-tests.sh, with WINEPATH naming the Qt kit, WINELOADER the Wine loader for the program's width
# and VARLO_WINE_SYSTEM the prefix's (for reg), and leaves the prefix at 100 %.
#
# Usage: captions.sh TOOL_WINDOW_TESTS
set -euo pipefail
readonly tests_program=$1
readonly run_seconds=${VARLO_CAPTIONS_SECONDS:-300}
source "$(dirname "${BASH_SOURCE[0]}")/../../tests/support/e2e-lib.sh"

work=$(mktemp -d "${TMPDIR:-/tmp}/varlo-wine-captions.XXXXXX")
readonly work
clean_up() {
  local status=$?
  set +e
  "$VARLO_WINE_SYSTEM" reg delete 'HKCU\Control Panel\Desktop' /v LogPixels /f >/dev/null 2>&1
  wineserver -k 2>/dev/null
  stop_started
  rm -rf "$work"
  exit "$status"
}
trap clean_up EXIT

# Wine reads the screen's DPI when its session starts.
set_screen_dpi() {
  wineserver -k 2>/dev/null || true
  wineserver -w
  "$VARLO_WINE_SYSTEM" reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d "$1" /f \
    >/dev/null
  wineserver -k
  wineserver -w
}

start_display
status=0
for dpi in 96 144; do
  set_screen_dpi "$dpi"
  echo "captions at $dpi DPI:"
  WINEQT_QPA_PLATFORM=windows WINEQT_QPA_FONTDIR= "$WINELOADER" "$tests_program" \
    --gtest_filter='CaptionsFit.*' \
    >"$work/captions-$dpi.out" 2>&1 || status=1
  grep -E '^\[ +(OK|FAILED) +\]|Failure|actual|in the font' "$work/captions-$dpi.out" || true
done
exit "$status"
