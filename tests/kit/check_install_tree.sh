#!/usr/bin/env bash
# Installs the build into a scratch prefix and packs it with CPack, then checks that
# both hold exactly the server tree and that the installed module file loads.
#
#   check_install_tree.sh BUILD_DIR MODULE_INFO_TOOL
set -euo pipefail
build=${1:?usage: check_install_tree.sh BUILD_DIR MODULE_INFO_TOOL}
module_info=${2:?usage: check_install_tree.sh BUILD_DIR MODULE_INFO_TOOL}
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
status=0

expected="docs/regex/README.md
docs/regex/natives.md
docs/regex/templates.md
modules/regex_zorven_i386.so
scripting/include/regex.inc"

cmake --install "$build" --prefix "$scratch/tree" >/dev/null
installed=$(cd "$scratch/tree" && find . -type f | sed 's|^\./||' | LC_ALL=C sort)
if [ "$installed" != "$expected" ]; then
  echo "FAIL: the install tree differs from the server tree:"
  diff <(echo "$expected") <(echo "$installed") || true
  status=1
fi
if ! "$module_info" "$scratch/tree/modules/regex_zorven_i386.so" | grep -q '^natives:  16$'; then
  echo "FAIL: the installed module file does not load with its sixteen natives"
  status=1
fi

cpack --config "$build/CPackConfig.cmake" -B "$scratch/package" >/dev/null
archives=("$scratch"/package/*.tar.gz)
if [ ${#archives[@]} -ne 1 ] || [ ! -f "${archives[0]}" ]; then
  echo "FAIL: CPack did not make exactly one archive: ${archives[*]}"
  exit 1
fi
top=$(basename "${archives[0]}" .tar.gz)
packed=$(tar -tzf "${archives[0]}" | grep -v '/$' | sed "s|^$top/||" | LC_ALL=C sort)
if [ "$packed" != "$expected" ]; then
  echo "FAIL: the archive $(basename "${archives[0]}") differs from the server tree:"
  diff <(echo "$expected") <(echo "$packed") || true
  status=1
fi
exit $status
