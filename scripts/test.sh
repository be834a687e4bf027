#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/deps.sh
varlo_install_deps

bash scripts/check-format.sh

build=${VARLO_BUILD_DIR:-build}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build "$build"
# The windows under test run on Qt's offscreen platform: no display needed.
QT_QPA_PLATFORM=offscreen ctest --test-dir "$build" --output-on-failure -j2
bash scripts/test-windows.sh  # the console built for 64-bit and 32-bit Windows, its tests under Wine

# Faults: the tests again under AddressSanitizer with UndefinedBehaviorSanitizer (everything) and
# ThreadSanitizer (the threaded tests), then every fuzz target for 20 s (fuzz/README.md has the
# longer runs).
bash scripts/test-sanitizers.sh asan tsan
bash scripts/fuzz.sh 20

# With VARLO_DEBIAN13=1, all of the above once more in a fresh Debian 13 root (as root; it takes
# longer than everything before it, so it is asked for).
if [ "${VARLO_DEBIAN13:-}" = 1 ]; then
  bash scripts/test-debian13.sh
fi
