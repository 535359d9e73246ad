// regex_compile + regex_free while other handles are alive: what a plugin pays for a
// short-lived pattern on a server whose plugins keep many patterns compiled.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "bench_names.h"
#include "sessions.h"

namespace {

const int kLiveHandles[] = {1, 100, 10000};

void compileFree(benchmark::State& state, int live) {
  host::Session& m = shippedModule();
  m.plugin().reset();
  // The live handles take the lowest slots, so a new pattern goes after all of them.
  // The strings they were compiled from go: the host's lookup of plugin memory would
  // otherwise slow down with the plugin's blocks, and this measures the module.
  std::vector<cell> kept;
  for (int i = 0; i < live; i++) kept.push_back(compileOrDie(m, "a", ""));
  m.plugin().reset();
  const cell pattern = m.plugin().string("^[!/](\\w+)\\s*(.*)$");
  const cell flags = m.plugin().string("");
  const cell offset = m.plugin().ref(0);
  const cell message = m.plugin().array(64);
  const cell variable = m.plugin().ref(0);
  for (auto _ : state) {
    m.plugin().at(variable) = m.call("regex_compile", {pattern, offset, message, 63, flags});
    benchmark::DoNotOptimize(m.call("regex_free", {variable}));
  }
  for (cell h : kept) freeOrDie(m, h);
}

}  // namespace

void registerHandleBenchmarks() {
  for (int live : kLiveHandles) {
    benchmark::RegisterBenchmark(benchName("compile_free", "module", std::to_string(live)).c_str(),
                                 compileFree, live);
  }
}
