#!/usr/bin/env bash
# The rooms of modules/regex include only downwards (the README's table of rooms): no
# file below the pattern object includes its header or the replacer's, none below the
# cache includes the cache's, and the contract headers include nothing of the module.
#
#   check_module_rooms.sh MODULE_DIR
set -euo pipefail
dir=${1:?usage: check_module_rooms.sh MODULE_DIR}
cd "$dir"
status=0

# The files given that include one of `headers` (a grep -E alternation).
includes() {
  local headers=$1
  shift
  grep -lE "^#include \"(${headers})\"" "$@" || true
}

# The pattern object and the replacer sit side by side at the top, with the natives.
top='module.cpp|CRegEx\.h|CRegEx\.cpp|replacer\.h|replacer\.cpp|replace_template\.h|replace_template\.cpp|match_view\.h|reply_replace\.h|reply_replace\.cpp'
below_object=()
below_cache=()
for f in *.h *.cpp; do
  [[ $f =~ ^(${top})$ ]] && continue
  below_object+=("$f")
  [[ $f =~ ^pattern_cache ]] || below_cache+=("$f")
done

for f in $(includes 'CRegEx\.h|match_view\.h|replacer\.h|replace_template\.h' "${below_object[@]}"); do
  echo "FAIL: $f, below the pattern object, includes it or its replacer"
  status=1
done
for f in $(includes 'pattern_cache\.h' "${below_cache[@]}"); do
  echo "FAIL: $f, below the cache of compiled patterns, includes it"
  status=1
done
for f in contract/*.h; do
  if grep -qE '^#include "' "$f"; then
    echo "FAIL: $f, of the contract, includes a header of the project"
    status=1
  fi
done
[ "$status" -eq 0 ] && echo "the rooms of $dir include only downwards"
exit "$status"
