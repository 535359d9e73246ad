#!/usr/bin/env bash
# Installs the build into a scratch prefix and packs it with CPack, then checks what a
# server gets: exactly the server tree, with no top folder in the archive; a stripped
# module file that loads, whose debug information is in the debug component and found
# through its debug link; installed docs whose links all lead to installed files; and
# archives named after the module file's own version; regex-try installed beside them,
# using the tree's module file and needing no more of a server than the module does.
#
#   check_install_tree.sh BUILD_DIR MODULE_INFO_TOOL
set -euo pipefail
build=${1:?usage: check_install_tree.sh BUILD_DIR MODULE_INFO_TOOL}
module_info=${2:?usage: check_install_tree.sh BUILD_DIR MODULE_INFO_TOOL}
here=$(cd "$(dirname "$0")" && pwd)
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
status=0
fail() {
  echo "FAIL: $*"
  status=1
}
files_under() {  # dir: its files, as paths relative to it, sorted
  (cd "$1" && find . -type f | sed 's|^\./||' | LC_ALL=C sort)
}

module=modules/regex_zorven_i386.so
tool=scripting/regex-try
expected_server="docs/regex/README.md
docs/regex/guide.md
docs/regex/natives.md
docs/regex/regex-try.md
docs/regex/templates.md
$module
scripting/include/regex.inc
$tool"
expected_debug="$module.debug"

# CPack first: it brings the build up to date before it packs, so that what is installed
# next is what it packed, even after a commit since the last build.
cpack --config "$build/CPackConfig.cmake" -B "$scratch/package" >/dev/null

tree=$scratch/tree
cmake --install "$build" --prefix "$tree" >/dev/null
installed=$(files_under "$tree")
if [ "$installed" != "$expected_server" ]; then
  fail "the install tree differs from the server tree:"
  diff <(echo "$expected_server") <(echo "$installed") || true
fi

info=$("$module_info" "$tree/$module" || true)
grep -q '^natives:  18$' <<<"$info" || fail "the installed module file does not load with its eighteen natives"
version=$(sed -n 's/^version: *//p' <<<"$info")
[[ $version =~ ^[0-9]+\.[0-9]+\.[0-9]+\.[0-9]+$ ]] ||
  fail "the installed module file's version is '$version', not four numbers"

# Stripped: the dynamic symbols the host needs, and no symbol table or debug sections.
sections=$(readelf -SW "$tree/$module")
if grep -Eq ' \.(symtab|debug_[a-z_]+) ' <<<"$sections"; then
  fail "the installed module file is not stripped:"
  grep -E ' \.(symtab|debug_[a-z_]+) ' <<<"$sections"
fi
link=$(readelf --debug-dump=links "$tree/$module" 2>/dev/null | sed -n 's/^ *Separate debug info file: //p')
[ "$link" = regex_zorven_i386.so.debug ] ||
  fail "the installed module file's debug link names '$link', not regex_zorven_i386.so.debug"

# What the loader brings in for each file: the README's ldd sentence, word for word
# (the kernel's linux-gate.so.1 and the loader beside the two libraries).
loaded() {  # file: the names ldd lists, sorted
  ldd "$1" | awk '{print $1}' | LC_ALL=C sort
}
expected_loaded="/lib/ld-linux.so.2
libc.so.6
libpcre.so.3
linux-gate.so.1"
sanitized() {  # file: true for a sanitizer build, whose runtime brings its own libraries
  local libs
  libs=$(ldd "$1")
  grep -q 'libasan' <<<"$libs"
}
for file in "$module" "$tool"; do
  if sanitized "$tree/$file"; then
    echo "note: $file is a sanitizer build; its libraries are not checked"
    continue
  fi
  [ "$(loaded "$tree/$file")" = "$expected_loaded" ] || {
    fail "ldd lists more or less for $file than the README says:"
    ldd "$tree/$file"
  }
