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
# 3. The installer, run silently: the program lands in Program Files with a Start-menu entry and
#    an uninstaller. Its folder is then made read-only (a read-only mount: Wine runs here as
#    root, who could write to any folder, where a Windows user may not write to Program Files),
#    and the installed console, run through the session of step 1, keeps its settings file and
#    log in %APPDATA%\VarloConsole\. The silent uninstaller removes the program and its menu
#    entry and leaves the user's files.
#
# Usage: console-e2e.sh WINDOWS_FOLDER LINUX_CONSOLE VARLO_SIM INSTALLER
# WINDOWS_FOLDER holds VarloConsole.exe and what it needs (cmake --install of the Windows build).
# Runs inside scripts/windows/no-serial-devices.sh, with WINEPREFIX naming a prefix made by
# wineboot. Needs Xvfb, xdotool and xclip.
set -euo pipefail

readonly windows_folder=$1 linux_console=$2 sim_built=$3 installer=$4
readonly run_seconds=${VARLO_E2E_SECONDS:-240}
readonly deadline=$((SECONDS + run_seconds))
readonly form_keys=$'Top=0\nLeft=0\nWidth=785\nHeight=578'

work=$(mktemp -d "${TMPDIR:-/tmp}/varlo-wine-e2e.XXXXXX")
readonly work
declare -A started=() # name -> pid of each process started here and not yet reaped
ending=''
read_only='' # the folder mounted read-only here

has_ended() { ! kill -0 "$1" 2>/dev/null; }

stop() {
  local pid=$1 _
  kill -TERM "$pid" 2>/dev/null || true
  for _ in {1..50}; do
    has_ended "$pid" && break
    sleep 0.1
  done
  kill -KILL "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
}

