#!/usr/bin/env bash
# Makes the Debian package of a build, unpacks it into a temporary root and checks what a user
# gets: the programs, the desktop entry, the icon and the udev rule; then starts the packaged
# console with the desktop entry's command, against the packaged varlo-sim, on a private X
# display, as a user who may not write beside the programs (nobody, when run as root), leaves it
# through "Выход" and expects a clean end with the settings in the user's configuration folder
# and nothing written beside the programs. No real serial device is involved: the settings file
# lists only the sim's line and says Detect=0.
#
# Usage: package_test.sh BUILD_DIR. Exits 77 (skipped) without Xvfb, xdotool or dpkg-deb.
set -euo pipefail

readonly build=$1
readonly run_seconds=150
source "$(dirname "$0")/../support/e2e-lib.sh"
skip_without Xvfb xdotool dpkg-deb cpack

work=$(mktemp -d "${TMPDIR:-/tmp}/varlo-package.XXXXXX")
chmod 755 "$work"
readonly work root="$work/root" home="$work/home"
readonly ini="$home/.config/VarloConsole/VarloConsole.ini"

clean_up() {
  local status=$? name
  set +e
  stop_started
  if [ "$status" -ne 0 ]; then
    for name in cpack.out console.out sim.out; do
      [ -e "$work/$name" ] && { echo "--- $name"; cat "$work/$name"; }
    done >&2
  fi
  rm -rf "$work"
  exit "$status"
}
trap clean_up EXIT

# --- the package and what it holds
cpack --config "$build/CPackConfig.cmake" -B "$work/package" >"$work/cpack.out" 2>&1 ||
  fail "cpack could not make the package"
deb=$(echo "$work"/package/*.deb)
[ -f "$deb" ] || fail "no .deb made"
dpkg-deb -f "$deb" Depends | grep -q 'libqt6widgets6' || fail "the package does not depend on Qt"
dpkg-deb -x "$deb" "$root"
desktop="$root/usr/share/applications/varlo-console.desktop"
for file in usr/bin/VarloConsole usr/bin/varlo-sim usr/share/applications/varlo-console.desktop \
  usr/share/icons/hicolor/scalable/apps/varlo-console.svg usr/lib/udev/rules.d/60-varlo-console.rules; do
  [ -f "$root/$file" ] || fail "the package lacks $file"
done
grep -q 'KERNEL=="ttyUSB\[0-9\]\*|ttyACM\[0-9\]\*", ENV{ID_MM_DEVICE_IGNORE}="1"' \
  "$root/usr/lib/udev/rules.d/60-varlo-console.rules" || fail "the udev rule does not keep ModemManager away"
grep -qx 'Icon=varlo-console' "$desktop" || fail "the desktop entry names another icon"
command=$(sed -n 's/^Exec=//p' "$desktop")
[ -x "$root/usr/bin/$command" ] || fail "the desktop entry starts '$command', which the package lacks"

# --- a user who may not write beside the programs
run_as=()
if [ "$(id -u)" -eq 0 ]; then
  run_as=(setpriv --reuid=65534 --regid=65534 --clear-groups)
  mkdir -p "$home"
  chown 65534:65534 "$home"
else
  chmod a-w "$root/usr/bin"
  mkdir -p "$home"
fi
user_env=(env HOME="$home" XDG_CONFIG_HOME="$home/.config")
as_user() { "${run_as[@]}" "${user_env[@]}" "$@"; }
as_user mkdir -p "$home/.config/VarloConsole" "$home/runtime"
as_user chmod 700 "$home/runtime"
as_user sh -c 'printf "[Ports]\r\nDetect=0\r\n" >"$1"' - "$ini"

start_display

# Started as plain commands, not through a function, so that $! is the program itself.
"${run_as[@]}" "${user_env[@]}" "$root/usr/bin/varlo-sim" --ini "$ini" --com COM1 --link "$home/line" --no-detect \
  >"$work/sim.out" 2>&1 &
started[sim]=$!
wait_until "ready line of varlo-sim" file_has_line '^varlo-sim: COM1 -> ' "$work/sim.out"

"${run_as[@]}" "${user_env[@]}" PATH="$root/usr/bin:$PATH" XDG_RUNTIME_DIR="$home/runtime" QT_QPA_PLATFORM=xcb \
  "$command" >"$work/console.out" 2>&1 &
started[console]=$!
wait_for_console_window

# Alt opens the menu bar at its first item; Left wraps round to "Выход", its last.
xdotool key --window "$window" alt Left Return
expect_clean_end console
# The sim takes back its Ports entry as it ends.
kill -TERM "${started[sim]}"
expect_clean_end sim

# The close writes the window's place, which the file did not hold before.
form=$(tr -d '\r' <"$ini" | sed -n '/^\[Form\]/,/^\[/p')
for key in Top Left Width Height; do
  grep -qx "$key=-\?[0-9]\+" <<<"$form" || fail "the console did not write $key: '$form'"
done
beside=$(ls "$root/usr/bin" | tr '\n' ' ')
[ "$beside" = "VarloConsole varlo-sim " ] || fail "files were written beside the programs: $beside"
echo "PASSED: package contents, start from the desktop entry, clean close, settings in ~/.config"
