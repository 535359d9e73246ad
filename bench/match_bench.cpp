// regex_match_c on chat-sized subjects and regex_match_all_c over a long text, each
// next to the host's share of the same calls and the engine's own work; and
// regex_match_start reading a global match's matches one by one.
#include <benchmark/benchmark.h>
#include <stdio.h>
#include <stdlib.h>

#include <string>

#include "bench_names.h"
#include "module_session.h"
#include "workloads.h"

namespace {

void check(bool ok, const char* what) {
  if (!ok) {
    fprintf(stderr, "regex_bench: %s\n", what);
    exit(1);
  }
}

// A plugin compiles its patterns once and matches them for the rest of the map: the
// timings are of that steady state, with the caches warm.
void warmUp(ModuleSession& m, const char* native, cell subject, cell handle, cell result) {
  for (int i = 0; i < 100; i++) m.call(native, {subject, handle, result});
}

void matchCModule(benchmark::State& state, size_t index) {
  const ChatCase& c = chatCases()[index];
  ModuleSession& m = shippedModule();
  m.plugin().reset();
  const cell handle = m.compile(c.pattern, c.flags);
  const cell subject = m.plugin().string(c.subject);
  const cell result = m.plugin().ref(0);
  warmUp(m, "regex_match_c", subject, handle, result);
  for (auto _ : state) {
    benchmark::DoNotOptimize(m.call("regex_match_c", {subject, handle, result}));
  }
  m.free(handle);
}

void matchCHost(benchmark::State& state, size_t index) {
  const ChatCase& c = chatCases()[index];
  ModuleSession& m = shippedModule();
  m.plugin().reset();
  const cell handle = 1;
  const cell subject = m.plugin().string(c.subject);
  const cell result = m.plugin().ref(0);
  HostShare& share = hostShare();
  for (auto _ : state) {
    benchmark::DoNotOptimize(share.call(m.plugin(), "regex_match_c", {subject, handle, result}));
  }
}

void matchCDirect(benchmark::State& state, size_t index, bool jit) {
  const ChatCase& c = chatCases()[index];
  DirectPattern p(c.pattern, c.flags);
  int ovector[150];
  for (auto _ : state) {
    benchmark::DoNotOptimize(p.exec(c.subject, 0, 0, ovector, jit));
  }
}

// regex_match compiles (the JIT's compile included) and matches once. Next to it, the
// engine's compile, match and release.
void matchOnceModule(benchmark::State& state, size_t index) {
  const ChatCase& c = chatCases()[index];
  ModuleSession& m = shippedModule();
  m.plugin().reset();
  const cell subject = m.plugin().string(c.subject);
  const cell pattern = m.plugin().string(c.pattern);
  const cell flags = m.plugin().string(c.flags);
  const cell result = m.plugin().ref(0);
  const cell message = m.plugin().array(64);
  const cell variable = m.plugin().ref(0);
  for (auto _ : state) {
    m.plugin().at(variable) = m.call("regex_match", {subject, pattern, result, message, 63, flags});
    benchmark::DoNotOptimize(m.call("regex_free", {variable}));
  }
}

void matchOnceDirect(benchmark::State& state, size_t index) {
  const ChatCase& c = chatCases()[index];
  const int options = optionsFromLetters(c.flags);
  int ovector[150];
  for (auto _ : state) {
    const char* error = nullptr;
    int offset = 0;
    pcre* re = pcre_compile(c.pattern, options, &error, &offset, nullptr);
    benchmark::DoNotOptimize(pcre_exec(re, nullptr, c.subject.data(),
                                       static_cast<int>(c.subject.size()), 0, 0, ovector, 150));
    pcre_free(re);
  }
}

// The module must report what the engine reports, or the timings compare different work.
void checkMatchC() {
  ModuleSession& m = shippedModule();
  for (const ChatCase& c : chatCases()) {
    DirectPattern p(c.pattern, c.flags);
    int ovector[150];
    const int rc = p.exec(c.subject, 0, 0, ovector);
    m.plugin().reset();
    const cell handle = m.compile(c.pattern, c.flags);
    const cell got = m.call("regex_match_c", {m.plugin().string(c.subject), handle, m.plugin().ref(0)});
    check(got == (rc < 0 ? 0 : rc), "regex_match_c and pcre_exec disagree");
    m.free(handle);
  }
}

const size_t kMatchAllBytes = 16000;

void matchAllModule(benchmark::State& state) {
  const std::string text = textWithMatchEvery8(kMatchAllBytes);
  ModuleSession& m = shippedModule();
  m.plugin().reset();
  const cell handle = m.compile(kPairPattern, "");
  const cell subject = m.plugin().string(text);
  const cell result = m.plugin().ref(0);
  check(m.call("regex_match_all_c", {subject, handle, result}) == 3 * 2000,
        "regex_match_all_c: unexpected count");
  warmUp(m, "regex_match_all_c", subject, handle, result);
  for (auto _ : state) {
    benchmark::DoNotOptimize(m.call("regex_match_all_c", {subject, handle, result}));
  }
  m.free(handle);
}

void matchAllHost(benchmark::State& state) {
  const std::string text = textWithMatchEvery8(kMatchAllBytes);
  ModuleSession& m = shippedModule();
  m.plugin().reset();
  const cell subject = m.plugin().string(text);
  const cell result = m.plugin().ref(0);
  HostShare& share = hostShare();
  for (auto _ : state) {
    benchmark::DoNotOptimize(share.call(m.plugin(), "regex_match_all_c", {subject, 1, result}));
  }
}

void matchAllDirect(benchmark::State& state, bool jit) {
  const std::string text = textWithMatchEvery8(kMatchAllBytes);
  DirectPattern p(kPairPattern, "");
  std::vector<char> copy;
  std::vector<int> pairs;
  check(directMatchAll(p, jit, text, &copy, &pairs) == 3 * 2000,
        "direct match-all: unexpected count");
  for (auto _ : state) {
    benchmark::DoNotOptimize(directMatchAll(p, jit, text, &copy, &pairs));
  }
}

// regex_match_start as a plugin reads a global match, match after match: a call must
// cost the same however many matches there are.
const int kMatchStartCounts[] = {1000, 16000};

void matchStartModule(benchmark::State& state, int matches) {
  ModuleSession& m = shippedModule();
  m.plugin().reset();
  const cell handle = m.compile(".", "");
  const cell subject = m.plugin().string(std::string(static_cast<size_t>(matches), 'a'));
  check(m.call("regex_match_all_c", {subject, handle, m.plugin().ref(0)}) == matches,
        "regex_match_all_c: unexpected count for regex_match_start");
  cell match = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(m.call("regex_match_start", {handle, match}));
    match = match + 1 == matches ? 0 : match + 1;
  }
  m.free(handle);
}

}  // namespace

