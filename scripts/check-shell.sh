#!/usr/bin/env bash
# Runs shellcheck on every shell script git tracks (a name ending in .sh, or a first line
# that starts a shell) and fails on any finding.
#
#   scripts/check-shell.sh
set -euo pipefail
cd "$(dirname "$0")/.."
command -v shellcheck >/dev/null 2>&1 ||
  { echo "check-shell: shellcheck is missing (scripts/install-deps.sh ci)" >&2; exit 2; }

scripts=()
while IFS= read -r -d '' f; do
  if [[ $f == *.sh ]] || head -n 1 -- "$f" | grep -qE '^#!.*[/ ](ba|da)?sh\b'; then
    scripts+=("$f")
  fi
done < <(git ls-files -z)
shellcheck -- "${scripts[@]}"
echo "check-shell: ${#scripts[@]} scripts, no findings"
