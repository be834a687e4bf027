#!/usr/bin/env bash
# CPU of programs that show the same paced stream from a line, side by side, each at 785 x 578 on
# one private X display with a session bus and the accessibility bus, one after the other:
# - varlo: the real VarloConsole (copied into a scratch folder, its lower pane in HEX as it
#   starts), as it runs where no screen reader is: Qt leaves the accessibility bus alone;
# - varlo-a11y-log: the same with Qt's accessibility bridge on (QT_LINUX_ACCESSIBILITY_ALWAYS_ON,
#   as under a screen reader) and "Писать Log" ticked, so every byte also goes to the log file;
# - cutecom, in its hex view ("Hex output" ticked);
# - gtkterm, in its hex view (View, Hexadecimal), with its GTK accessibility bridge on as GTK has
#   it wherever the accessibility bus runs, and with pty_as_serial_port preloaded
#   (PtyAsSerialPort.cpp), without which it closes a pty again at once.
# For each program and rate, varlo-sim waits on a fresh pty until the program, once it has the
# line open, sends one byte; then it streams at the rate. After a settle of a few seconds the
# program's user and system time (all its threads, /proc/PID/stat) is read over the window and
# given in % of one core, with its resident memory (VmRSS) at the start and end of the window,
# whether it is connected to the accessibility bus, and the sim's own count of bytes written and
# lost over the whole stream (settle and window).
#
#   bench/terminal_compare.sh [--seconds N] [--runs N] [--settle N] [--screenshots DIR]
#                                                               (default 20 s, 1 run, 3 s settle)
#
# With --runs N each program and rate runs N times and the medians close the report.
# --screenshots DIR keeps a picture of the display at the end of each program's first window, to
# see that it really followed the stream.
# Uses the build in ${VARLO_BUILD_DIR:-build}; needs Xvfb, xdotool, dbus-daemon, dbus-send, the
# accessibility bus launcher (at-spi2-core), cutecom and gtkterm (apt-get install cutecom
# gtkterm), and ImageMagick's import for --screenshots.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${VARLO_BUILD_DIR:-build}
seconds=20 runs=1 settle=3 shots=''
while [ $# -gt 0 ]; do
  case $1 in
    --seconds) seconds=$2 ;;
    --runs) runs=$2 ;;
    --settle) settle=$2 ;;
    --screenshots) shots=$(realpath -m "$2") ;;
    *)
      echo "usage: $0 [--seconds N] [--runs N] [--settle N] [--screenshots DIR]" >&2
      exit 2
      ;;
  esac
  shift 2
done
readonly rates=(11520 92160) programs=(varlo varlo-a11y-log cutecom gtkterm)
readonly width=785 height=578
readonly bus_launcher=/usr/libexec/at-spi-bus-launcher
readonly pty_as_serial_port=$build/bench/libpty_as_serial_port.so

for terminal in cutecom gtkterm; do
  if ! command -v "$terminal" >/dev/null; then
    echo "SKIPPED: $terminal is not installed (apt-get install $terminal)"
    exit 0
  fi
done

