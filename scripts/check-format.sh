#!/usr/bin/env bash
# Checks that the C++ of the tree (every *.cpp and *.h that git tracks) is formatted as
# .clang-format says, with Debian 12's clang-format (14; other versions format some
# constructs differently).
#
#   scripts/check-format.sh [fail|report|fix]
#
#   fail    (the default) list the files that differ, with the count of their lines that
#           would change, and exit with 1 if there is any
#   report  the same list, always exiting with 0
#   fix     format those files in place
set -euo pipefail
cd "$(dirname "$0")/.."
mode=${1:-fail}
case "$mode" in
  fail | report | fix) ;;
  *) echo "usage: $0 [fail|report|fix]" >&2; exit 2 ;;
esac
command -v clang-format >/dev/null 2>&1 ||
  { echo "check-format: clang-format is missing (scripts/install-deps.sh ci)" >&2; exit 2; }

files=()
if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  while IFS= read -r -d '' f; do files+=("$f"); done < <(git ls-files -z -- '*.cpp' '*.h')
else
  while IFS= read -r -d '' f; do files+=("$f"); done < \
    <(find . -path './build*' -prune -o -type f \( -name '*.cpp' -o -name '*.h' \) -print0)
fi

if [ "$mode" = fix ]; then
  clang-format -i --style=file "${files[@]}"
  exit 0
fi

differing=0
lines=0
for f in "${files[@]}"; do
  # The lines of the file that formatting would change or remove.
  n=$(clang-format --style=file "$f" | diff "$f" - | grep -c '^<' || true)
  if [ "$n" -gt 0 ]; then
    echo "$f: $n lines"
    differing=$((differing + 1))
    lines=$((lines + n))
  fi
done
echo "check-format: $(clang-format --version | sed 's/^.*version //'): ${#files[@]} files," \
  "$differing not formatted ($lines lines); scripts/check-format.sh fix formats them"
[ "$differing" -eq 0 ] || [ "$mode" = report ]
