#!/usr/bin/env bash
# Installs what is missing, builds, and starts the console. Without equipment
# the console talks to varlo-sim, a simulated site controller on a
# pseudo-terminal registered as COM1, answering at the console's default
# 38400 bit/s; VARLO_DETECT=1 also lists the machine's
# own serial adapters (as further COM names).
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/deps.sh
varlo_install_deps

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  cat >&2 <<'MSG'
No display found: the console is a desktop window and needs one.
On a machine without a screen, run it on a virtual display and look at it
through screenshots or a VNC viewer, for example:
    xvfb-run -a -s '-screen 0 1280x800x24' bash scripts/run.sh
or log in with "ssh -X" from a machine that has a display.
MSG
  exit 2
fi

build=${VARLO_BUILD_DIR:-build}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" --target VarloConsole varlo-sim

console="$build/src/console/VarloConsole"
ini="$(dirname "$console")/VarloConsole.ini"
link="${XDG_RUNTIME_DIR:-/tmp}/varlo-sim-COM1"
# A first run opens the console at its design size rather than the smallest one.
grep -qi '^\[Form\]' "$ini" 2>/dev/null ||
  printf '[Form]\r\nTop=40\r\nLeft=40\r\nWidth=785\r\nHeight=578\r\n' >>"$ini"
detect=(--no-detect)
[ "${VARLO_DETECT:-0}" = 1 ] && detect=()

"$build/sim/varlo-sim" --ini "$ini" --com COM1 --link "$link" --speed 38400 "${detect[@]}" >"$build/varlo-sim.out" &
sim=$!
trap 'kill "$sim" 2>/dev/null; wait "$sim" 2>/dev/null || true' EXIT
for _ in $(seq 100); do
  grep -q 'varlo-sim' "$build/varlo-sim.out" 2>/dev/null && break
  kill -0 "$sim" 2>/dev/null || { echo "varlo-sim did not start" >&2; exit 1; }
  sleep 0.05
done
cat "$build/varlo-sim.out"
echo "Type 191 and press Enter: the simulated controller answers 191."
"$console"