done
if ! sanitized "$tree/$tool"; then
  # Stripped, and with the C++ runtime linked in: the tool's NEEDED entries are the C
  # library (with its loader) and PCRE,
  needed=$(readelf -d "$tree/$tool" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p' | LC_ALL=C sort)
  [ "$needed" = "$(printf 'ld-linux.so.2\nlibc.so.6\nlibpcre.so.3')" ] ||
    fail "the installed regex-try needs '${needed//$'\n'/ }', not only libc and PCRE"
  # and the newest C library version it asks for is the one the docs give, 2.36.
  newest=$(objdump -T "$tree/$tool" | grep -o 'GLIBC_[0-9.]*' | sort -uV | tail -1)
  [ "$newest" = GLIBC_2.36 ] ||
    fail "the installed regex-try needs $newest of the C library; the docs say GLIBC_2.36"
fi
readelf -SW "$tree/$tool" | grep -Eq ' \.(symtab|debug_[a-z_]+) ' &&
  fail "the installed regex-try is not stripped"
# Installed, the tool loads the module file of its own tree.
"$tree/$tool" --version | grep -qF "the module $tree/scripting/../$module: RegEx $version" ||
  fail "the installed regex-try does not load the installed module file: $("$tree/$tool" --version 2>&1)"
[ "$("$tree/$tool" -t replace 'a-b' '-' '+')" = "a+b" ] ||
  fail "the installed regex-try does not replace"

# The debug component alone, then beside the module file, where the link must find it
# (readelf checks the link's checksum) and it must be the same build.
cmake --install "$build" --component debug --prefix "$scratch/debug" >/dev/null
debug_only=$(files_under "$scratch/debug")
[ "$debug_only" = "$expected_debug" ] ||
  fail "the debug component holds '$debug_only', not $expected_debug"
cmake --install "$build" --component debug --prefix "$tree" >/dev/null
followed=$(readelf --debug-dump=follow-links --debug-dump=info "$tree/$module" 2>&1 | sed -n 1,3p)
if ! grep -q "loaded from .*/$expected_debug)" <<<"$followed" || grep -q 'CRC' <<<"$followed"; then
  fail "the debug link does not lead to the installed debug file:"
  echo "$followed"
fi
build_id() { readelf -n "$1" | sed -n 's/^ *Build ID: //p'; }
module_id=$(build_id "$tree/$module")
if [ -z "$module_id" ] || [ "$module_id" != "$(build_id "$tree/$expected_debug")" ]; then
  fail "the module file and its debug file have different build ids"
fi
readelf -SW "$tree/$expected_debug" | grep -q ' \.debug_info ' ||
  fail "the debug file holds no debug information"
rm "$tree/$expected_debug"

# The installed docs are read where they are installed.
docs=()
while IFS= read -r doc; do docs+=("$tree/$doc"); done < <(grep '\.md$' <<<"$installed")
perl "$here/check_doc_links.pl" "${docs[@]}" >"$scratch/links" || {
  fail "installed docs link to files that are not installed:"
  cat "$scratch/links"
}

# The archives: the same trees, no top folder, the module file's version in their names.
archives=$(find "$scratch/package" -maxdepth 1 -name '*.tar.gz' -printf '%f\n' 2>/dev/null |
  LC_ALL=C sort || true)
expected_archives="regex_zorven-$version-i386-debug.tar.gz
regex_zorven-$version-i386.tar.gz"
if [ "$archives" != "$expected_archives" ]; then
  fail "CPack made '${archives//$'\n'/ }', not '${expected_archives//$'\n'/ }'"
  exit 1
fi
check_archive() {  # archive, expected files
  local packed
  packed=$(tar -tzf "$scratch/package/$1" | grep -v '/$' | LC_ALL=C sort)
  [ "$packed" = "$2" ] && return
  fail "the archive $1 differs from its tree:"
  diff <(echo "$2") <(echo "$packed") || true
}
check_archive "regex_zorven-$version-i386.tar.gz" "$expected_server"
check_archive "regex_zorven-$version-i386-debug.tar.gz" "$expected_debug"
tar -xzf "$scratch/package/regex_zorven-$version-i386.tar.gz" -C "$scratch/package" "$module" \
  2>/dev/null || true
cmp -s "$scratch/package/$module" "$tree/$module" ||
  fail "the archive's module file is not the installed, stripped one"

[ $status -eq 0 ] && echo "install tree and archives hold the server tree of $version"
exit $status
