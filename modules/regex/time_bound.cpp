#include "time_bound.h"

#include <time.h>

namespace {
uint64_t nanosecondsOf(clockid_t clock) {
  // Not on the stack: the clocks are read in callouts, which the JIT calls from frames
  // of its own that the address sanitizer takes for poisoned memory. The module runs on
  // one thread.
  static struct timespec now;
  clock_gettime(clock, &now);
  return static_cast<uint64_t>(now.tv_sec) * 1000000000ULL + static_cast<uint64_t>(now.tv_nsec);
}

// Constant, so that the control holds the production values from the module's load on,
// before any initializer runs.
constexpr TimeBoundControl productionControl() {
  return TimeBoundControl{static_cast<uint64_t>(REGEX_TIME_BOUND_US) * 1000ULL,
                          threadCpuNanoseconds,
                          monotonicNanoseconds,
                          REGEX_TIME_BOUND_TICKS,
                          UINT32_MAX,
                          0,
                          0};
}

}  // namespace

TimeBoundControl g_timeBoundControl = productionControl();

uint64_t threadCpuNanoseconds() { return nanosecondsOf(CLOCK_THREAD_CPUTIME_ID); }

uint64_t monotonicNanoseconds() { return nanosecondsOf(CLOCK_MONOTONIC); }

void resetTimeBoundControl() {
  const unsigned long guarded = g_timeBoundControl.guardedOperations;
  const unsigned long timeouts = g_timeBoundControl.timeouts;
  g_timeBoundControl = productionControl();
  g_timeBoundControl.guardedOperations = guarded;
  g_timeBoundControl.timeouts = timeouts;
}
