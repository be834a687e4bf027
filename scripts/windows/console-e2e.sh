#!/usr/bin/env bash
# The Windows console under Wine, driven as an engineer drives it, against varlo-sim on the Linux
# side of pseudo-terminals that Wine's port map names as COM ports, on a private X display:
#
# 1. The same session with the Linux console and with the Windows one: tick "Писать Log", send
#    191 and "148 0" from the command line, leave through "Выход". Both logs must be the same
#    bytes, and so must both settings files (CRLF, code page 1251), but for the Ports section
#    through which the Linux console finds its line.
# 2. The equipment search of the Windows console over COM2 (a line where nothing answers), COM3
#    (a controller at 9600 bit/s with dispensers 1 and 2) and COM4 (a name whose device is
#    missing): the report, copied from the search window as a user copies it, is the one of that
#    case. COM1 is never used: outside this test Wine gives that name to the machine's console.
#    In the same session COM3 is also an FTDI adapter of the system's device tree, registered as
#    Windows registers it: in the settings dialog's port list, the pointer resting on COM3 shows
#    the device behind it in a tooltip (a screenshot of it is kept).
# 3. The installer, run silently: the program lands in PROGRAM_FILES (the folder of the Windows
#    programs of its width) with a Start-menu entry and an uninstaller. Its folder is then made
#    read-only (a read-only mount: Wine runs here as root, who could write to any folder, where a
#    Windows user may not write to Program Files), and the installed console, run through the
#    session of step 1, keeps its settings file and log in %APPDATA%\VarloConsole\. The silent
#    uninstaller removes the program and its menu entry and leaves the user's files.
# With --installed-only, step 3 alone.
#
# Usage:
#   console-e2e.sh [--installed-only] WINDOWS_FOLDER LINUX_CONSOLE VARLO_SIM INSTALLER PROGRAM_FILES
# WINDOWS_FOLDER holds VarloConsole.exe and what it needs (cmake --install of the Windows build);
# PROGRAM_FILES is the name of the folder under C:\ where the installer must put the program.
# Runs inside scripts/windows/no-serial-devices.sh, with WINEPREFIX naming a prefix made by
# wineboot, WINELOADER the Wine loader for the program's width and VARLO_WINE_SYSTEM the one for
# the prefix's (Wine's own tools: wineboot, reg). Needs Xvfb, xdotool, xclip and ImageMagick's
# import.
set -euo pipefail

installed_only=false
if [ "$1" = --installed-only ]; then
  installed_only=true
  shift
fi
readonly windows_folder=$1 linux_console=$2 sim_built=$3 installer=$4 program_files=$5
readonly run_seconds=${VARLO_E2E_SECONDS:-240}
source "$(dirname "${BASH_SOURCE[0]}")/../../tests/support/e2e-lib.sh"

work=$(mktemp -d "${TMPDIR:-/tmp}/varlo-wine-e2e.XXXXXX")
readonly work
read_only='' # the folder mounted read-only here

show_remains() {
  local file
  for file in "$work"/sim*.out "$work"/*staller.out "$work"/uninstall-entry.out "$work"/*/*.out \
    "$work"/*/VarloConsole.ini "$work"/report.txt; do
    [ -e "$file" ] && { echo "--- $file"; cat -v "$file"; }
  done
  for file in "$work"/*/VarloConsole.log; do
    [ -e "$file" ] && { echo "--- $file"; od -An -c "$file"; }
  done
  [ -n "${DISPLAY:-}" ] && xwd -root -silent >"$work/screen.xwd" 2>/dev/null &&
    cp "$work/screen.xwd" "${TMPDIR:-/tmp}/varlo-wine-e2e-failure.xwd" &&
    echo "--- the screen at the failure: ${TMPDIR:-/tmp}/varlo-wine-e2e-failure.xwd"
  return 0
}

clean_up() {
  local status=$?
  set +e
  trap '' PIPE
  [ "$status" -ne 0 ] && show_remains >&2
  stop_started
  [ -n "$read_only" ] && umount "$read_only"
  wineserver -k 2>/dev/null
  rm -rf "$work"
  exit "$status"
}
trap clean_up EXIT
trap 'exit 130' INT TERM HUP

