#!/usr/bin/env bash
# One entry point for every job; each installs what it needs first.
#
#   ./build.sh demo    build the module and its tools, and show it at work
#   ./build.sh test    build, then run every test (plain build)
#   ./build.sh asan    build and run every test under AddressSanitizer and UBSan
#   ./build.sh bench   build in release mode, print the table of benchmark figures, then
#                      the worst-case report and the false-refusal report
#   ./build.sh fuzz    build the fuzz targets with clang and run each for a while
#                      (FUZZ_SECONDS, default 60)
#   ./build.sh valgrind  run the integration tests under valgrind's leak check
#   ./build.sh lint    shellcheck on every shell script, clang-format's check on the code
#
# Each job builds with a preset of CMakePresets.json (cmake --preset NAME works alike):
# build/ (plain; demo, without the tests), build-asan/ (asan), build-bench/ (bench),
# build-fuzz/ (fuzz). Set JOBS to limit parallelism, REGEX_WERROR=1 to fail on compiler
# warnings, REGEX_FORMAT_CHECK=report for a format check that only reports; BENCH_ARGS is
# passed to the benchmark program, WORST_ARGS to the worst-case report (--cap=60),
# REFUSAL_ARGS to the false-refusal report (--cap=60).
set -euo pipefail
cd "$(dirname "$0")"
jobs=${JOBS:-$(nproc 2>/dev/null || echo 2)}
werror=OFF
[ "${REGEX_WERROR:-0}" = 1 ] && werror=ON

configure_and_build() {  # preset
  cmake --preset "$1" -DREGEX_WERROR="$werror" >/dev/null
  cmake --build --preset "$1" -j "$jobs"
}

case "${1:-}" in
  demo)
    scripts/install-deps.sh build
    configure_and_build demo
    tools/demo.sh build
    ;;
  test)
    scripts/install-deps.sh test
    configure_and_build plain
    ctest --preset plain -j "$jobs"
    ;;
  asan)
    scripts/install-deps.sh test
    configure_and_build asan
    ctest --preset asan -j "$jobs"
    ;;
  bench)
    scripts/install-deps.sh build bench
    configure_and_build bench
    # shellcheck disable=SC2086
    build-bench/bench/regex_bench ${BENCH_ARGS:-}
    echo
    # shellcheck disable=SC2086
    build-bench/bench/regex_worst_case ${WORST_ARGS:---cap=60}
    echo
    # shellcheck disable=SC2086
    build-bench/bench/regex_false_refusals ${REFUSAL_ARGS:---cap=60}
    ;;
  fuzz)
    scripts/install-deps.sh build ci
    configure_and_build fuzz
    fuzz/run.sh build-fuzz "${FUZZ_SECONDS:-60}"
    ;;
  valgrind)
    scripts/install-deps.sh test ci
    configure_and_build plain
    # The module's own new and delete stay its own (on calloc and free, which valgrind
    # watches), as in the host; the allocation tests count them. Code the engine's JIT
    # writes into memory it reuses must be translated afresh (--smc-check). The run takes
    # about 90 s; a hang fails the job after 20 minutes instead of stalling it.
    timeout 1200 valgrind --soname-synonyms=somalloc=nouserintercepts --smc-check=all-non-file \
      --leak-check=full \
      --errors-for-leak-kinds=definite,indirect --error-exitcode=1 \
      build/tests/module_tests
    ;;
  lint)
    scripts/install-deps.sh ci
    scripts/check-shell.sh
    scripts/check-format.sh "${REGEX_FORMAT_CHECK:-fail}"
    ;;
  *)
    # The comment block at the top, however long it grows.
    sed -n '1d; /^#/!q; s/^# \{0,1\}//; p' "$0"
    exit 2
    ;;
esac
