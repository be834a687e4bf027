# Shell functions of the scripts that run the built programs as a user runs them (the end-to-end
# run, the Debian package test, the Windows console under Wine): processes started in the
# background and stopped at the end, waits that poll with a deadline for the whole run, a private
# X display, and the console's window.
#
# Sourced after the script has set `work` (its temporary folder) and `run_seconds` (how long the
# whole run may take). A process started in the background goes into `started` under a name, so
# that a wait notices when it ends unasked and the clean-up stops it.

declare -A started=() # name -> pid of each process started here and not yet reaped
ending=''             # the started process that is meant to end now
readonly deadline=$((SECONDS + run_seconds))

# Exits 77 (skipped) when one of the tools is missing.
skip_without() {
  local tool
  for tool in "$@"; do
    if ! command -v "$tool" >/dev/null; then
      echo "SKIPPED: $tool is not installed (scripts/deps.sh installs it)" >&2
      exit 77
    fi
  done
}

fail() {
  echo "FAILED: $*" >&2
  exit 1
}

has_ended() { ! kill -0 "$1" 2>/dev/null; }

# A process that ignores the polite request for five seconds is killed.
stop() {
  local pid=$1 _
  kill -TERM "$pid" 2>/dev/null || true
  for _ in {1..50}; do
    has_ended "$pid" && break
    sleep 0.1
  done
  kill -KILL "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
}

# Every process started here that has not been reaped: for the clean-up.
stop_started() {
  local name
  for name in "${!started[@]}"; do
    stop "${started[$name]}"
  done
}

# The EXIT trap of a run in the work folder: nothing may cut it short (no failed command, no
# reader gone away); it stops what was started, shows what the script's `show_remains` names
# when the run failed, and removes the folder.
clean_up_work() {
  local status=$?
  set +e
  trap '' PIPE
  stop_started
  [ "$status" -ne 0 ] && show_remains >&2
  rm -rf "$work"
  exit "$status"
}

# The files of the work folder that are there, each under its name.
show_work_files() {
  local file
  for file in "$@"; do
    [ -e "$work/$file" ] && { echo "--- $file"; cat -v "$work/$file"; }
  done
  return 0
}

# Polls a command until it succeeds; gives up when the run's time is over or when a process
# started here ends unasked.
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
size_reaches() { [ "$(stat -c %s "$1" 2>/dev/null || echo 0)" -ge "$2" ]; }

# An Xvfb display of its own (further Xvfb options as arguments), exported as DISPLAY, of the
# size in `display_size` (1024x768 unless the script sets it). It never resets: a server that
# resets when its last client leaves drops a client connecting meanwhile.
start_display() {
  Xvfb -displayfd 3 -noreset "$@" -screen 0 "${display_size:-1024x768}x24" 3>"$work/display" \
    >"$work/xvfb.out" 2>&1 &
  started[xvfb]=$!
  wait_until "X display number" file_has_line '^[0-9][0-9]*$' "$work/display"
  DISPLAY=":$(<"$work/display")"
  export DISPLAY
}

find_console_window() {
  window=$(xdotool search --onlyvisible --name '^Varlo Console$' 2>/dev/null | head -n 1)
  [ -n "$window" ]
}

# Without a window manager the focus may be refused while the window is still being mapped, so
# it is asked for again until the window has it.
take_focus() {
  xdotool windowfocus "$window" 2>/dev/null
  [ "$(xdotool getwindowfocus 2>/dev/null)" = "$window" ]
}

# The console's window, shown and with the keyboard focus, in `window`.
wait_for_console_window() {
  wait_until "console window" find_console_window
  wait_until "keyboard focus on the console" take_focus
}

# The window's place that a session starts from, and the settings file that holds only it.
readonly form_keys=$'Top=0\nLeft=0\nWidth=785\nHeight=578'
seed_settings() { printf '[Form]\r\n%s\r\n' "${form_keys//$'\n'/$'\r\n'}" >"$1"; }

# The session of an engineer with the console whose log is the given file, through the script's
# own `keys` and `send_command`: tick "Писать Log", send 191 and "148 0" from the command line,
# leave through "Выход". The focus starts in the command line; "Писать Log" is the sixth stop after
# it. Alt opens the menu bar at its first item; Left wraps round to "Выход", its last.
readonly first_record=$'\n\rsend 191\n\rBF '
readonly expected_log=$'\n\rsend 191\n\rBF \n\rsend 148,0\n\r94 03 00 00 00 00 '
drive_session() {
  local log_file=$1
  keys Tab Tab Tab Tab Tab Tab space shift+Tab shift+Tab shift+Tab shift+Tab shift+Tab shift+Tab
  send_command 191
  # The reply must be in before the next command, or its record would follow that command's.
  wait_until "reply to 191 in $log_file" size_reaches "$log_file" ${#first_record}
  send_command '148 0'
  wait_until "reply to 148 in $log_file" size_reaches "$log_file" ${#expected_log}
  keys alt Left Return
}