start_sim() {
  local name=$1
  shift
  "$sim_built" "$@" >"$work/$name.out" 2>&1 &
  started[$name]=$!
  wait_until "ready line of $name" file_has_line '^varlo-sim: ' "$work/$name.out"
}

# The program under test, and Wine's own tools, each with its loader.
in_wine() { "$WINELOADER" "$@"; }
wine_tool() { "$VARLO_WINE_SYSTEM" "$@"; }

# Wine reads its port map when a session starts: the server starts again after each change.
set_wine_ports() {
  wineserver -k 2>/dev/null || true
  wineserver -w
  wine_tool reg delete 'HKLM\Software\Wine\Ports' /f >/dev/null 2>&1 || true
  local port
  for port in "$@"; do
    wine_tool reg add 'HKLM\Software\Wine\Ports' /v "${port%%=*}" /t REG_SZ /d "${port#*=}" /f \
      >/dev/null
  done
  wineserver -k
  wineserver -w
  # One server and Wine's own background programs for the session, their output in files.
  wineserver -p 2>>"$work/wineserver.out"
  wine_tool wineboot >>"$work/wineboot.out" 2>&1
}

# Keys go to the focused window as typed on a keyboard (XTEST), for Qt's X client and for Wine's.
keys() { xdotool key --delay 50 "$@"; }
send_command() {
  xdotool type --delay 50 "$1"
  keys Return
}

# The settings file without one section; lines keep their CRs.
without_section() {
  awk -v drop="[$2]" '/^\[/ { skipping = (tolower($0) == tolower(drop) || tolower($0) == tolower(drop) "\r") } !skipping' "$1"
}

linux_session() {
  local folder=$work/linux
  mkdir -p "$folder" "$work/runtime"
  chmod 700 "$work/runtime"
  cp "$linux_console" "$folder/VarloConsole"
  seed_settings "$folder/VarloConsole.ini"
  start_sim sim-linux --ini "$folder/VarloConsole.ini" --com COM5 --link "$folder/line" \
    --speed 38400 --mask 3 --no-detect
  XDG_RUNTIME_DIR="$work/runtime" QT_QPA_PLATFORM=xcb "$folder/VarloConsole" \
    >"$folder/console.out" 2>&1 &
  started[linux-console]=$!
  wait_for_console_window
  drive_session "$folder/VarloConsole.log"
  expect_clean_end linux-console
  kill -TERM "${started[sim-linux]}"
  expect_clean_end sim-linux
}

start_windows_console() {
  local folder=$1
  # Qt's windows platform, with the fonts of the machine's X server standing in for Windows'.
  in_wine "$folder/VarloConsole.exe" >"$folder/console.out" 2>&1 &
  started[windows-console]=$!
  wait_for_console_window
}

windows_session() {
  local folder=$work/windows
  cp -r "$windows_folder" "$folder"
  seed_settings "$folder/VarloConsole.ini"
  start_sim sim-windows --link "$work/com5" --speed 38400 --mask 3
  set_wine_ports "COM5=$work/com5"
  start_windows_console "$folder"
  drive_session "$folder/VarloConsole.log"
  expect_clean_end windows-console
  stop "${started[sim-windows]}"
  unset "started[sim-windows]"
}

compare_sessions() {
  cmp "$work/windows/VarloConsole.log" <(printf '%s' "$expected_log") ||
    fail "the Windows console's log is not the expected records"
  cmp "$work/windows/VarloConsole.log" "$work/linux/VarloConsole.log" ||
    fail "the two consoles' logs differ"
  cmp "$work/windows/VarloConsole.ini" <(without_section "$work/linux/VarloConsole.ini" Ports) ||
    fail "the two consoles' settings files differ"
  grep -q $'^Item1=148,0\r$' "$work/windows/VarloConsole.ini" ||
    fail "the Windows console's settings file has no history"
}

report_is_complete() {
  xclip -selection clipboard -o 2>/dev/null | tr -d '\r' >"$work/report.txt" || return 1
  grep -q '^Поиск завершен$' "$work/report.txt"
}

