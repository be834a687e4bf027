#!/usr/bin/env bash
# Runs each desktop test group several times in a row beside busy loops that keep every core
# busy, and reports how many runs of each group passed: a desktop test must not fail by chance on
# a loaded machine.
#
#   tests/desktop/under-load.sh [-b build-folder] [-n runs] [-l busy-loops] [group...]
#
# Defaults: the build folder "build", 10 runs, two busy loops (one per core of the two-core
# machines CI runs on), every group ctest labels "desktop". The output of each failed run is kept
# in a folder the report names. Exit code 0 only when every run of every group passed.
set -uo pipefail
cd "$(dirname "$0")/../.."

build=build
runs=10
loops=2
while getopts "b:n:l:" option; do
  case $option in
    b) build=$OPTARG ;;
    n) runs=$OPTARG ;;
    l) loops=$OPTARG ;;
    *) sed -n '6p' "$0" >&2; exit 2 ;;
  esac
done
shift $((OPTIND - 1))
groups=("$@")
if [ ${#groups[@]} -eq 0 ]; then
  mapfile -t groups < <(ctest --test-dir "$build" -N -L desktop |
                        sed -n 's/^ *Test *#[0-9]*: desktop_\(.*\)$/\1/p')
fi
if [ ${#groups[@]} -eq 0 ]; then
  echo "no desktop tests in $build (configure and build it first)" >&2
  exit 2
fi

busy=()
stop_busy_loops() {
  [ ${#busy[@]} -gt 0 ] && kill "${busy[@]}" 2>/dev/null
  wait 2>/dev/null
}
trap stop_busy_loops EXIT
for _ in $(seq "$loops"); do
  bash -c 'while :; do :; done' &
  busy+=($!)
done

logs=$(mktemp -d "${TMPDIR:-/tmp}/varlo-under-load.XXXXXX")
echo "$runs runs of each group beside $loops busy loops on $(nproc) cores;" \
  "load average at the start: $(cut -d' ' -f1-3 /proc/loadavg)"
failed=0
for group in "${groups[@]}"; do
  passed=0
  started=$SECONDS
  for run in $(seq "$runs"); do
    log="$logs/$group-$run.log"
    # A skipped run (a tool of the desktop missing) is no pass.
    if ctest --test-dir "$build" -R "^desktop_${group}\$" --output-on-failure >"$log" 2>&1 &&
       grep -q "desktop_${group} .* Passed" "$log"; then
      passed=$((passed + 1))
      rm "$log"
    fi
  done
  printf '%-12s %2d of %2d passed in %4d s\n' "$group" "$passed" "$runs" $((SECONDS - started))
  [ "$passed" -eq "$runs" ] || failed=1
done
echo "load average at the end: $(cut -d' ' -f1-3 /proc/loadavg)"
if [ "$failed" -ne 0 ]; then
  echo "the output of the failed runs: $logs"
  exit 1
fi
rmdir "$logs"
