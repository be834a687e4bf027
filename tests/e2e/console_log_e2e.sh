#!/usr/bin/env bash
# Runs the built console the way an engineer does, against varlo-sim on a
# private X display: ticks "Писать Log", sends 191 and "148 0" from the command
# line, leaves through "Выход", and then expects the log to hold the two send
# records with the controller's replies byte for byte, and the settings file
# the window's place and the history.
#
# Usage: console_log_e2e.sh PATH/TO/VarloConsole PATH/TO/varlo-sim
# Needs Xvfb and xdotool; exits 77 (skipped) without them.
set -euo pipefail

readonly console_built=$1 sim_built=$2
# Every wait polls for its condition. The run as a whole gives up after a
# generous time (a busy machine can take seconds to start a Qt program), well
# before ctest's time-out, so the clean-up below always runs.
readonly run_seconds=150
source "$(dirname "$0")/../support/e2e-lib.sh"
skip_without Xvfb xdotool

work=$(mktemp -d "${TMPDIR:-/tmp}/varlo-e2e.XXXXXX")
readonly work ini="$work/VarloConsole.ini" log="$work/VarloConsole.log"

show_remains() {
  show_work_files console.out sim.out xvfb.out VarloConsole.ini
  [ -e "$log" ] && { echo "--- VarloConsole.log"; od -An -c "$log"; }
  return 0
}
trap clean_up_work EXIT
trap 'exit 130' INT TERM HUP

# Key=value lines of one section of the settings file, without the CRs.
ini_section() {
  tr -d '\r' <"$ini" | awk -v want="[$1]" '
    /^\[/ { inside = (tolower($0) == tolower(want)); next }
    inside'
}

expect_section() {
  local actual
  actual=$(ini_section "$1")
  [ "$actual" = "$2" ] || fail "section [$1] holds '$actual', expected '$2'"
}

# The console has no options: its settings file and log lie beside the executable.
start_console() {
  cp "$console_built" "$work/VarloConsole"
  seed_settings "$ini"
  "$sim_built" --ini "$ini" --com COM1 --link "$work/line" --speed 38400 --mask 3 --no-detect \
    >"$work/sim.out" 2>&1 &
  started[sim]=$!
  wait_until "ready line of varlo-sim" file_has_line '^varlo-sim: COM1 -> ' "$work/sim.out"
  mkdir -m 700 "$work/runtime"
  XDG_RUNTIME_DIR="$work/runtime" QT_QPA_PLATFORM=xcb "$work/VarloConsole" \
    >"$work/console.out" 2>&1 &
  started[console]=$!
  wait_for_console_window
}

keys() { xdotool key --window "$window" "$@"; }

# Typed key by key, so the command line's own key handling sees every character.
send_command() {
  xdotool type --window "$window" "$1"
  keys Return
}

start_display
start_console
drive_session "$log"
expect_clean_end console
kill -TERM "${started[sim]}" # the sim takes its Ports entries back as it ends
expect_clean_end sim

cmp "$log" <(printf '%s' "$expected_log") || fail "the log differs from the expected records"
expect_section Form "$form_keys"
expect_section ETerminal $'Item0=191\nItem1=148,0'
expect_section Ports ''
echo "PASSED: log and settings file as expected"
