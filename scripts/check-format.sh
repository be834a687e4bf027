#!/usr/bin/env bash
# Fails when a C++ file of the tree is not as clang-format (.clang-format) would write it, and
# names the files; scripts/check-format.sh --fix rewrites them.
#
# clang-format 14 (Debian 12) and 19 (Debian 13) write this tree alike: every option of the style
# has the same value in both, and where 19 lays out a construct otherwise than 14 (a brace
# initialiser after `struct stat name`, a member pointer `T::*`, a short lambda among a call's
# arguments), the code is written in a form both keep. Another version has not been compared:
# its differences are listed, and the check does not fail on them.
set -euo pipefail
cd "$(dirname "$0")/.."
mapfile -t files < <(git ls-files '*.cpp' '*.h')
if [ "${1:-}" = --fix ]; then
  clang-format -i "${files[@]}"
  exit 0
fi
version=$(clang-format --version | sed -n 's/.*clang-format version \([0-9]*\).*/\1/p')
unformatted=$(clang-format --dry-run "${files[@]}" 2>&1 | sed -n 's/^\([^:]*\):[0-9]*:[0-9]*: warning:.*/\1/p' | sort -u)
if [ -n "$unformatted" ]; then
  echo "Not formatted as .clang-format says (scripts/check-format.sh --fix mends them):" >&2
  echo "$unformatted" >&2
  case $version in
    14 | 19) exit 1 ;;
  esac
  echo "clang-format $version is not one this tree's layout was checked with (14, 19): not failed." >&2
fi