# Copies the search window's report as a user does: a click into the memo, select all, copy.
copy_report() {
  xdotool mousemove --window "$search" 100 100 click 1
  keys ctrl+a ctrl+c
  sleep 0.5
  report_is_complete
}

# An FTDI adapter's port as Windows registers it in the device tree: an instance of FTDI's bus
# driver in the Ports setup class, its texts as indirect strings of the driver's .inf file, the
# port's name in its parameters.
register_ftdi_adapter() {
  local port=$1
  local key='HKLM\System\CurrentControlSet\Enum\FTDIBUS\VID_0403+PID_6001+A50285BIA\0000'
  wine_tool reg add "$key" /v ClassGUID /t REG_SZ /d '{4d36e978-e325-11ce-bfc1-08002be10318}' /f
  wine_tool reg add "$key" /v FriendlyName /t REG_SZ /d "USB Serial Port ($port)" /f
  wine_tool reg add "$key" /v DeviceDesc /t REG_SZ /d '@oem38.inf,%vcp.devicedesc%;USB Serial Port' /f
  wine_tool reg add "$key" /v Mfg /t REG_SZ /d '@oem38.inf,%ftdi%;FTDI' /f
  wine_tool reg add "$key" /v HardwareID /t REG_MULTI_SZ /d 'FTDIBUS\COMPORT&VID_0403&PID_6001' /f
  wine_tool reg add "$key\Device Parameters" /v PortName /t REG_SZ /d "$port" /f
}

visible_windows() { xdotool search --onlyvisible --name '' 2>/dev/null | sort; }

# A window that is not among those given, in `shown`.
new_window() {
  shown=$(comm -13 <(printf '%s\n' "$1") <(visible_windows) | head -n 1)
  [ -n "$shown" ]
}

# The settings dialog's port list, opened from the keyboard, and the pointer in its middle, on the
# second of its three entries (COM2, COM3, COM4): a tooltip is a window of its own, which shows only
# for an entry that has a description. The screenshot goes where the failure screenshots go; it
# is taken with import, where xwd leaves the dialog and the tooltip black.
port_list_tooltip() {
  keys alt Right Return Return
  wait_until "settings dialog" eval \
    'dialog=$(xdotool search --onlyvisible --name "^Настройки$" 2>/dev/null | head -n 1); [ -n "$dialog" ]'
  local before shown list X Y WIDTH HEIGHT SCREEN WINDOW
  before=$(visible_windows)
  keys alt+Down
  wait_until "port list" new_window "$before"
  list=$shown
  eval "$(xdotool getwindowgeometry --shell "$list")"
  before=$(visible_windows)
  # The second, small move comes once the list has seen the pointer enter: Qt asks for a tooltip
  # where the pointer comes to rest.
  xdotool mousemove $((X + WIDTH / 2)) $((Y + HEIGHT / 2)) sleep 0.2 mousemove_relative 1 0
  wait_until "tooltip over COM3" new_window "$before"
  local screenshot=${TMPDIR:-/tmp}/varlo-wine-e2e-port-tooltip.png
  import -window root "png:$screenshot"
  echo "The tooltip over COM3 in the port list: $screenshot"
  # One Escape closes the list, the next the dialog: the next only once the list has gone, as a
  # key that comes while it closes may reach neither (seen on a busy machine).
  keys Escape
  wait_until "port list closed" eval '! visible_windows | grep -x "$list" >/dev/null'
  keys Escape
  wait_until "settings dialog closed" eval '! xdotool search --onlyvisible --name "^Настройки$" >/dev/null 2>&1'
  wait_until "keyboard focus on the console" take_focus
}

