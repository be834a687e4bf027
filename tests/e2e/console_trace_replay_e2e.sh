#!/usr/bin/env bash
# Takes a site home, as an engineer does: on "site", the console against varlo-sim with
# "Писать трассу" ticked in its menu sends 191 and "148 0"; the trace it leaves is then made
# to say that the controller answered 191 only after 400 ms. At "home", varlo-sim replays that
# trace and a fresh console sends the same commands, plus one never recorded: the console sees
# the recorded replies, 191's not before its 400 ms, and nothing for the unknown command.
#
# Usage: console_trace_replay_e2e.sh PATH/TO/VarloConsole PATH/TO/varlo-sim
# Needs Xvfb and xdotool; exits 77 (skipped) without them.
set -euo pipefail

readonly console_built=$1 sim_built=$2
readonly run_seconds=200
source "$(dirname "$0")/../support/e2e-lib.sh"
skip_without Xvfb xdotool

work=$(mktemp -d "${TMPDIR:-/tmp}/varlo-trace-e2e.XXXXXX")
readonly work ini="$work/VarloConsole.ini" trace="$work/VarloConsole.trace"
readonly site_trace="$work/site.trace"

show_remains() {
  show_work_files console.out sim.out xvfb.out VarloConsole.ini site.trace VarloConsole.trace
}
trap clean_up_work EXIT
trap 'exit 130' INT TERM HUP

keys() { xdotool key --window "$window" "$@"; }

send_command() {
  xdotool type --window "$window" "$1"
  keys Return
}

# The sim with the given arguments on COM1, and the console on it.
start_session() {
  "$sim_built" --ini "$ini" --com COM1 --link "$work/line" --no-detect "$@" \
    >"$work/sim.out" 2>&1 &
  started[sim]=$!
  wait_until "ready line of varlo-sim" file_has_line '^varlo-sim: COM1 -> ' "$work/sim.out"
  XDG_RUNTIME_DIR="$work/runtime" QT_QPA_PLATFORM=xcb "$work/VarloConsole" \
    >"$work/console.out" 2>&1 &
  started[console]=$!
  wait_for_console_window
}

end_session() {
  keys alt Left Return # "Выход"
  expect_clean_end console
  kill -TERM "${started[sim]}"
  expect_clean_end sim
}

# The bytes of a trace line: its words from the fifth up to "=".
readonly awk_bytes='function bytes(  i, s) { s = ""; for (i = 5; i <= NF && $i != "="; ++i) s = s (s == "" ? "" : " ") $i; return s }'

# The received bytes that the trace holds after the send of the given bytes, up to the next send.
replies_after() {
  [ -e "$trace" ] || return 0
  tr -d '\r' <"$trace" | awk -v sent="$1" "$awk_bytes"'
    $4 == "send" { inside = bytes() == sent; next }
    inside && $4 == "recv" { printf "%s ", bytes() }'
}
trace_has_replies() { [ "$(replies_after "$1")" = "$2" ]; }

# Seconds.milliseconds from the send of the given bytes to the first received burst after it.
first_reply_delay() {
  [ -e "$trace" ] || return 0
  tr -d '\r' <"$trace" | awk -v sent="$1" "$awk_bytes"'
    $4 == "send" { inside = bytes() == sent; next }
    inside && $4 == "recv" { sub(/^\+/, "", $3); print $3; exit }'
}

start_display
cp "$console_built" "$work/VarloConsole"
seed_settings "$ini"
mkdir -m 700 "$work/runtime"

# On site. Alt opens the menu bar at "Терминал"; Down opens its menu at its first item and Up
# wraps round to its last, "Писать трассу".
start_session --speed 38400 --mask 3
keys alt Down Up Return
send_command 191
wait_until "reply to 191 in the trace" trace_has_replies BF 'BF '
send_command '148 0'
wait_until "reply to 148 in the trace" trace_has_replies '94 00' '94 03 00 00 00 00 '
end_session
tr -d '\r' <"$ini" | grep -qx 'Trace=1' || fail "the settings file does not keep the trace on"
grep -q ' line COM1 38400' "$trace" || fail "the trace does not name the line"

# The controller answered 191 late: the gap of the first burst after its send becomes 0.400.
awk '
  / send BF = 191/ { late = 1; print; next }
  late && / recv / { $3 = "+0.400"; late = 0; printf "%s\r\n", $0; next }
  { print }' <"$trace" | sed 's/\r\r$/\r/' >"$site_trace"
rm "$trace"

# At home: the sim plays the site's equipment at the speed it was recorded at.
start_session --replay "$site_trace"
send_command '7 7'
send_command 191
wait_until "replayed reply to 191" trace_has_replies BF 'BF '
send_command '148 0'
wait_until "replayed reply to 148" trace_has_replies '94 00' '94 03 00 00 00 00 '
end_session
[ -z "$(replies_after '07 07')" ] || fail "the command never recorded was answered"
delay=$(first_reply_delay BF)
awk -v d="$delay" 'BEGIN { exit !(d >= 0.4) }' || fail "191 was answered after $delay s, before its 0.400"
echo "PASSED: the site's replies replayed, 191's after $delay s (recorded 0.400)"
