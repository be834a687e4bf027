#!/usr/bin/env bash
# Memory over a long stream: the real VarloConsole, in a scratch folder, reads varlo-sim's
# paced stream for a given time on a virtual X display while its resident memory (VmRSS) is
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

scratch=$(mktemp -d)
pids=()
finish() {
  local i
  for ((i = ${#pids[@]} - 1; i >= 0; i--)); do
    kill "${pids[i]}" 2>/dev/null && wait "${pids[i]}" 2>/dev/null
  done
  rm -rf "$scratch"
  return 0
}
trap finish EXIT

Xvfb -displayfd 3 -screen 0 1280x1024x24 3>"$scratch/display" >/dev/null 2>&1 &
pids+=($!)
for _ in $(seq 100); do
  [ -s "$scratch/display" ] && break
  sleep 0.05
done
export DISPLAY=":$(cat "$scratch/display")"

cp "$build/src/console/VarloConsole" "$scratch/"
printf '[Form]\r\nTop=40\r\nLeft=40\r\nWidth=785\r\nHeight=578\r\n' >"$scratch/VarloConsole.ini"
"$build/sim/varlo-sim" --ini "$scratch/VarloConsole.ini" --com COM1 --no-detect \
  --link "$scratch/line" --stream-now "$rate:$seconds" >"$scratch/sim.out" &
sim=$!
pids+=($sim)
for _ in $(seq 100); do
  grep -q 'varlo-sim' "$scratch/sim.out" 2>/dev/null && break
  sleep 0.05
done
QT_QPA_PLATFORM=xcb "$scratch/VarloConsole" >"$scratch/console.out" 2>&1 &
console=$!
pids+=($console)

rss_kib() { awk '/^VmRSS/ { print $2 }' "/proc/$1/status"; }

echo "memory run: $rate B/s for $seconds s, $(nproc) cores, load $(cut -d' ' -f1-3 /proc/loadavg)"
printf '%8s %10s\n' "second" "rss KiB"
start=$(date +%s)
while :; do
  now=$(($(date +%s) - start))
  printf '%8d %10s\n' "$now" "$(rss_kib "$console")"
  [ "$now" -ge $((seconds + 5)) ] && break
  sleep "$every"
done
# utime and stime, fields 14 and 15, in clock ticks; the name (field 2) has no blanks here.
read -r -a stat <"/proc/$console/stat"
awk -v ticks="$((stat[13] + stat[14]))" -v hz="$(getconf CLK_TCK)" -v secs="$now" \
  'BEGIN { printf "console CPU: %.2f s in %d s\n", ticks / hz, secs }'
kill "$sim"
wait "$sim" 2>/dev/null || true
grep 'stream:' "$scratch/sim.out" || true