work=$(mktemp -d)
run_seconds=$((runs * ${#rates[@]} * ${#programs[@]} * (seconds + settle + 30) + 60))
source tests/support/e2e-lib.sh
trap 'stop_started; rm -rf "$work"' EXIT
skip_without Xvfb xdotool dbus-daemon dbus-send "$bus_launcher"
[ -z "$shots" ] || skip_without import
[ -f "$pty_as_serial_port" ] || fail "no $pty_as_serial_port: build the benchmarks first"

# Nothing of the user's own is read or written: the programs find the buses of this script and a
# home of their own.
export HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config" XDG_RUNTIME_DIR="$work/runtime"
mkdir -p "$XDG_CONFIG_HOME" && mkdir -m 700 "$XDG_RUNTIME_DIR"
unset QT_LINUX_ACCESSIBILITY_ALWAYS_ON QT_ACCESSIBILITY NO_AT_BRIDGE

# utime and stime, fields 14 and 15, in clock ticks, counted after the name's closing bracket.
cpu_ticks() {
  local stat fields
  stat=$(<"/proc/$1/stat")
  read -r -a fields <<<"${stat##*) }"
  echo $((fields[11] + fields[12]))
}
median() {
  sort -g | awk '{ v[NR] = $1 } END { m = int((NR + 1) / 2); print (NR % 2 ? v[m] : (v[m] + v[m + 1]) / 2) }'
}
median_cpu() { awk -v p="$1" -v r="$2" '$1 == p && $2 == r { print $4 }' "$work/rows" | median; }
rss_kib() { awk '/^VmRSS/ { print $2 }' "/proc/$1/status"; }
bytes_written() { awk '/^wchar/ { print $2 }' "/proc/$1/io"; }
stream_started() { [ "$(bytes_written "$1")" -gt "$2" ]; }
holds_line() { find "/proc/$1/fd" -lname "$2" 2>/dev/null | grep -q .; }
find_window() {
  window=$(xdotool search --onlyvisible --name "$1" 2>/dev/null | head -n 1)
  [ -n "$window" ]
}
# Polls a command for up to three seconds, for what may or may not come (an error box, the last
# frame's records in the log).
soon() {
  local until=$((SECONDS + 3))
  while ((SECONDS < until)); do
    "$@" && return 0
    sleep 0.1
  done
  return 1
}
bus_call() {
  dbus-send --bus="$1" --print-reply --dest="$2" "$3" "$4" "${@:5}"
}
# Whether the process's user interface is on the accessibility bus for screen readers to read:
# one of the applications the registry lists. (Qt connects to the bus in any case, and lists its
# application only when its bridge is on.)
on_accessibility_bus() {
  local name
  for name in $(bus_call "$a11y_bus" org.a11y.atspi.Registry /org/a11y/atspi/accessible/root \
    org.a11y.atspi.Accessible.GetChildren | sed -n 's/^ *string "\(:[0-9.]*\)"$/\1/p'); do
    bus_call "$a11y_bus" org.freedesktop.DBus / org.freedesktop.DBus.GetConnectionUnixProcessID \
      "string:$name" 2>/dev/null | grep -q "uint32 $1\$" && return 0
  done
  return 1
}
launcher_ready() {
  bus_call "$DBUS_SESSION_BUS_ADDRESS" org.freedesktop.DBus / org.freedesktop.DBus.NameHasOwner \
    string:org.a11y.Bus | grep -q 'boolean true'
}

# A session bus, and on it the accessibility bus, as a desktop has them; in `a11y_bus` the
# accessibility bus's address.
start_buses() {
  dbus-daemon --session --nofork --print-address=3 3>"$work/session-bus" >/dev/null 2>&1 &
  started[session-bus]=$!
  wait_until "session bus address" file_has_line '^unix:' "$work/session-bus"
  DBUS_SESSION_BUS_ADDRESS=$(head -n 1 "$work/session-bus")
  export DBUS_SESSION_BUS_ADDRESS
  "$bus_launcher" --launch-immediately >"$work/bus-launcher.out" 2>&1 &
  started[accessibility-bus]=$!
  wait_until "the accessibility bus" launcher_ready
  a11y_bus=$(bus_call "$DBUS_SESSION_BUS_ADDRESS" org.a11y.Bus /org/a11y/bus org.a11y.Bus.GetAddress |
    sed -n 's/^ *string "\(.*\)"$/\1/p')
}

# The started program's main window, with the keyboard focus, at the common size.
take_window() {
  wait_until "$1 window" find_window "$2"
  wait_until "keyboard focus on $1" take_focus
  xdotool windowsize "$window" "$width" "$height"
}

# Each start_* starts one program on the line at $dir/line and sets `pid`; when it returns the
# program has the line open and one byte has gone to varlo-sim, which starts the stream.
start_varlo() {
  QT_QPA_PLATFORM=xcb "$dir/VarloConsole" >"$dir/program.out" 2>&1 &
  pid=$!
  started[program]=$pid
  wait_for_console_window
  wait_until "the console on the line" holds_line "$pid" "$slave"
  # The byte that starts the stream, from the console's command line (decimal 1).
  xdotool type 1
  xdotool key Return
}

# "Писать Log" is the sixth stop after the command line, which has the focus at the start.
start_varlo-a11y-log() {
  QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 QT_QPA_PLATFORM=xcb "$dir/VarloConsole" >"$dir/program.out" 2>&1 &
  pid=$!
  started[program]=$pid
  wait_for_console_window
  wait_until "the console on the line" holds_line "$pid" "$slave"
  wait_until "the console on the accessibility bus" on_accessibility_bus "$pid"
  xdotool key Tab Tab Tab Tab Tab Tab space shift+Tab shift+Tab shift+Tab shift+Tab shift+Tab shift+Tab
  xdotool type 1
  xdotool key Return
}

# cutecom opens the device of its session only when told to ("Open", Alt+O); "Hex output"
# (Alt+X) is no session setting either. Its line settings fail one ioctl that a pty does not
# have, which it reports in a modal box ("Device Error") while it keeps reading the line;
# closing the box closes the line, so the box stays, and the byte that starts the stream comes
# from a descriptor of this script's, opened before cutecom takes the line for itself.
start_cutecom() {
  mkdir -p "$XDG_CONFIG_HOME/CuteCom"
  cat >"$XDG_CONFIG_HOME/CuteCom/CuteCom5.conf" <<EOF
[CuteCom]
session=Default

[sessions]
1\\name=Default
1\\Device=$dir/line
1\\BaudRate=38400
1\\DataBits=8
1\\Parity=0
1\\StopBits=1
1\\FlowControl=0
1\\OpenMode=3
size=1
EOF
  exec {trigger}<>"$dir/line"
  QT_QPA_PLATFORM=xcb cutecom >"$dir/program.out" 2>&1 &
  pid=$!
  started[program]=$pid
  take_window cutecom '^CuteCom'
  xdotool key alt+x alt+o
  wait_until "cutecom on the line" holds_line "$pid" "$slave"
  soon find_window '^Device Error$' || true
  printf '1' >&"$trigger"
  exec {trigger}>&-
}

# gtkterm opens the port of its configuration file's default section as it starts; a file of its
# own spares the box it shows when it writes a first one. The view is no setting of the file:
# View, Hexadecimal (Alt+V, H). A key typed into its terminal goes to the line.
start_gtkterm() {
  cat >"$XDG_CONFIG_HOME/.gtktermrc" <<EOF
[default]
port = $dir/line
speed = 115200
bits = 8
stopbits = 1
parity = none
flow = none
wait_delay = 0
wait_char = -1
echo = False
crlfauto = False
timestamp = False
font = "Monospace 12"
term_block_cursor = True
term_scrollback = 10000
term_visual_bell = True
EOF
  LD_PRELOAD=$pty_as_serial_port gtkterm >"$dir/program.out" 2>&1 &
  pid=$!
  started[program]=$pid
  take_window gtkterm '^GTKTerm - '
  wait_until "gtkterm on the line" holds_line "$pid" "$slave"
  xdotool key alt+v h
  xdotool type 1
}

# One program at one rate; appends its row to $work/rows.
measure() {
  local program=$1 rate=$2 run=$3 sim base t0 t1 c0 c1 r0 r1 a11y=no written note=''
  dir="$work/$program-$rate-$run"
  mkdir -p "$dir"
  local sim_args=(--link "$dir/line" --stream "$rate:$((settle + seconds + 1))")
  if [[ $program == varlo* ]]; then
    cp "$build/src/console/VarloConsole" "$dir/"
    seed_settings "$dir/VarloConsole.ini"
    sim_args+=(--ini "$dir/VarloConsole.ini" --com COM1 --no-detect)
  fi
  "$build/sim/varlo-sim" "${sim_args[@]}" >"$dir/sim.out" &
  sim=$!
  started[varlo-sim]=$sim
  wait_until "varlo-sim's line" file_has_line 'varlo-sim' "$dir/sim.out"
  slave=$(readlink -f "$dir/line")
  base=$(bytes_written "$sim")

  "start_$program"
  wait_until "the stream to $program" stream_started "$sim" "$base"
  sleep "$settle"

  t0=$EPOCHREALTIME c0=$(cpu_ticks "$pid") r0=$(rss_kib "$pid")
  sleep "$seconds"
  t1=$EPOCHREALTIME c1=$(cpu_ticks "$pid") r1=$(rss_kib "$pid")
  holds_line "$pid" "$slave" || note=' (the line was closed)'
  on_accessibility_bus "$pid" && a11y=yes
  if [ -n "$shots" ] && [ "$run" -eq 1 ]; then
    mkdir -p "$shots"
    import -window root "$shots/$program-$rate.png"
  fi

  wait_until "end of the stream to $program" file_has_line 'stream:' "$dir/sim.out"
  if [ "$program" = varlo-a11y-log ]; then
    # One receive record of 3 bytes per byte of the stream, the record of the byte sent before.
    written=$(sed -n 's/.* \([0-9]*\) bytes written.*/\1/p' "$dir/sim.out")
    soon size_reaches "$dir/VarloConsole.log" $((3 * written)) ||
      note+=" (log $(stat -c %s "$dir/VarloConsole.log") bytes, short of $((3 * written)))"
  fi
  stop "$pid"
  unset 'started[program]'
  stop "$sim"
  unset 'started[varlo-sim]'
  awk -v p="$program" -v r="$rate" -v t0="$t0" -v t1="$t1" -v ticks=$((c1 - c0)) \
    -v hz="$(getconf CLK_TCK)" -v r0="$r0" -v r1="$r1" -v a11y="$a11y" \
    -v sim="$(grep -o '[0-9]* bytes written, [0-9]* lost' "$dir/sim.out")$note" \
    'BEGIN { s = t1 - t0; printf "%-14s %6d %7.1f %6.1f %10d %10d %5s   %s\n", p, r, s, 100 * ticks / hz / s, r0, r1, a11y, sim }' |
    tee -a "$work/rows"
}

echo "terminal comparison: $seconds s after $settle s of stream, $runs run(s), $(nproc) cores," \
  "load $(cut -d' ' -f1-3 /proc/loadavg)"
# start_display takes further Xvfb options; the default screen serves here.
# shellcheck disable=SC2119
start_display
start_buses
printf '%-14s %6s %7s %6s %10s %10s %5s   %s\n' program rate seconds 'cpu %' 'rss0 KiB' 'rss1 KiB' \
  a11y 'varlo-sim stream'
for ((run = 1; run <= runs; run++)); do
  for rate in "${rates[@]}"; do
    for program in "${programs[@]}"; do
      measure "$program" "$rate" "$run"
    done
  done
done

if [ "$runs" -gt 1 ]; then
  echo "medians of $runs runs:"
  printf '%-14s %6s %6s %10s\n' program rate 'cpu %' 'rss +KiB'
  for rate in "${rates[@]}"; do
    for program in "${programs[@]}"; do
      printf '%-14s %6d %6.1f %10d\n' "$program" "$rate" "$(median_cpu "$program" "$rate")" \
        "$(awk -v p="$program" -v r="$rate" '$1 == p && $2 == r { print $6 - $5 }' "$work/rows" | median)"
    done
  done
fi
echo "CPU of the console over gtkterm's (medians):"
for rate in "${rates[@]}"; do
  for console in varlo varlo-a11y-log; do
    awk -v c="$console" -v r="$rate" -v a="$(median_cpu "$console" "$rate")" \
      -v g="$(median_cpu gtkterm "$rate")" 'BEGIN { printf "%-14s %6d %6.2f x\n", c, r, a / g }'
  done
done
echo "load at the end $(cut -d' ' -f1-3 /proc/loadavg)"
