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
#    programs of its width) with a Start-menu entry and an uninstaller; it is a window program
#    (Windows' GUI subsystem) that still prints its usage for --help. Its folder is then made
#    read-only (a read-only mount: Wine runs here as root, who could write to any folder, where a
#    Windows user may not write to Program Files), and the installed console, run through the
#    session of step 1, keeps its settings file and log in %APPDATA%\VarloConsole\. The silent
#    uninstaller removes the program and its menu entry and leaves the user's files.
# 4. The console on a screen at 150 % (LogPixels 144), as on a Windows laptop: the console, the
#    port settings dialog, the command reference and the search window, each opened from the
#    keyboard, keep their forms' layout (scripts/windows/window-layout.py reads each from a
#    screenshot, kept in the folder the log names), the console its resize rule, in logical
#    pixels; both panes show the reply to "148 0" as a user copies it; "Выход" stores the [Form]
#    section it was started with, byte for byte; and at 100 % that file gives the same window.
# With --installed-only, step 3 alone.
#
# Usage:
#   console-e2e.sh [--installed-only] WINDOWS_FOLDER LINUX_CONSOLE VARLO_SIM INSTALLER \
#     PROGRAM_FILES WINDOW_RECTS
# WINDOWS_FOLDER holds VarloConsole.exe and what it needs (cmake --install of the Windows build);
# PROGRAM_FILES is the name of the folder under C:\ where the installer must put the program;
# WINDOW_RECTS is varlo-window-rects.exe of the same build (tests/wine/WindowRects.cpp).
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
readonly window_rects=$6
readonly run_seconds=${VARLO_E2E_SECONDS:-300}
# A laptop's screen: at 150 % it is 1280 x 720 logical pixels, room for the console's windows.
readonly display_size=1920x1080
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
forms=$(cd "$here/../../src/forms" && pwd)
source "$(dirname "${BASH_SOURCE[0]}")/../../tests/support/e2e-lib.sh"

work=$(mktemp -d "${TMPDIR:-/tmp}/varlo-wine-e2e.XXXXXX")
readonly work
read_only='' # the folder mounted read-only here