void registerMatchBenchmarks() {
  checkMatchC();
  for (size_t i = 0; i < chatCases().size(); i++) {
    const std::string k = std::to_string(i);
    benchmark::RegisterBenchmark(benchName("match_c", "module", k).c_str(), matchCModule, i);
    benchmark::RegisterBenchmark(benchName("match_c", "host", k).c_str(), matchCHost, i);
    benchmark::RegisterBenchmark(benchName("match_c", "pcre", k).c_str(), matchCDirect, i, false);
    benchmark::RegisterBenchmark(benchName("match_c", "pcre_jit", k).c_str(), matchCDirect, i,
                                 true);
    benchmark::RegisterBenchmark(benchName("match_once", "module", k).c_str(), matchOnceModule, i);
    benchmark::RegisterBenchmark(benchName("match_once", "pcre", k).c_str(), matchOnceDirect, i);
  }
  benchmark::RegisterBenchmark(benchName("match_all_c", "module").c_str(), matchAllModule);
  benchmark::RegisterBenchmark(benchName("match_all_c", "host").c_str(), matchAllHost);
  benchmark::RegisterBenchmark(benchName("match_all_c", "pcre").c_str(), matchAllDirect, false);
  benchmark::RegisterBenchmark(benchName("match_all_c", "pcre_jit").c_str(), matchAllDirect,
                               true);
  for (int matches : kMatchStartCounts) {
    benchmark::RegisterBenchmark(
        benchName("match_start", "module", std::to_string(matches)).c_str(), matchStartModule,
        matches);
  }
}
