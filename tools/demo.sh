#!/usr/bin/env bash
# The main job: the built module file at work. It is loaded as the host loads it, and
# regex-try calls its natives as a plugin would, on two small examples.
set -euo pipefail
build=${1:-build}
tool="$build/tools/regex-try"

example() {
  echo
  local quoted
  quoted=$(printf " '%s'" "${@:2}")
  echo "\$ regex-try $1$quoted"
  "$tool" "$@"
}

"$build/tools/module_info" "$build/regex_zorven_i386.so"
# A replace with a numbered and a named group (the template is regex-try's, not the shell's).
# shellcheck disable=SC2016
example replace 'map harbor by Alice, map quarry by Bob' 'map (\w+) by (?<author>\w+)' '${author} made $1'
# A global match: every name=value pair, with both groups of each.
example match-all 'kills=12 deaths=3 score=150' '(\w+)=(\d+)'
echo
echo "Try your own: $tool --help"
