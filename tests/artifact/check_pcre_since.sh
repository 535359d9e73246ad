#!/usr/bin/env bash
# The oldest PCRE the module file works with: every engine function it imports must be
# in the table (pcre_since.txt) with the first 8.x release that has it, and each doc
# that tells servers what they need must say "PCRE 8.NN or later" with the latest of
# those releases, and name no other 8.NN release. A change that imports a new function
# fails here until the table and the docs say what it needs.
#
#   check_pcre_since.sh MODULE.so TABLE DOC.md...
set -euo pipefail
module=${1:?usage: check_pcre_since.sh MODULE.so TABLE DOC.md...}
table=${2:?usage: check_pcre_since.sh MODULE.so TABLE DOC.md...}
shift 2
[ $# -gt 0 ] || { echo "usage: check_pcre_since.sh MODULE.so TABLE DOC.md..."; exit 2; }
status=0

imports=$(nm -D --undefined-only "$module" | awk '{print $NF}' | sed 's/@.*//' |
  grep '^pcre_' | LC_ALL=C sort -u || true)
if [ -z "$imports" ]; then
  echo "FAIL: $module imports no pcre_ symbol"
  exit 1
fi

oldest=8.00
oldest_by=""
for symbol in $imports; do
  since=$(awk -v s="$symbol" '$1 == s { print $2 }' "$table")
  if ! [[ $since =~ ^8\.[0-9][0-9]$ ]]; then
    echo "FAIL: the module imports $symbol, which $table does not list with a release" \
         "(8.NN): add the first PCRE 8.x release that has it, from the engine's ChangeLog"
    status=1
    continue
  fi
  if [ "${since#8.}" -gt "${oldest#8.}" ]; then
    oldest=$since
    oldest_by=$symbol
  fi
done

for doc in "$@"; do
  if ! grep -qF "PCRE $oldest or later" "$doc"; then
    echo "FAIL: $doc does not say \"PCRE $oldest or later\" (needed for ${oldest_by:-every import})"
    status=1
  fi
  others=$(grep -o '\b8\.[0-9][0-9]\b' "$doc" | grep -vxF "$oldest" | LC_ALL=C sort -u || true)
  if [ -n "$others" ]; then
    echo "FAIL: $doc names PCRE ${others//$'\n'/ } where the oldest release the module works with is $oldest"
    status=1
  fi
done

[ $status -eq 0 ] && echo "PCRE $oldest or later (for ${oldest_by:-every import}): ${imports//$'\n'/ }"
exit $status
