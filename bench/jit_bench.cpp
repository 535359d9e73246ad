// What the engine's JIT costs to prepare, next to a compile: every compile of a pattern
// the JIT takes pays it, once per pattern kept in the module's cache. With the matches
// timed under the JIT and the interpreter (match_bench.cpp), these figures say after how
// many matches the JIT pays for itself.
#include <benchmark/benchmark.h>
#include <pcre.h>

#include <string>

#include "bench_names.h"
#include "workloads.h"

namespace {

void compileOnly(benchmark::State& state, size_t index) {
  const ChatCase& c = chatCases()[index];
  const char* error = nullptr;
  int offset = 0;
  const int options = optionsFromLetters(c.flags);
  for (auto _ : state) {
    pcre* re = pcre_compile(c.pattern, options, &error, &offset, nullptr);
    pcre_free(re);
  }
}

void studyJit(benchmark::State& state, size_t index) {
  const ChatCase& c = chatCases()[index];
  DirectPattern p(c.pattern, c.flags);
  const char* error = nullptr;
  for (auto _ : state) {
    pcre_extra* extra = pcre_study(p.re(), PCRE_STUDY_JIT_COMPILE, &error);
    pcre_free_study(extra);
  }
}

}  // namespace

void registerJitBenchmarks() {
  for (size_t i = 0; i < chatCases().size(); i++) {
    const std::string k = std::to_string(i);
    benchmark::RegisterBenchmark(benchName("jit", "compile", k).c_str(), compileOnly, i);
    benchmark::RegisterBenchmark(benchName("jit", "study", k).c_str(), studyJit, i);
  }
}
