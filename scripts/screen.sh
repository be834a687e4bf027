#!/usr/bin/env bash
# Types into the console that scripts/run.sh started and takes screenshots of
# its display, also when that display is a virtual one of run.sh's own:
#   bash scripts/screen.sh type TEXT   types TEXT and Enter into the command line
#   bash scripts/screen.sh shot FILE   saves a screenshot of the display as PNG
set -euo pipefail
cd "$(dirname "$0")/.."

usage() {
  sed -n '2,5s/^# \{0,1\}//p' "$0" >&2
  exit 2
}
[ $# -eq 2 ] || usage

build=${VARLO_BUILD_DIR:-build}
screen_file="$build/run-display"
run_underway() {
  local pid
  pid=$(cat "$build/run.pid" 2>/dev/null) && kill -0 "$pid" 2>/dev/null
}
# A first run installs and builds for minutes before the console starts; a run
# started in the background a moment ago may not have said so yet.
waiting=
started=$SECONDS
until [ -r "$screen_file" ]; do
  if ! run_underway && [ $((SECONDS - started)) -ge 5 ]; then
    echo "No console is running: start it with 'bash scripts/run.sh' first." >&2
    exit 1
  fi
  [ -n "$waiting" ] || echo "Waiting for scripts/run.sh to start the console ..." >&2
  waiting=1
  sleep 1
done
# shellcheck source=/dev/null
source "$screen_file"
if [ -z "$DISPLAY" ]; then
  echo "The console runs on Wayland, which these tools cannot reach." >&2
  exit 1
fi
export DISPLAY XAUTHORITY

console_window() {
  local _ window
  for _ in $(seq 100); do
    window=$(xdotool search --onlyvisible --name '^Varlo Console$' 2>/dev/null | head -n 1)
    [ -n "$window" ] && { echo "$window"; return 0; }
    sleep 0.1
  done
  echo "The console's window is not on $DISPLAY." >&2
  return 1
}

case $1 in
  type)
    window=$(console_window)
    xdotool windowactivate --sync "$window" 2>/dev/null || xdotool windowfocus --sync "$window"
    xdotool type --delay 30 -- "$2"
    xdotool key Return
    ;;
  shot)
    console_window >/dev/null
    import -window root "png:$2"
    echo "$2"
    ;;
  *)
    usage
    ;;
esac