show_remains() {
  local file
  for file in "$work"/sim*.out "$work"/*staller.out "$work"/uninstall-entry.out "$work"/*/*.out \
    "$work"/*/VarloConsole.ini "$work"/report.txt "$work"/layout.err "$work"/pane.txt; do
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
# Whether a window with the caption is on screen, or surely not. xdotool fails, "X Error", when a
# window goes while it reads the list (Wine's menus come and go): neither is then known, and the
# question is asked again.
window_shown() { xdotool search --onlyvisible --name "^$1\$" >/dev/null 2>&1; }
window_gone() {
  ! xdotool search --onlyvisible --name "^$1\$" >/dev/null 2>"$work/xdotool.err" &&
    ! grep -q 'X Error' "$work/xdotool.err"
}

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
  wait_until "settings dialog closed" window_gone "Настройки"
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
  wait_until "search window closed" window_gone "Поиск оборудования"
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
  # A window program, for which Windows opens no console window beside the console's own; yet
  # started from a command prompt, it prints its usage.
  local kind
  kind=$(file -b "$program_folder/VarloConsole.exe")
  [[ $kind == *"(GUI)"* ]] || fail "the installed VarloConsole.exe is no window program: $kind"
  in_wine "$installed\\VarloConsole.exe" --help >"$work/help.out" 2>&1 ||
    fail "VarloConsole.exe --help failed"
  grep -q '^Usage: VarloConsole' "$work/help.out" || fail "VarloConsole.exe --help printed no usage"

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

# The screen's DPI, which Wine reads when its session starts (set_wine_ports starts it again).
set_screen_dpi() {
  wine_tool reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d "$1" /f >/dev/null
}

readonly scale=1.5
readonly screenshots=${TMPDIR:-/tmp}/varlo-wine-e2e-150-percent
# Sizes whose 1.5-fold is no whole number of device pixels.
readonly scaled_form_keys=$'Top=23\nLeft=37\nWidth=801\nHeight=601'
scaled_form_section() { printf '[Form]\r\n%s\r\n' "${scaled_form_keys//$'\n'/$'\r\n'}"; }

# The settings file's [Form] section, its lines as they are.
form_section() {
  awk '/^\[/ { inside = (tolower($0) ~ /^\[form\]\r?$/) } inside' "$1"
}

# "outer<TAB>client" of the window with the given caption, in device pixels.
rects_of() {
  in_wine "$window_rects" 2>/dev/null | awk -F '\t' -v caption="$1" \
    '$1 == caption { print $2 "\t" $3; found = 1; exit } END { exit !found }'
}

# The window's place as Qt keeps and stores it, in logical pixels: "left top width height" of
# the client area with the caption above it.
logical_place() {
  local outer client
  IFS=$'\t' read -r outer client <<<"$(rects_of "Varlo Console")"
  awk -v outer="$outer" -v client="$client" -v scale="$2" 'BEGIN {
    split(outer, o, " "); split(client, c, " ")
    printf "%.2f %.2f %.2f %.2f\n", c[1] / scale, o[2] / scale, c[3] / scale, (c[2] + c[4] - o[2]) / scale
  }' >"$1"
}

# A screenshot of the window with the given caption, checked against its form (a console's resize
# rule for the outer size given after it). The window may not be painted yet when it is first
# seen, so the check is repeated on a new screenshot until it holds.
layout_holds() {
  local caption=$1 form=$2 shot=$screenshots/$3.png rects outer client
  import -window root "png:$shot"
  rects=$(rects_of "$caption") || {
    echo "Windows lists no window \"$caption\"" >"$work/layout.err"
    return 1
  }
  IFS=$'\t' read -r outer client <<<"$rects"
  python3 "$here/window-layout.py" "$forms/$form" "$shot" "$outer" \
    "$client" "$scale" "${@:4}" 2>"$work/layout.err"
}
expect_layout() {
  wait_until "the form's layout in the window \"$1\" at 150 % (faults: $work/layout.err)" \
    layout_holds "$@"
}

# The pane's text as a user takes it: a click into it, select all, copy. A point in the pane is
# given in logical pixels of the console's client area.
pane_text_is() {
  local expected=$1 x=$2 y=$3
  xdotool mousemove --window "$window" "$(awk -v v="$x" -v s="$scale" 'BEGIN { print int(v * s) }')" \
    "$(awk -v v="$y" -v s="$scale" 'BEGIN { print int(v * s) }')" click 1
  keys ctrl+a ctrl+c
  xclip -selection clipboard -o 2>/dev/null >"$work/pane.txt" || return 1
  [ "$(cat "$work/pane.txt")" = "$expected" ]
}

# Step 4: the console at 150 %.
scaled_session() {
  local folder=$work/scaled
  mkdir -p "$screenshots"
  cp -r "$windows_folder" "$folder"
  scaled_form_section >"$folder/VarloConsole.ini"
  start_sim sim-scaled --link "$work/com5" --speed 38400 --mask 3
  set_screen_dpi 144
  set_wine_ports "COM5=$work/com5"
  start_windows_console "$folder"
  expect_layout "Varlo Console" VarloConsoleMain.ui console "801 601"
  logical_place "$work/place-144" "$scale"
  # The panes of a console 601 high are 220 high; the upper one's middle lies 150 below the top
  # of the area under the menu bar, the lower one's 410 (the menu bar is some 20 high).
  send_command '148 0'
  wait_until "the reply in the decimal pane" pane_text_is "148 003 000 000 000 000 " 400 170
  wait_until "the reply in the HEX pane" pane_text_is "94 03 00 00 00 00 " 400 430
  # "Настройки", its first command "Настройки порта".
  keys alt Right Return Return
  wait_until "the settings dialog" window_shown "Настройки"
  expect_layout "Настройки" SetU.ui settings-dialog
  keys Escape
  wait_until "settings dialog closed" window_gone "Настройки"
  wait_until "keyboard focus on the console" take_focus
  # "Помощь", the third item of the menu bar.
  keys alt Right Right Return
  wait_until "the command reference" window_shown "Помошь"
  expect_layout "Помошь" HelpU.ui command-reference
  keys Escape
  wait_until "command reference closed" window_gone "Помошь"
  wait_until "keyboard focus on the console" take_focus
  keys alt Right Return Down Return
  wait_until "the search window" eval \
    'search=$(xdotool search --onlyvisible --name "^Поиск оборудования$" 2>/dev/null | head -n 1); [ -n "$search" ]'
  wait_until "end of the search in its report" copy_report
  expect_layout "Поиск оборудования" UntSearch.ui search-window
  keys Escape
  wait_until "search window closed" window_gone "Поиск оборудования"
  wait_until "keyboard focus on the console" take_focus
  keys alt Left Return
  expect_clean_end windows-console
  cmp <(form_section "$folder/VarloConsole.ini") <(scaled_form_section) ||
    fail "the console at 150 % stored another [Form] section than it was started with"
  echo "The console's windows at 150 %: $screenshots"

  # The same file at 100 %: the same window, in the same logical pixels.
  set_screen_dpi 96
  set_wine_ports "COM5=$work/com5"
  start_windows_console "$folder"
  logical_place "$work/place-96" 1
  keys alt Left Return
  expect_clean_end windows-console
  awk 'NR == FNR { for (i = 1; i <= 4; ++i) at144[i] = $i; next }
    { for (i = 1; i <= 4; ++i) if ($i - at144[i] > 0.5 || at144[i] - $i > 0.5) exit 1 }' \
    "$work/place-144" "$work/place-96" ||
    fail "the window at 150 % ($(cat "$work/place-144")) and at 100 % ($(cat "$work/place-96")) differ"
  cmp <(form_section "$folder/VarloConsole.ini") <(scaled_form_section) ||
    fail "the console at 100 % stored another [Form] section than the one written at 150 %"
  stop "${started[sim-scaled]}"
  unset "started[sim-scaled]"
}

start_display
if ! $installed_only; then
  linux_session
  windows_session
  compare_sessions
  echo "PASSED: the Windows console's log and settings file are the Linux console's bytes"
  search_session
  echo "PASSED: the Windows console's equipment search gives the expected report"
  scaled_session
  echo "PASSED: at 150 % the windows keep their layout, the panes show the reply, and the stored" \
    "window is the same at 150 % and 100 %"
fi
installed_session
echo "PASSED: installed silently into C:\\$program_files, the console keeps its files in %APPDATA%, uninstalled silently"
