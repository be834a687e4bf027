#!/usr/bin/env bash
# The edit-build-test loop: builds what changed and runs the fast tests, those without the ctest
# label "slow" (the desktop tests, the end-to-end run, the Debian package and the benchmark
# smoke runs carry it). A minute or less after a small change; scripts/test.sh runs everything.
#   scripts/test-quick.sh [ctest arguments, e.g. -R Console]
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/deps.sh
varlo_install_deps

build=${VARLO_BUILD_DIR:-build}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build"
QT_QPA_PLATFORM=offscreen ctest --test-dir "$build" --output-on-failure -j2 -LE slow "$@"
