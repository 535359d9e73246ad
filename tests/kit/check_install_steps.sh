#!/usr/bin/env bash
# Follows the server README's unpack step, as root, into a host folder whose modules/,
# scripting/ and scripting/include/ belong to the server's user with mode 750, and
# checks that they keep their owner and mode and that every file of the package lands
# in its place. The command is the README's own line, VERSION and HOST_FOLDER filled in.
#
#   check_install_steps.sh BUILD_DIR SERVER_README
set -euo pipefail
build=${1:?usage: check_install_steps.sh BUILD_DIR SERVER_README}
readme=${2:?usage: check_install_steps.sh BUILD_DIR SERVER_README}
if [ "$(id -u)" != 0 ]; then
  echo "skipped: the unpack step is checked as root, on folders of another owner"
  exit 77
fi
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
status=0
fail() {
  echo "FAIL: $*"
  status=1
}

step=$(sed -n 's/^    \(tar -xzf regex_zorven-VERSION-i386\.tar\.gz .*\)$/\1/p' "$readme")
if [ -z "$step" ] || [ "$(wc -l <<<"$step")" != 1 ]; then
  echo "FAIL: the README has no single unpack line 'tar -xzf regex_zorven-VERSION-i386.tar.gz ...'"
  exit 1
fi
cpack --config "$build/CPackConfig.cmake" -B "$scratch/package" >/dev/null
archive=$(find "$scratch/package" -maxdepth 1 -name 'regex_zorven-*-i386.tar.gz' -printf '%f\n')
version=${archive#regex_zorven-}
version=${version%-i386.tar.gz}

# The host's folder as its own user left it, with a file of its own in each folder.
host=$scratch/host
owner=4242:4243
for dir in "$host" "$host/modules" "$host/scripting" "$host/scripting/include"; do
  mkdir -p "$dir"
  touch "$dir/own-file"
done
chown -R "$owner" "$host"
chmod 750 "$host" "$host/modules" "$host/scripting" "$host/scripting/include"
before=$(cd "$host" && find . -printf '%p %u:%g %m\n' | LC_ALL=C sort)

command=${step//VERSION/$version}
command=${command//HOST_FOLDER/$host}
(cd "$scratch/package" && eval "$command") || fail "the README's unpack line failed: $command"

after=$(cd "$host" && find . -printf '%p %u:%g %m\n' | LC_ALL=C sort)
changed=$(LC_ALL=C comm -23 <(echo "$before") <(echo "$after"))
[ -z "$changed" ] || fail "the unpack step changed the host's own folders or files:
$changed
now:
$(LC_ALL=C comm -13 <(echo "$before") <(echo "$after"))"
while IFS= read -r file; do
  [ -f "$host/$file" ] || fail "$file is not in the host folder after the unpack step"
  [ "$(stat -c %A "$host/$file" 2>/dev/null | cut -c8)" = r ] ||
    fail "$file is not readable by every user"
done < <(tar -tzf "$scratch/package/$archive" | grep -v '/$')
[ -x "$host/scripting/regex-try" ] || fail "scripting/regex-try is not executable"

[ $status -eq 0 ] && echo "the README's unpack step keeps the host's folders as they were: $command"
exit $status
