#!/usr/bin/env bash
# Checks the facts a host relies on about the module file:
#  1. its dynamic symbol table defines exactly the seven entry points and the four
#     unsized global allocation operators;
#  2. it needs only the C library and PCRE (no C++ runtime, no libgcc_s);
#  3. no dynamic relocation refers to the allocation operators, so the module's own
#     new and delete are bound to its own operators and a C++ runtime loaded in the
#     host cannot take them over;
#  4. its imports are bound at load time (BIND_NOW), so that a missing one makes the
#     load fail instead of a later call.
set -euo pipefail
module=${1:?usage: check_module_file.sh MODULE.so}
status=0

expected_exports="ZORVEN_Attach
ZORVEN_CheckGame
ZORVEN_Detach
ZORVEN_PluginsLoaded
ZORVEN_PluginsUnloaded
ZORVEN_PluginsUnloading
ZORVEN_Query
_ZdaPv
_ZdlPv
_Znaj
_Znwj"
exports=$(nm -D --defined-only "$module" | awk '{print $NF}' | LC_ALL=C sort)
if [ "$exports" != "$expected_exports" ]; then
  echo "FAIL: exported symbols differ from the expected eleven:"
  diff <(echo "$expected_exports") <(echo "$exports") || true
  status=1
fi

needed=$(readelf -d "$module" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p' | LC_ALL=C sort)
if [ "$needed" != "$(printf 'libc.so.6\nlibpcre.so.3')" ]; then
  echo "FAIL: NEEDED entries are not exactly libc and PCRE:"
  echo "$needed"
  status=1
fi

relocs=$(readelf -rW "$module" | grep -E '_Znwj|_Znaj|_ZdlPv|_ZdaPv' || true)
if [ -n "$relocs" ]; then
  echo "FAIL: dynamic relocations refer to the allocation operators:"
  echo "$relocs"
  status=1
fi

if ! readelf -d "$module" | grep -Eq '\((FLAGS|FLAGS_1)\).* NOW'; then
  echo "FAIL: the module file is not linked to bind its imports at load time (-z now)"
  status=1
fi

file_type=$(readelf -h "$module" | sed -n 's/^ *Machine: *//p')
if [ "$file_type" != "Intel 80386" ]; then
  echo "FAIL: machine is '$file_type', not Intel 80386"
  status=1
fi

[ $status -eq 0 ] && echo "module file facts hold: $module"
exit $status
