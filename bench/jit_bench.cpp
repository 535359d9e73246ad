// The engine's JIT, measured directly: what it costs to prepare a pattern for it, and
// what it saves per match, on the chat cases and on the long text. These figures decide
// whether the module should use it.
#include <benchmark/benchmark.h>
#include <pcre.h>

#include <string>
#include <vector>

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

void execJit(benchmark::State& state, size_t index) {
  const ChatCase& c = chatCases()[index];
  DirectPattern p(c.pattern, c.flags);
  const char* error = nullptr;
  pcre_extra* extra = pcre_study(p.re(), PCRE_STUDY_JIT_COMPILE, &error);
  int ovector[150];
  for (auto _ : state) {
    benchmark::DoNotOptimize(pcre_exec(p.re(), extra, c.subject.data(),
                                       static_cast<int>(c.subject.size()), 0, 0, ovector, 150));
  }
  pcre_free_study(extra);
}

void matchAllJit(benchmark::State& state) {
  const std::string text = textWithMatchEvery8(16000);
  DirectPattern p(kPairPattern, "");
  const char* error = nullptr;
  pcre_extra* extra = pcre_study(p.re(), PCRE_STUDY_JIT_COMPILE, &error);
  int ovector[150];
  for (auto _ : state) {
    int start = 0;
    int options = 0;
    while (pcre_exec(p.re(), extra, text.data(), static_cast<int>(text.size()), start, options,
                     ovector, 150) > 0) {
      start = ovector[1];
      options = PCRE_NO_UTF8_CHECK;
    }
  }
  pcre_free_study(extra);
}

void matchAllInterpreter(benchmark::State& state) {
  const std::string text = textWithMatchEvery8(16000);
  DirectPattern p(kPairPattern, "");
  int ovector[150];
  for (auto _ : state) {
    int start = 0;
    int options = 0;
    while (p.exec(text, start, options, ovector) > 0) {
      start = ovector[1];
      options = PCRE_NO_UTF8_CHECK;
    }
  }
}

}  // namespace

void registerJitBenchmarks() {
  for (size_t i = 0; i < chatCases().size(); i++) {
    const std::string k = std::to_string(i);
    benchmark::RegisterBenchmark(benchName("jit", "compile", k).c_str(), compileOnly, i);
    benchmark::RegisterBenchmark(benchName("jit", "study", k).c_str(), studyJit, i);
    benchmark::RegisterBenchmark(benchName("jit", "exec", k).c_str(), execJit, i);
  }
  benchmark::RegisterBenchmark(benchName("jit", "scan_jit").c_str(), matchAllJit);
  benchmark::RegisterBenchmark(benchName("jit", "scan_interpreter").c_str(), matchAllInterpreter);
}
