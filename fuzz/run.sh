#!/usr/bin/env bash
# Runs every fuzz target of a REGEX_FUZZ build for a bounded time, starting from the
# committed seed corpus. New inputs go to BUILD/fuzz-work/<target>/, never into the
# repository. A crash, a failed check or an input running past 300 s fails the run; its
# input is left in BUILD/fuzz-artifacts/<target>/ and printed, to be committed under
# fuzz/regressions/<target>/, where the tests replay it. The targets are those the build
# lists in BUILD/fuzz/targets.txt (fuzz/CMakeLists.txt writes it).
#
#   fuzz/run.sh BUILD SECONDS_PER_TARGET
set -uo pipefail
cd "$(dirname "$0")/.." || exit 2
build=${1:?usage: fuzz/run.sh BUILD SECONDS}
seconds=${2:?usage: fuzz/run.sh BUILD SECONDS}
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1}
export LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$PWD/fuzz/lsan.supp:print_suppressions=0}

count_files() { find "$1" -mindepth 1 -maxdepth 1 | wc -l; }

targets=$build/fuzz/targets.txt
if [ ! -s "$targets" ]; then
  echo "no fuzz targets listed in $targets: is $build a REGEX_FUZZ build?" >&2
  exit 2
fi

status=0
while read -r target; do
  # FUZZ_SKIP: targets to leave out, separated by spaces (their seeds and regression
  # inputs are still replayed by the tests).
  case " ${FUZZ_SKIP:-} " in
    *" $target "*)
      echo "== fuzz $target: skipped (FUZZ_SKIP)"
      continue
      ;;
  esac
  work=$build/fuzz-work/$target
  artifacts=$build/fuzz-artifacts/$target
  log=$build/fuzz-$target.log
  mkdir -p "$work" "$artifacts"
  echo "== fuzz $target for ${seconds}s"
  "$build/fuzz/fuzz_$target" -max_total_time="$seconds" -timeout=300 -print_final_stats=1 \
    -artifact_prefix="$artifacts/" "$work" "fuzz/corpus/$target" </dev/null >"$log" 2>&1
  rc=$?
  grep -E '^(Done|stat::number_of_executed_units|stat::average_exec_per_sec)' "$log" || true
  grep -E '#[0-9]+[[:space:]]+DONE' "$log" | tail -1 || true
  echo "corpus: $(count_files "$work") new inputs, $(count_files "fuzz/corpus/$target") seeds"
  if [ $rc -ne 0 ]; then
    status=1
    echo "FAIL: fuzz_$target exited with $rc; the end of its log ($log):"
    tail -40 "$log"
    for input in "$artifacts"/*; do
      [ -f "$input" ] || continue
      echo "input kept: $input (commit it as fuzz/regressions/$target/<name>)"
      od -A d -t x1z "$input" | head -40
    done
  fi
done <"$targets"
exit $status