search_session() {
  local folder=$work/windows
  start_sim sim-silent --link "$work/com2" --silent
  start_sim sim-9600 --link "$work/com3" --speed 9600 --mask 3
  set_wine_ports "COM2=$work/com2" "COM3=$work/com3" "COM4=$work/com4-missing"
  register_ftdi_adapter COM3 >/dev/null
  start_windows_console "$folder"
  port_list_tooltip
  # "Настройки", its second command "Поиск оборудования"; the search window opens on top.
  keys alt Right Return Down Return
  wait_until "search window" eval \
    'search=$(xdotool search --onlyvisible --name "^Поиск оборудования$" 2>/dev/null | head -n 1); [ -n "$search" ]'
  wait_until "end of the search in its report" copy_report
  local expected
  expected=$(printf '%s\n' COM2 "     115200" "     57600" "     38400" "     19200" "     9600" \
    "     4800" " Не найдено" COM3 "     115200" "     57600" "     38400" "     19200" \
    "     9600" " Нашли. Поиск ТРК: " "Найдено: 1,2" "     4800 Не найдено" "Поиск завершен")
  [ "$(cat "$work/report.txt")" = "$expected" ] ||
    fail "the search report differs: $(diff <(echo "$expected") "$work/report.txt")"
  keys Escape
  wait_until "search window closed" eval '! xdotool search --onlyvisible --name "^Поиск оборудования$" >/dev/null 2>&1'
  wait_until "keyboard focus on the console" take_focus
  keys alt Left Return
  expect_clean_end windows-console
}

installed_session() {
  local program_folder=$WINEPREFIX/drive_c/$program_files/Varlo\ Console
  local installed="C:\\$program_files\\Varlo Console"
  local menu_entry=$WINEPREFIX/drive_c/ProgramData/Microsoft/Windows/Start\ Menu/Programs/Varlo\ Console/Varlo\ Console.lnk
  local app_data=$WINEPREFIX/drive_c/users/$(id -un)/AppData/Roaming/VarloConsole
  local uninstall_key='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\VarloConsole'
  start_sim sim-installed --link "$work/com5" --speed 38400 --mask 3
  set_wine_ports "COM5=$work/com5"
  in_wine "$installer" /S >"$work/installer.out" 2>&1 || fail "the installer failed"
  local file
  for file in "$program_folder/VarloConsole.exe" "$program_folder/Uninstall.exe" \
    "$program_folder/platforms/qwindows.dll" "$menu_entry"; do
    [ -f "$file" ] || fail "the installer left no $file"
  done
  # Windows' list of programs finds the uninstaller in the registry view of the program's width.
  in_wine reg query "$uninstall_key" /v InstallLocation >"$work/uninstall-entry.out" 2>&1 || true
  grep -qF "$installed" "$work/uninstall-entry.out" ||
    fail "the installer registered no uninstaller for $installed"

  mount --bind "$program_folder" "$program_folder"
  read_only=$program_folder
  mount -o remount,bind,ro "$program_folder"
  in_wine "$installed\\VarloConsole.exe" >"$work/installed.out" 2>&1 &
  started[windows-console]=$!
  wait_for_console_window
  drive_session "$app_data/VarloConsole.log"
  expect_clean_end windows-console
  stop "${started[sim-installed]}"
  unset "started[sim-installed]"
  umount "$program_folder"
  read_only=''
  cmp "$app_data/VarloConsole.log" <(printf '%s' "$expected_log") ||
    fail "the installed console's log in %APPDATA% is not the expected records"
  grep -q $'^Item1=148,0\r$' "$app_data/VarloConsole.ini" ||
    fail "the installed console's settings file in %APPDATA% has no history"
  ls "$program_folder" | grep -qi '^VarloConsole\.\(ini\|log\)$' &&
    fail "the installed console wrote beside itself"

  in_wine "$installed\\Uninstall.exe" /S >"$work/uninstaller.out" 2>&1 ||
    fail "the uninstaller failed"
  # It runs on as a copy of itself in the temporary folder, so the start returns at once.
  # Its registry entry goes last.
  wait_until "removal of the program" eval '[ ! -e "$program_folder" ] && [ ! -e "$menu_entry" ] &&
    ! in_wine reg query "$uninstall_key" >/dev/null 2>&1'
  [ -f "$app_data/VarloConsole.ini" ] || fail "the uninstaller took the user's settings file"
}

start_display
if ! $installed_only; then
  linux_session
  windows_session
  compare_sessions
  echo "PASSED: the Windows console's log and settings file are the Linux console's bytes"
  search_session
  echo "PASSED: the Windows console's equipment search gives the expected report"
fi
installed_session
echo "PASSED: installed silently into C:\\$program_files, the console keeps its files in %APPDATA%, uninstalled silently"
