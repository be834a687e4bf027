#!/usr/bin/env bash
# Builds the program and its tests with the sanitizers and runs them:
#   asan  everything with AddressSanitizer and UndefinedBehaviorSanitizer, in build-asan, but
#         the desktop tests (their accessibility bridge is Qt's and the system's code; the
#         offscreen window tests cover the same handlers of ours);
#   tsan  the tests with threads (the serial line on pseudo-terminals, the console window with
#         its reader thread, the fault tests) with ThreadSanitizer, in build-tsan.
# The folders are named after VARLO_BUILD_DIR (build) when that is set.
# Without arguments both run.
#   scripts/test-sanitizers.sh [asan] [tsan]
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/deps.sh
varlo_install_deps

kinds=("$@")
[ ${#kinds[@]} -gt 0 ] || kinds=(asan tsan)
export QT_QPA_PLATFORM=offscreen

configure() {  # build folder, sanitizer flags
  cmake -S . -B "$1" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVARLO_WITH_BENCH=OFF \
    -DCMAKE_CXX_FLAGS="$2 -fno-omit-frame-pointer" \
    -DCMAKE_EXE_LINKER_FLAGS="$2" -DCMAKE_SHARED_LINKER_FLAGS="$2" >/dev/null
}

run_asan() {
  local build=${VARLO_BUILD_DIR:-build}-asan
  configure "$build" "-fsanitize=address,undefined -fno-sanitize-recover=undefined"
  cmake --build "$build" -j2
  ASAN_OPTIONS=detect_leaks=1:check_initialization_order=1 \
    LSAN_OPTIONS=suppressions=$PWD/scripts/lsan.supp:print_suppressions=0 \
    UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    ctest --test-dir "$build" --output-on-failure -j2 -LE desktop
}

# Qt itself is not built with ThreadSanitizer: its own locking is invisible to the checker, so
# what Qt does inside its libraries is left unchecked (ignore_noninstrumented_modules). Every
# access made by our code, also when Qt calls it, is still checked: a race between our reader
# thread and a handler on the GUI thread is reported.
# The tests with threads carry the ctest label "threads".
run_tsan() {
  local build=${VARLO_BUILD_DIR:-build}-tsan
  configure "$build" "-fsanitize=thread"
  cmake --build "$build" -j2 --target serial_tests serial_pty_tests console_window_tests \
    receive_window_tests fault_tests varlo_fault_helper
  TSAN_OPTIONS="ignore_noninstrumented_modules=1 halt_on_error=1 second_deadlock_stack=1" \
    ctest --test-dir "$build" --output-on-failure -j2 -L threads
}

for kind in "${kinds[@]}"; do
  case $kind in
    asan) run_asan ;;
    tsan) run_tsan ;;
    *) echo "unknown sanitizer build: $kind (asan or tsan)" >&2; exit 2 ;;
  esac
done
