#!/usr/bin/env bash
# CPU of two programs that show the same paced stream from a line, side by side: the real
# VarloConsole (copied into a scratch folder, its lower pane in HEX as it starts) and the serial
# terminal cutecom (its "Hex output" ticked), each at 785 x 578 on one private X display, one
# after the other. (gtkterm 1.2.1 cannot take part: it closes a pty again at once, as its poll
# of the modem lines, TIOCMGET, fails on a pty with ENOTTY.) For each program and
# rate, varlo-sim waits on a fresh pty until the program, once it has the line open, sends one
# byte; then it streams at the rate. After a settle of a few seconds the program's user and system
# time (all its threads, /proc/PID/stat) is read over the window and given in % of one core, with
# its resident memory (VmRSS) at the start and end of the window, and the sim's own count of bytes
# written and lost over the whole stream (settle and window).
#
#   bench/terminal_compare.sh [--seconds N] [--runs N] [--settle N] [--screenshots DIR]
#                                                               (default 20 s, 1 run, 3 s settle)
#
# With --runs N each program and rate runs N times and the medians close the report.
# --screenshots DIR keeps a picture of the display at the end of each program's first window, to
# see that it really followed the stream.
# Uses the build in ${VARLO_BUILD_DIR:-build}; needs Xvfb, xdotool and cutecom (apt-get install
# cutecom), and ImageMagick's import for --screenshots.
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
readonly rates=(11520 92160) programs=(varlo cutecom)
readonly width=785 height=578

if ! command -v cutecom >/dev/null; then
  echo "SKIPPED: cutecom is not installed (apt-get install cutecom)"
  exit 0
fi

work=$(mktemp -d)
run_seconds=$((runs * ${#rates[@]} * ${#programs[@]} * (seconds + settle + 30) + 60))
source tests/support/e2e-lib.sh
trap 'stop_started; rm -rf "$work"' EXIT
skip_without Xvfb xdotool
[ -z "$shots" ] || skip_without import

# Nothing of the user's own is read or written, no session bus is started on the way and no
# accessibility bridge runs: the same surroundings for both programs.
export HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config" XDG_RUNTIME_DIR="$work/runtime"
export DBUS_SESSION_BUS_ADDRESS=disabled: NO_AT_BRIDGE=1
mkdir -p "$XDG_CONFIG_HOME" && mkdir -m 700 "$XDG_RUNTIME_DIR"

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
rss_kib() { awk '/^VmRSS/ { print $2 }' "/proc/$1/status"; }
bytes_written() { awk '/^wchar/ { print $2 }' "/proc/$1/io"; }
stream_started() { [ "$(bytes_written "$1")" -gt "$2" ]; }
holds_line() { find "/proc/$1/fd" -lname "$2" 2>/dev/null | grep -q .; }
find_window() {
  window=$(xdotool search --onlyvisible --name "$1" 2>/dev/null | head -n 1)
  [ -n "$window" ]
}
# A window that may or may not come within a second or two (an error box); found in `window`.
appears_soon() {
  local until=$((SECONDS + 3))
  while ((SECONDS < until)); do
    find_window "$1" && return 0
    sleep 0.1
  done
  return 1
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
  appears_soon '^Device Error$' || true
  printf '1' >&"$trigger"
  exec {trigger}>&-
}

# One program at one rate; appends its row to $work/rows.
measure() {
  local program=$1 rate=$2 run=$3 sim base t0 t1 c0 c1 r0 r1 note=''
  dir="$work/$program-$rate-$run"
  mkdir -p "$dir"
  local sim_args=(--link "$dir/line" --stream "$rate:$((settle + seconds + 1))")
  if [ "$program" = varlo ]; then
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
  if [ -n "$shots" ] && [ "$run" -eq 1 ]; then
    mkdir -p "$shots"
    import -window root "$shots/$program-$rate.png"
  fi

  wait_until "end of the stream to $program" file_has_line 'stream:' "$dir/sim.out"
  stop "$pid"
  unset 'started[program]'
  stop "$sim"
  unset 'started[varlo-sim]'
  awk -v p="$program" -v r="$rate" -v t0="$t0" -v t1="$t1" -v ticks=$((c1 - c0)) \
    -v hz="$(getconf CLK_TCK)" -v r0="$r0" -v r1="$r1" -v sim="$(grep -o '[0-9]* bytes written, [0-9]* lost' "$dir/sim.out")$note" \
    'BEGIN { s = t1 - t0; printf "%-8s %6d %7.1f %6.1f %10d %10d   %s\n", p, r, s, 100 * ticks / hz / s, r0, r1, sim }' |
    tee -a "$work/rows"
}

echo "terminal comparison: $seconds s after $settle s of stream, $runs run(s), $(nproc) cores," \
  "load $(cut -d' ' -f1-3 /proc/loadavg)"
# start_display takes further Xvfb options; the default screen serves here.
# shellcheck disable=SC2119
start_display
printf '%-8s %6s %7s %6s %10s %10s   %s\n' program rate seconds 'cpu %' 'rss0 KiB' 'rss1 KiB' \
  'varlo-sim stream'
for ((run = 1; run <= runs; run++)); do
  for rate in "${rates[@]}"; do
    for program in "${programs[@]}"; do
      measure "$program" "$rate" "$run"
    done
  done
done

if [ "$runs" -gt 1 ]; then
  echo "medians of $runs runs:"
  printf '%-8s %6s %6s %10s\n' program rate 'cpu %' 'rss +KiB'
  for rate in "${rates[@]}"; do
    for program in "${programs[@]}"; do
      printf '%-8s %6d %6.1f %10d\n' "$program" "$rate" \
        "$(awk -v p="$program" -v r="$rate" '$1 == p && $2 == r { print $4 }' "$work/rows" | median)" \
        "$(awk -v p="$program" -v r="$rate" '$1 == p && $2 == r { print $6 - $5 }' "$work/rows" | median)"
    done
  done
fi
echo "load at the end $(cut -d' ' -f1-3 /proc/loadavg)"
