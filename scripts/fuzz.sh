#!/usr/bin/env bash
# Builds the fuzz targets with clang (libFuzzer, with the address and undefined-behaviour
# checks) in build-fuzz (named after VARLO_BUILD_DIR when that is set) and runs each one for the
# given number of seconds (default 20).
# Each target keeps the inputs it found in build-fuzz/corpus/<target>, so later runs go on
# from there; an input that breaks a target is left in build-fuzz/artifacts and fails the run.
#   scripts/fuzz.sh [seconds] [target ...]
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/deps.sh
varlo_install_deps

seconds=${1:-20}
shift || true
build=${VARLO_BUILD_DIR:-build}-fuzz
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(fuzz_int_conv fuzz_comma_text fuzz_ini_read fuzz_ini_round_trip fuzz_pane_model)

cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_CXX_COMPILER=clang++ -DVARLO_WITH_FUZZ=ON \
  -DVARLO_WITH_GUI=OFF -DVARLO_WITH_TESTS=OFF -DVARLO_WITH_BENCH=OFF >/dev/null
cmake --build "$build" -j2 --target "${targets[@]}"

export ASAN_SYMBOLIZER_PATH=/usr/bin/llvm-symbolizer
export UBSAN_OPTIONS=print_stacktrace=1
mkdir -p "$build/artifacts"
for target in "${targets[@]}"; do
  corpus="$build/corpus/$target"
  mkdir -p "$corpus"
  seeds=()
  [ -d "fuzz/seeds/$target" ] && seeds=("fuzz/seeds/$target")
  echo "== $target: $seconds s"
  "$build/fuzz/$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
    -print_final_stats=1 -artifact_prefix="$build/artifacts/$target-" \
    "$corpus" "${seeds[@]}" 2>&1 | grep -vE '^#[0-9]+\s+(NEW|REDUCE|pulse)' || {
    echo "$target failed: see $build/artifacts" >&2
    exit 1
  }
done
