// Steady-state allocations of the natives a plugin calls most, counted by the module's
// own allocation operators in the instrumented module file.
#ifndef REGEX_BENCH_ALLOCATION_COUNT_H
#define REGEX_BENCH_ALLOCATION_COUNT_H

#include <string>
#include <vector>

struct AllocationFigure {
  std::string native;
  unsigned long calls;
  double newsPerCallFirstHalf;  // operator new/new[] calls per native call
  double newsPerCallSecondHalf;
  long liveGrowth;  // news - deletes over all the calls: blocks kept
};

std::vector<AllocationFigure> countSteadyStateAllocations(unsigned long calls);

#endif
