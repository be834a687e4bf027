#!/usr/bin/env bash
# Memory over a long stream: the real VarloConsole, in a scratch folder, reads varlo-sim's
# paced stream for a given time on a private X display while its resident memory (VmRSS) is
# read every few seconds, and at the end the sim's own count of bytes written and lost. (Whether
# every byte is shown and logged is receive_bench's to prove; this run is about memory.)
#
#   bench/memory_run.sh [RATE] [SECONDS] [SAMPLE_SECONDS]     (default 92160 600 30)
#
# Uses the build in ${VARLO_BUILD_DIR:-build}; needs Xvfb.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${VARLO_BUILD_DIR:-build}
rate=${1:-92160} seconds=${2:-600} every=${3:-30}

work=$(mktemp -d)
run_seconds=$((seconds + 120))
source tests/support/e2e-lib.sh
trap 'stop_started; rm -rf "$work"' EXIT
skip_without Xvfb

start_display
cp "$build/src/console/VarloConsole" "$work/"
seed_settings "$work/VarloConsole.ini"
"$build/sim/varlo-sim" --ini "$work/VarloConsole.ini" --com COM1 --no-detect \
  --link "$work/line" --stream-now "$rate:$seconds" >"$work/sim.out" &
started[varlo-sim]=$!
wait_until "varlo-sim's line" file_has_line 'varlo-sim' "$work/sim.out"
QT_QPA_PLATFORM=xcb "$work/VarloConsole" >"$work/console.out" 2>&1 &
console=$!
started[console]=$console

rss_kib() { awk '/^VmRSS/ { print $2 }' "/proc/$1/status"; }

echo "memory run: $rate B/s for $seconds s, $(nproc) cores, load $(cut -d' ' -f1-3 /proc/loadavg)"
printf '%8s %10s\n' "second" "rss KiB"
start=$SECONDS
while :; do
  now=$((SECONDS - start))
  printf '%8d %10s\n' "$now" "$(rss_kib "$console")"
  [ "$now" -ge $((seconds + 5)) ] && break
  sleep "$every"
done
# utime and stime, fields 14 and 15, in clock ticks; the name (field 2) has no blanks here.
read -r -a stat <"/proc/$console/stat"
awk -v ticks="$((stat[13] + stat[14]))" -v hz="$(getconf CLK_TCK)" -v secs="$now" \
  'BEGIN { printf "console CPU: %.2f s in %d s\n", ticks / hz, secs }'
stop "${started[varlo-sim]}"
unset 'started[varlo-sim]'
grep 'stream:' "$work/sim.out" || true