show_remains() {
  local file
  for file in "$work"/sim*.out "$work"/*staller.out "$work"/*/*.out "$work"/*/VarloConsole.ini "$work"/report.txt; do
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
  local status=$? name
  set +e
  trap '' PIPE
  [ "$status" -ne 0 ] && show_remains >&2
  for name in "${!started[@]}"; do
    stop "${started[$name]}"
  done
  [ -n "$read_only" ] && umount "$read_only"
  wineserver -k 2>/dev/null
  rm -rf "$work"
  exit "$status"
}
trap clean_up EXIT
trap 'exit 130' INT TERM HUP

fail() {
  echo "FAILED: $*" >&2
  exit 1
}

wait_until() {
  local what=$1 name
  shift
  until "$@"; do
    for name in "${!started[@]}"; do
      if [ "$name" != "$ending" ] && has_ended "${started[$name]}"; then
        fail "$name ended while waiting for $what"
      fi
    done
    ((SECONDS < deadline)) || fail "no $what within the run's $run_seconds s"
    sleep 0.1
  done
}

expect_clean_end() {
  local name=$1 pid=${started[$1]} code=0
  ending=$name
  wait_until "end of $name" has_ended "$pid"
  wait "$pid" || code=$?
  unset "started[$name]"
  ending=''
  [ "$code" -eq 0 ] || fail "$name ended with exit code $code"
}

file_has_line() { grep -q "$1" "$2" 2>/dev/null; }
size_reaches() { [ "$(stat -c %s "$1" 2>/dev/null || echo 0)" -ge "$2" ]; }

start_display() {
  # -noreset: the keymap stays as it is when the last client leaves between the sessions.
  Xvfb -displayfd 3 -noreset -screen 0 1024x768x24 3>"$work/display" >"$work/xvfb.out" 2>&1 &
  started[xvfb]=$!
  wait_until "X display number" file_has_line '^[0-9][0-9]*$' "$work/display"
  DISPLAY=":$(<"$work/display")"
  export DISPLAY
}

start_sim() {
  local name=$1
  shift
  "$sim_built" "$@" >"$work/$name.out" 2>&1 &
  started[$name]=$!
  wait_until "ready line of $name" file_has_line '^varlo-sim: ' "$work/$name.out"
}

# Wine reads its port map when a session starts: the server starts again after each change.
set_wine_ports() {
  wineserver -k 2>/dev/null || true
  wineserver -w
  wine reg delete 'HKLM\Software\Wine\Ports' /f >/dev/null 2>&1 || true
  local port
  for port in "$@"; do
    wine reg add 'HKLM\Software\Wine\Ports' /v "${port%%=*}" /t REG_SZ /d "${port#*=}" /f \
      >/dev/null
  done
  wineserver -k
  wineserver -w
  # One server and Wine's own background programs for the session, their output in files.
  wineserver -p 2>>"$work/wineserver.out"
  wineboot >>"$work/wineboot.out" 2>&1
}

find_console_window() {
  window=$(xdotool search --onlyvisible --name '^Varlo Console$' 2>/dev/null | head -n 1)
  [ -n "$window" ]
}
console_has_focus() { [ "$(xdotool getwindowfocus 2>/dev/null)" = "$window" ]; }

wait_for_console_window() {
  wait_until "console window" find_console_window
  xdotool windowfocus "$window"
  wait_until "keyboard focus on the console" console_has_focus
}

# Keys go to the focused window as typed on a keyboard (XTEST), for Qt's X client and for Wine's.
keys() { xdotool key --delay 50 "$@"; }
send_command() {
  xdotool type --delay 50 "$1"
  keys Return
}

# The session of step 1, the same keys for both consoles. The focus starts in the command line;
# "Писать Log" is the sixth stop after it. Alt opens the menu bar at its first item; Left wraps
# round to "Выход", its last.
readonly first_part=$'\n\rsend 191\n\rBF '
readonly expected_log=$'\n\rsend 191\n\rBF \n\rsend 148,0\n\r94 03 00 00 00 00 '
drive_session() {
  local log=$1
  keys Tab Tab Tab Tab Tab Tab space shift+Tab shift+Tab shift+Tab shift+Tab shift+Tab shift+Tab
  send_command 191
  # The reply must be in before the next command, or its record would follow that command's.
  wait_until "reply to 191 in $log" size_reaches "$log" ${#first_part}
  send_command '148 0'
  wait_until "reply to 148 in $log" size_reaches "$log" ${#expected_log}
  keys alt Left Return
}

seed_settings() { printf '[Form]\r\n%s\r\n' "${form_keys//$'\n'/$'\r\n'}" >"$1"; }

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
  wine "$folder/VarloConsole.exe" >"$folder/console.out" 2>&1 &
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

search_session() {
  local folder=$work/windows
  start_sim sim-silent --link "$work/com2" --silent
  start_sim sim-9600 --link "$work/com3" --speed 9600 --mask 3
  set_wine_ports "COM2=$work/com2" "COM3=$work/com3" "COM4=$work/com4-missing"
  start_windows_console "$folder"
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
  xdotool windowfocus "$window"
  wait_until "keyboard focus on the console" console_has_focus
  keys alt Left Return
  expect_clean_end windows-console
}

installed_session() {
  local program_files=$WINEPREFIX/drive_c/Program\ Files/Varlo\ Console
  local menu_entry=$WINEPREFIX/drive_c/ProgramData/Microsoft/Windows/Start\ Menu/Programs/Varlo\ Console/Varlo\ Console.lnk
  local app_data=$WINEPREFIX/drive_c/users/$(id -un)/AppData/Roaming/VarloConsole
  start_sim sim-installed --link "$work/com5" --speed 38400 --mask 3
  set_wine_ports "COM5=$work/com5"
  wine "$installer" /S >"$work/installer.out" 2>&1 || fail "the installer failed"
  local file
  for file in "$program_files/VarloConsole.exe" "$program_files/Uninstall.exe" \
    "$program_files/platforms/qwindows.dll" "$menu_entry"; do
    [ -f "$file" ] || fail "the installer left no $file"
  done

  mount --bind "$program_files" "$program_files"
  read_only=$program_files
  mount -o remount,bind,ro "$program_files"
  wine 'C:\Program Files\Varlo Console\VarloConsole.exe' >"$work/installed.out" 2>&1 &
  started[windows-console]=$!
  wait_for_console_window
  drive_session "$app_data/VarloConsole.log"
  expect_clean_end windows-console
  stop "${started[sim-installed]}"
  unset "started[sim-installed]"
  umount "$program_files"
  read_only=''
  cmp "$app_data/VarloConsole.log" <(printf '%s' "$expected_log") ||
    fail "the installed console's log in %APPDATA% is not the expected records"
  grep -q $'^Item1=148,0\r$' "$app_data/VarloConsole.ini" ||
    fail "the installed console's settings file in %APPDATA% has no history"
  ls "$program_files" | grep -qi '^VarloConsole\.\(ini\|log\)$' &&
    fail "the installed console wrote beside itself"

  wine 'C:\Program Files\Varlo Console\Uninstall.exe' /S >"$work/uninstaller.out" 2>&1 ||
    fail "the uninstaller failed"
  # It runs on as a copy of itself in the temporary folder, so the start returns at once.
  wait_until "removal of the program" eval '[ ! -e "$program_files" ] && [ ! -e "$menu_entry" ]'
  [ -f "$app_data/VarloConsole.ini" ] || fail "the uninstaller took the user's settings file"
}

start_display
linux_session
windows_session
compare_sessions
echo "PASSED: the Windows console's log and settings file are the Linux console's bytes"
search_session
echo "PASSED: the Windows console's equipment search gives the expected report"
installed_session
echo "PASSED: installed silently, the console keeps its files in %APPDATA%, uninstalled silently"
