#!/usr/bin/env bash
# Installs what is missing, builds, and starts the console. Without equipment
# the console talks to varlo-sim, a simulated site controller on a
# pseudo-terminal registered as COM1, answering at the console's default
# 38400 bit/s; VARLO_DETECT=1 also lists the machine's
# own serial adapters (as further COM names).
#
# Without a display (a server, a container) the console runs on a virtual one
# of its own; scripts/screen.sh types into it and takes screenshots of it.
# Arguments go to varlo-sim: "--stream-now 50" has it send 50 bytes a second.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${VARLO_BUILD_DIR:-build}
# scripts/screen.sh waits for the console while this run is under way, and reads
# the display it runs on from run-display.
mkdir -p "$build"
run_file="$build/run.pid" screen_file="$build/run-display"
echo $$ >"$run_file"
pids=()
stop_started() {
  local i
  for ((i = ${#pids[@]} - 1; i >= 0; i--)); do
    kill "${pids[i]}" 2>/dev/null || true
    wait "${pids[i]}" 2>/dev/null || true
  done
  rm -f "$run_file" "$screen_file"
  return 0
}
trap stop_started EXIT
# Without these a stop signal would end the script without its EXIT trap.
trap 'exit 129' HUP
trap 'exit 130' INT
trap 'exit 143' TERM

source scripts/deps.sh
# xdotool and imagemagick: the typing and the screenshots of scripts/screen.sh.
# ImageMagick's "import" draws every window as it is shown, where xwd leaves
# those with their own visual (dialogs, menus, tooltips) black.
varlo_install_run_deps xdotool imagemagick

cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" --target VarloConsole varlo-sim

console="$build/src/console/VarloConsole"
ini="$(dirname "$console")/VarloConsole.ini"
link="${XDG_RUNTIME_DIR:-/tmp}/varlo-sim-COM1"
# A first run opens the console at 785 x 578 rather than at the smallest size.
grep -qi '^\[Form\]' "$ini" 2>/dev/null ||
  printf '[Form]\r\nTop=40\r\nLeft=40\r\nWidth=785\r\nHeight=578\r\n' >>"$ini"
detect=(--no-detect)
[ "${VARLO_DETECT:-0}" = 1 ] && detect=()

# A private X server that only holders of its cookie may use. It reads the
# cookie from its file whatever display number the entry names; clients look
# it up under the number it chose, which is added once it is known.
start_virtual_display() {
  local auth cookie number _
  auth="$(cd "$build" && pwd)/Xauthority"
  cookie=$(mcookie)
  (umask 077 && : >"$auth")
  xauth -q -f "$auth" add :0 . "$cookie"
  Xvfb -displayfd 3 -noreset -auth "$auth" -screen 0 1280x800x24 3>"$build/run-display.number" \
    >"$build/xvfb.out" 2>&1 &
  pids+=($!)
  for _ in $(seq 100); do
    number=$(cat "$build/run-display.number" 2>/dev/null || true)
    [ -n "$number" ] && break
    kill -0 "${pids[-1]}" 2>/dev/null || { cat "$build/xvfb.out" >&2; exit 1; }
    sleep 0.05
  done
  [ -n "$number" ] || { echo "Xvfb did not start" >&2; exit 1; }
  xauth -q -f "$auth" add ":$number" . "$cookie"
  export DISPLAY=":$number" XAUTHORITY="$auth"
  unset WAYLAND_DISPLAY
  echo "No display found: the console runs on the virtual display $DISPLAY."
}

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  start_virtual_display
fi
"$build/sim/varlo-sim" --ini "$ini" --com COM1 --link "$link" "${detect[@]}" "$@" \
  >"$build/varlo-sim.out" &
pids+=($!)
for _ in $(seq 100); do
  grep -q 'varlo-sim' "$build/varlo-sim.out" 2>/dev/null && break
  kill -0 "${pids[-1]}" 2>/dev/null || { echo "varlo-sim did not start" >&2; exit 1; }
  sleep 0.05
done
cat "$build/varlo-sim.out"
cat <<'MSG'
Type 191 and press Enter: the simulated controller answers 191.
From another shell, or with this one in the background:
    bash scripts/screen.sh type 191       types 191 and Enter into the console
    bash scripts/screen.sh shot shot.png  saves a screenshot of its display
MSG
# In the background, so that a stop signal to this script reaches the trap at once.
"$console" &
pids+=($!)
printf 'DISPLAY=%q\nXAUTHORITY=%q\n' "${DISPLAY:-}" "${XAUTHORITY:-}" >"$screen_file"
wait "${pids[-1]}"
