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

TimeBoundControl productionControl() {
  TimeBoundControl c;
  c.boundNanoseconds = static_cast<uint64_t>(REGEX_TIME_BOUND_US) * 1000ULL;
  c.cpuNanoseconds = threadCpuNanoseconds;
  c.cheapNanoseconds = monotonicNanoseconds;
  c.ticks = REGEX_TIME_BOUND_TICKS;
  c.guardFromLength = UINT32_MAX;
  c.guardedOperations = 0;
  c.timeouts = 0;
  return c;
}

TimeBoundControl g_control = productionControl();
}  // namespace

uint64_t threadCpuNanoseconds() { return nanosecondsOf(CLOCK_THREAD_CPUTIME_ID); }

uint64_t monotonicNanoseconds() { return nanosecondsOf(CLOCK_MONOTONIC); }

TimeBoundControl& timeBoundControl() { return g_control; }

void resetTimeBoundControl() {
  const unsigned long guarded = g_control.guardedOperations;
  const unsigned long timeouts = g_control.timeouts;
  g_control = productionControl();
  g_control.guardedOperations = guarded;
  g_control.timeouts = timeouts;
}
