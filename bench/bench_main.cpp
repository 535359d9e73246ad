// Runs the benchmark suite several times and prints the table of figures: each figure
// is a ratio of timings taken in the same run, and the table gives its median and its
// spread over the runs, since the machine's cores may be shared. Then the memory per
// live handle and the steady-state allocations of the warm natives.
//
//   regex_bench [--runs=N] [--allocation-calls=N] [--show-runs] [--module=PATH]
//               [benchmark options]
//
// --module times another module file (an older build, say) in place of the one built
// with this program; the allocation counts always come from the instrumented file built
// with it.
//
// Within a run each benchmark is repeated (--benchmark_repetitions, 15 by default, in
// random order across benchmarks) and its fastest repetition counts: on a machine whose
// cores are shared, a repetition is only ever slowed down by what else runs, and the
// module's share of a call is a difference of two timings, which the slowed ones blur.
#include <benchmark/benchmark.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "allocation_count.h"
#include "figures.h"
#include "handle_memory.h"
#include "sessions.h"

void registerMatchBenchmarks();
void registerReplaceBenchmarks();
void registerHandleBenchmarks();
void registerJitBenchmarks();

namespace {

// Keeps the CPU time per iteration of every benchmark, and shows the runs when asked.
class Collector : public benchmark::BenchmarkReporter {
 public:
  explicit Collector(bool show) : show_(show) {}
  bool ReportContext(const Context& context) override {
    return show_ ? console_.ReportContext(context) : true;
  }
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      if (run.error_occurred) {
        fprintf(stderr, "regex_bench: %s failed: %s\n", run.benchmark_name().c_str(),
                run.error_message.c_str());
        exit(1);
      }
      // Each benchmark is repeated within the run; its fastest repetition counts. Every
      // benchmark here reports in nanoseconds, the default unit.
      if (run.run_type == Run::RT_Iteration) {
        repetitions_[run.run_name.str()].push_back(run.GetAdjustedCPUTime());
      }
    }
    if (show_) console_.ReportRuns(runs);
  }

  Timings timings() const {
    Timings t;
    for (const auto& entry : repetitions_) {
      t[entry.first] = *std::min_element(entry.second.begin(), entry.second.end());
    }
    return t;
  }

 private:
  std::map<std::string, std::vector<double>> repetitions_;
  bool show_;
  benchmark::ConsoleReporter console_;
};

std::string cpuModel() {
  std::ifstream info("/proc/cpuinfo");
  std::string line;
  while (std::getline(info, line)) {
    if (line.compare(0, 10, "model name") == 0) return line.substr(line.find(':') + 2);
  }
  return "unknown";
}

}  // namespace

int main(int argc, char** argv) {
  int runs = 5;
  unsigned long allocationCalls = 100000;
  bool showRuns = false;
  // Unless told otherwise: fifteen repetitions of 0.02 s per benchmark in each run, in
  // random order across the benchmarks, so that a busy moment of the machine does not
  // fall on all repetitions of the same benchmark.
  std::string repetitions = "--benchmark_repetitions=15";
  std::string minTime = "--benchmark_min_time=0.02";
  std::string interleave = "--benchmark_enable_random_interleaving=true";
  std::vector<char*> rest = {argv[0], &repetitions[0], &minTime[0], &interleave[0]};
  for (int i = 1; i < argc; i++) {
    if (strncmp(argv[i], "--runs=", 7) == 0) {
      runs = atoi(argv[i] + 7);
    } else if (strncmp(argv[i], "--allocation-calls=", 19) == 0) {
      allocationCalls = strtoul(argv[i] + 19, nullptr, 10);
    } else if (strncmp(argv[i], "--module=", 9) == 0) {
      setModulePath(argv[i] + 9);
    } else if (strcmp(argv[i], "--show-runs") == 0) {
      showRuns = true;
    } else {
      rest.push_back(argv[i]);
    }
  }
  if (runs < 1 || allocationCalls < 2) {
    fprintf(stderr, "regex_bench: --runs must be at least 1, --allocation-calls at least 2\n");
    return 2;
  }
  int restCount = static_cast<int>(rest.size());
  benchmark::Initialize(&restCount, rest.data());
  if (benchmark::ReportUnrecognizedArguments(restCount, rest.data())) return 2;

  // First, in a child process that loads the module file before anything else has.
  const std::vector<MemoryFigure> memory = measureHandleMemory();

  registerMatchBenchmarks();
  registerReplaceBenchmarks();
  registerHandleBenchmarks();
  registerJitBenchmarks();

  std::vector<Timings> results;
  for (int r = 0; r < runs; r++) {
    fprintf(stderr, "regex_bench: run %d of %d\n", r + 1, runs);
    Collector collector(showRuns);
    benchmark::RunSpecifiedBenchmarks(&collector);
    results.push_back(collector.timings());
  }

  printf("\nMachine: %s, %ld logical CPUs online; i386 build; CPU time per call.\n\n",
         cpuModel().c_str(), sysconf(_SC_NPROCESSORS_ONLN));
  printFigureTable(benchmarkFigures(), results);

  printf("\nMemory per live handle (the C library's heap and the JIT's executable memory):\n\n");
  printMemoryTable(memory);

  printf("\nSteady-state allocations through the module's operators (instrumented file):\n\n");
  printf(
      "| Native | Calls | new per call, first half | new per call, second half | "
      "Blocks kept | No growth |\n|---|---|---|---|---|---|\n");
  for (const AllocationFigure& a : countSteadyStateAllocations(allocationCalls)) {
    const bool steady = a.newsPerCallFirstHalf == a.newsPerCallSecondHalf && a.liveGrowth == 0;
    printf("| %s | %lu | %.3f | %.3f | %ld | %s |\n", a.native.c_str(), a.calls,
           a.newsPerCallFirstHalf, a.newsPerCallSecondHalf, a.liveGrowth, steady ? "yes" : "NO");
  }
  return 0;
}
