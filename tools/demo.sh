#!/usr/bin/env bash
# The main job: shows the built module file at work, loaded as the host loads it.
set -euo pipefail
build=${1:-build}
"$build/tools/module_info" "$build/regex_zorven_i386.so"
