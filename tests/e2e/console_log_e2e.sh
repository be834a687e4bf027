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
readonly deadline=$((SECONDS + run_seconds))
readonly form_keys=$'Top=0\nLeft=0\nWidth=785\nHeight=578'

for tool in Xvfb xdotool; do
  if ! command -v "$tool" >/dev/null; then
    echo "SKIPPED: $tool is not installed (scripts/deps.sh installs it)" >&2
    exit 77
  fi
done

work=$(mktemp -d "${TMPDIR:-/tmp}/varlo-e2e.XXXXXX")
readonly work ini="$work/VarloConsole.ini" log="$work/VarloConsole.log"
declare -A started=() # name -> pid of each process started here and not yet reaped
ending=''             # the started process that is meant to end now

show_remains() {
  local file
  for file in console.out sim.out xvfb.out VarloConsole.ini; do
    [ -e "$work/$file" ] && { echo "--- $file"; cat -v "$work/$file"; }
  done
  [ -e "$log" ] && { echo "--- VarloConsole.log"; od -An -c "$log"; }
  return 0
}

has_ended() { ! kill -0 "$1" 2>/dev/null; }

# A process that ignores the polite request for five seconds is killed.
stop() {
  local pid=$1 _
  kill -TERM "$pid" 2>/dev/null
  for _ in {1..50}; do
    has_ended "$pid" && break
    sleep 0.1
  done
  kill -KILL "$pid" 2>/dev/null
  wait "$pid" 2>/dev/null
}

clean_up() {
  local status=$? name
  # Nothing may cut the clean-up short: no failed command, no reader gone away.
  set +e
  trap '' PIPE
  for name in "${!started[@]}"; do
    stop "${started[$name]}"
  done
  if [ "$status" -ne 0 ]; then
    show_remains >&2
  fi
  rm -rf "$work"
  exit "$status"
}
trap clean_up EXIT
trap 'exit 130' INT TERM HUP

fail() {
  echo "FAILED: $*" >&2
  exit 1
}

# Polls a command until it succeeds; gives up when the run's time is over or
# when a process started here ends unasked.
wait_until() {
  local what=$1 name
  shift
  until "$@"; do
    for name in "${!started[@]}"; do
      if [ "$name" != "$ending" ] && has_ended "${started[$name]}"; then
        fail "$name ended while waiting for $what"
      fi
    done
    ((SECONDS < deadline)) || fail "no $what within the run's $run_seconds s"
    sleep 0.1
  done
}

# Waits for a started process to end and expects exit code 0 from it.
expect_clean_end() {
  local name=$1 pid=${started[$1]} code=0
  ending=$name
  wait_until "end of $name" has_ended "$pid"
  wait "$pid" || code=$?
  unset "started[$name]"
  ending=''
  [ "$code" -eq 0 ] || fail "$name ended with exit code $code"
}

file_has_line() { grep -q "$1" "$2" 2>/dev/null; }
log_size_reaches() { [ "$(stat -c %s "$log" 2>/dev/null || echo 0)" -ge "$1" ]; }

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

start_display() {
  Xvfb -displayfd 3 -screen 0 1024x768x24 3>"$work/display" >"$work/xvfb.out" 2>&1 &
  started[xvfb]=$!
  wait_until "X display number" file_has_line '^[0-9][0-9]*$' "$work/display"
  DISPLAY=":$(<"$work/display")"
  export DISPLAY
}

# The console has no options: its settings file and log lie beside the executable.
start_console() {
  cp "$console_built" "$work/VarloConsole"
  printf '[Form]\r\n%s\r\n' "${form_keys//$'\n'/$'\r\n'}" >"$ini"
  "$sim_built" --ini "$ini" --com COM1 --link "$work/line" --speed 38400 --mask 3 --no-detect \
    >"$work/sim.out" 2>&1 &
  started[sim]=$!
  wait_until "ready line of varlo-sim" file_has_line '^varlo-sim: COM1 -> ' "$work/sim.out"
  mkdir -m 700 "$work/runtime"
  XDG_RUNTIME_DIR="$work/runtime" QT_QPA_PLATFORM=xcb "$work/VarloConsole" \
    >"$work/console.out" 2>&1 &
  started[console]=$!
  wait_until "console window" find_console_window
  xdotool windowfocus "$window"
  wait_until "keyboard focus on the console" console_has_focus
}

find_console_window() {
  window=$(xdotool search --onlyvisible --name '^Varlo Console$' 2>/dev/null | head -n 1)
  [ -n "$window" ]
}

console_has_focus() { [ "$(xdotool getwindowfocus 2>/dev/null)" = "$window" ]; }

keys() { xdotool key --window "$window" "$@"; }

# Typed key by key, so the command line's own key handling sees every character.
send_command() {
  xdotool type --window "$window" "$1"
  keys Return
}

start_display
start_console

# The focus starts in the command line; "Писать Log" is the sixth stop after it.
keys Tab Tab Tab Tab Tab Tab space shift+Tab shift+Tab shift+Tab shift+Tab shift+Tab shift+Tab

first_part=$'\n\rsend 191\n\rBF '
send_command 191
# The reply must be in before the next command, or its record would follow that command's.
wait_until "reply to 191 in the log" log_size_reaches ${#first_part}
send_command '148 0'
expected=$'\n\rsend 191\n\rBF \n\rsend 148,0\n\r94 03 00 00 00 00 '
wait_until "reply to 148 in the log" log_size_reaches ${#expected}

# Alt opens the menu bar at its first item; Left wraps round to "Выход", its last.
keys alt Left Return
expect_clean_end console
kill -TERM "${started[sim]}" # the sim takes its Ports entries back as it ends
expect_clean_end sim

cmp "$log" <(printf '%s' "$expected") || fail "the log differs from the expected records"
expect_section Form "$form_keys"
expect_section ETerminal $'Item0=191\nItem1=148,0'
expect_section Ports ''
echo "PASSED: log and settings file as expected"
