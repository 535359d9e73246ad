#!/usr/bin/env bash
# The version strings generated from a source tree that is not a git checkout: local
# revision 0 and changeset 00000000, so the version is still four decimal numbers.
set -euo pipefail
script=${1:?usage: check_version_outside_git.sh generate_version.cmake template}
template=${2:?}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/src"
cmake -DSOURCE_DIR="$work/src" -DTEMPLATE="$template" -DOUTPUT="$work/versionlib.cpp" \
      -DPROJECT_VERSION=2.3.4 -P "$script"
grep -q 'ZORVEN_VERSION = "2.3.4.0";' "$work/versionlib.cpp"
grep -q 'ZORVEN_LOCAL_REV = "0";' "$work/versionlib.cpp"
grep -q 'ZORVEN_SHA = "00000000";' "$work/versionlib.cpp"
echo "version outside a checkout: 2.3.4.0, changeset 00000000"
