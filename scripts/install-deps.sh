#!/usr/bin/env bash
# Installs the Debian packages a job needs, and only those that are missing.
#
#   scripts/install-deps.sh PROFILE...
#
# Profiles: build (the module and its tools), test (the tests), ci (fuzzing, leak checks,
# the shell and format checks, on top of test), bench (the benchmarks). Runs apt-get as
# root, or through sudo when it is not root. The i386 architecture is added to dpkg when
# a package needs it.
set -euo pipefail

packages_for() {
  case "$1" in
    build) echo "cmake make g++ g++-multilib libpcre3-dev:i386 nlohmann-json3-dev" ;;
    test) echo "cmake make g++ g++-multilib libpcre3-dev:i386 nlohmann-json3-dev libgtest-dev:i386 perl binutils" ;;
    ci) echo "clang libclang-rt-14-dev valgrind libc6-dbg:i386 shellcheck clang-format" ;;
    bench) echo "libbenchmark-dev:i386 libpcre2-dev:i386" ;;
    *) echo "install-deps: unknown profile '$1' (build, test, ci, bench)" >&2; exit 2 ;;
  esac
}

[ $# -gt 0 ] || { echo "usage: $0 PROFILE..." >&2; exit 2; }
wanted=()
for profile in "$@"; do
  # shellcheck disable=SC2207
  wanted+=($(packages_for "$profile"))
done

is_installed() {
  [ "$(dpkg-query -W -f='${db:Status-Status}' "$1" 2>/dev/null)" = "installed" ]
}

missing=()
if command -v dpkg-query >/dev/null 2>&1; then
  for pkg in "${wanted[@]}"; do
    is_installed "$pkg" || missing+=("$pkg")
  done
else
  missing=("${wanted[@]}")
fi
# Nothing to do: the common case on a prepared machine, and no root needed for it.
[ ${#missing[@]} -eq 0 ] && exit 0

if ! command -v apt-get >/dev/null 2>&1; then
  echo "install-deps: these packages are missing and this is not a Debian system with apt:" >&2
  echo "  ${missing[*]}" >&2
  echo "Install their equivalents (32-bit g++, PCRE 8.x for i386, ...) and run again." >&2
  exit 1
fi

if [ "$(id -u)" -eq 0 ]; then
  as_root=()
elif command -v sudo >/dev/null 2>&1 && sudo -n true 2>/dev/null; then
  as_root=(sudo)
elif command -v sudo >/dev/null 2>&1 && [ -t 0 ]; then
  as_root=(sudo)  # sudo will ask for the password
else
  echo "install-deps: these packages are missing, and installing them needs root:" >&2
  echo "  ${missing[*]}" >&2
  echo "Run this command as root or with sudo, or install them first:" >&2
  echo "  dpkg --add-architecture i386 && apt-get update && apt-get install ${missing[*]}" >&2
  exit 1
fi

echo "install-deps: installing ${missing[*]}"
if printf '%s\n' "${missing[@]}" | grep -q ':i386$' &&
   ! dpkg --print-foreign-architectures | grep -qx i386; then
  "${as_root[@]}" dpkg --add-architecture i386
fi
export DEBIAN_FRONTEND=noninteractive
"${as_root[@]}" apt-get update -q
"${as_root[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"

still=()
for pkg in "${missing[@]}"; do
  is_installed "$pkg" || still+=("$pkg")
done
if [ ${#still[@]} -gt 0 ]; then
  echo "install-deps: could not install: ${still[*]}" >&2
  exit 1
fi
