#!/usr/bin/env bash
# One entry point for every job; each installs what it needs first.
#
#   ./build.sh demo    build the module and its tools, and show it at work
#   ./build.sh test    build, then run every test (plain build)
#   ./build.sh asan    build and run every test under AddressSanitizer and UBSan
#   ./build.sh bench   build in release mode, print the table of benchmark figures, then
#                      the worst-case report
#   ./build.sh fuzz    build the fuzz targets with clang and run each for a while
#                      (FUZZ_SECONDS, default 60)
#   ./build.sh valgrind  run the integration tests under valgrind's leak check
#
# Build trees: build/ (plain), build-asan/ (sanitizers), build-bench/ (release),
# build-fuzz/ (libFuzzer). Set JOBS to limit parallelism; BENCH_ARGS is passed to the
# benchmark program, WORST_ARGS to the worst-case report (default: --cap=60).
set -euo pipefail
cd "$(dirname "$0")"
jobs=${JOBS:-$(nproc 2>/dev/null || echo 2)}

configure_and_build() {  # dir, extra cmake arguments...
  local dir=$1
  shift
  cmake -S . -B "$dir" "$@" >/dev/null
  cmake --build "$dir" -j "$jobs"
}

case "${1:-}" in
  demo)
    scripts/install-deps.sh build
    configure_and_build build -DREGEX_BUILD_TESTS=OFF
    tools/demo.sh build
    ;;
  test)
    scripts/install-deps.sh test
    configure_and_build build -DREGEX_BUILD_TESTS=ON
    ctest --test-dir build --output-on-failure -j "$jobs"
    ;;
  asan)
    scripts/install-deps.sh test
    configure_and_build build-asan -DREGEX_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug
    ctest --test-dir build-asan --output-on-failure -j "$jobs"
    ;;
  bench)
    scripts/install-deps.sh build bench
    configure_and_build build-bench -DCMAKE_BUILD_TYPE=Release -DREGEX_BUILD_TESTS=OFF \
      -DREGEX_BUILD_TOOLS=OFF -DREGEX_BUILD_BENCH=ON
    # shellcheck disable=SC2086
    build-bench/bench/regex_bench ${BENCH_ARGS:-}
    echo
    # shellcheck disable=SC2086
    build-bench/bench/regex_worst_case ${WORST_ARGS:---cap=60}
    ;;
  fuzz)
    scripts/install-deps.sh build ci
    CC=clang CXX=clang++ configure_and_build build-fuzz -DREGEX_FUZZ=ON \
      -DREGEX_BUILD_TESTS=OFF -DREGEX_BUILD_TOOLS=OFF
    fuzz/run.sh build-fuzz "${FUZZ_SECONDS:-60}"
    ;;
  valgrind)
    scripts/install-deps.sh test ci
    configure_and_build build -DREGEX_BUILD_TESTS=ON
    # The module's own new and delete stay its own (on calloc and free, which valgrind
    # watches), as in the host; the allocation tests count them. Code the engine's JIT
    # writes into memory it reuses must be translated afresh (--smc-check).
    valgrind --soname-synonyms=somalloc=nouserintercepts --smc-check=all-non-file \
      --leak-check=full \
      --errors-for-leak-kinds=definite,indirect --error-exitcode=1 \
      build/tests/module_tests
    ;;
  *)
    sed -n '2,15p' "$0" | sed 's/^# \{0,1\}//'
    exit 2
    ;;
esac
