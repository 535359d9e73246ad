// regex_match_c on chat-sized subjects and regex_match_all_c over a long text, each
// next to the host's share of the same calls and the engine's own work; regex_match and
// regex_match_all compiling, matching and freeing in one go, next to the engine's
// compile, match and release; and regex_match_start reading a global match's matches one
// by one.
#include <benchmark/benchmark.h>
#include <stdio.h>
#include <stdlib.h>

#include <string>

#include "bench_names.h"
#include "sessions.h"
#include "workloads.h"

namespace {

// Ends the whole program, so no table is made from timings of work that differs. Its callers run
// it outside their timed loops.
void check(bool ok, const char* what) {
  if (!ok) {
    fprintf(stderr, "regex_bench: %s\n", what);
    exit(1);
  }
}

// A plugin compiles its patterns once and matches them for the rest of the map: the
// timings are of that steady state, with the caches warm.
void warmUp(host::Session& m, const char* native, cell subject, cell handle, cell result) {
  // regex_match_c and regex_match_all_c take the same three arguments in the same order, so one
  // loop serves both; the return values are dropped.
  for (int i = 0; i < 100; i++) m.call(native, {subject, handle, result});
}

// The library may call a benchmark function several times with growing iteration counts, so the
// setup starts with a reset of the plugin's memory, and the handle is freed at the end: the
// session is shared with the other benchmarks and would keep it. The time includes the host's
// share, which matchCHost measures separately.
void matchCModule(benchmark::State& state, size_t index) {
  const ChatCase& c = chatCases()[index];
  host::Session& m = shippedModule();
  m.plugin().reset();
  const cell handle = compileOrDie(m, c.pattern, c.flags);
  const cell subject = m.plugin().string(c.subject);
  const cell result = m.plugin().ref(0);
  warmUp(m, "regex_match_c", subject, handle, result);
  for (auto _ : state) {
    benchmark::DoNotOptimize(m.call("regex_match_c", {subject, handle, result}));
  }
  freeOrDie(m, handle);
}

void matchCHost(benchmark::State& state, size_t index) {
  const ChatCase& c = chatCases()[index];
  host::Session& m = shippedModule();
  m.plugin().reset();
  // No pattern is compiled here. The natives of hostShare only make the host-service calls, so the
  // handle is just a number to pass.
  const cell handle = 1;
  const cell subject = m.plugin().string(c.subject);
  const cell result = m.plugin().ref(0);
  HostShare& share = hostShare();
  for (auto _ : state) {
    benchmark::DoNotOptimize(share.call(m.plugin(), "regex_match_c", {subject, handle, result}));
  }
}

// The pattern is compiled before the loop, as in matchCModule, so the two compare matching alone.
// `jit` selects between the pcre and pcre_jit timings of the same case.
void matchCDirect(benchmark::State& state, size_t index, bool jit) {
  const ChatCase& c = chatCases()[index];
  DirectPattern p(c.pattern, c.flags);
  DirectResults results;
  for (auto _ : state) {
    benchmark::DoNotOptimize(directMatch(p, jit, c.subject, &results));
  }
}

// A chat hook's one-shot regex_match: compile, match, free, message after message, with
// the few patterns of its plugin in turn. Next to it, the engine's compile, match and
// release of the same patterns on the same subjects.
void matchOnceModule(benchmark::State& state) {
  const std::vector<ChatCase>& cases = chatCases();
  host::Session& m = shippedModule();
  m.plugin().reset();
  // Parallel vectors: index k picks the subject, pattern and flags of one case. They are filled
  // before the loop, so placing strings in plugin memory is not timed.
  std::vector<cell> subjects, patterns, flags;
  for (const ChatCase& c : cases) {
    subjects.push_back(m.plugin().string(c.subject));
    patterns.push_back(m.plugin().string(c.pattern));
    flags.push_back(m.plugin().string(c.flags));
  }
  const cell result = m.plugin().ref(0);
  const cell message = m.plugin().array(64);
  const cell variable = m.plugin().ref(0);
  size_t k = 0;
  for (auto _ : state) {
    // regex_free takes the address of a variable and not the handle itself, so the returned handle
    // is stored in one first. The message array has 64 cells and 63 is passed, which leaves one
    // for the terminator.
    m.plugin().at(variable) =
        m.call("regex_match", {subjects[k], patterns[k], result, message, 63, flags[k]});
    benchmark::DoNotOptimize(m.call("regex_free", {variable}));
    // Steps through the cases in turn and wraps at the end: with three cases k runs 0, 1, 2, 0.
    // matchOnceDirect steps the same way, so both average over the same mix.
    k = k + 1 == cases.size() ? 0 : k + 1;
  }
}

void matchOnceDirect(benchmark::State& state) {
  const std::vector<ChatCase>& cases = chatCases();
  DirectResults results;
  size_t k = 0;
  for (auto _ : state) {
    const ChatCase& c = cases[k];
    // The flag letters are translated inside the loop because regex_match also receives them as
    // letters on every call. The false asks for a single match; matchAllOnceDirect passes true to
    // go through the whole subject.
    benchmark::DoNotOptimize(
        directCompileAndMatch(c.pattern, optionsFromLetters(c.flags), c.subject, false, &results));
    k = k + 1 == cases.size() ? 0 : k + 1;
  }
}

// regex_match_all on a chat line, the handle freed at once.
void matchAllOnceModule(benchmark::State& state) {
  host::Session& m = shippedModule();
  m.plugin().reset();
  const cell subject = m.plugin().string(chatLine200());
  const cell pattern = m.plugin().string(kMentionPattern);
  const cell message = m.plugin().array(64);
  const cell result = m.plugin().ref(0);
  const cell variable = m.plugin().ref(0);
  for (auto _ : state) {
    // Unlike regex_match, this native takes its options as a number in third place and the result
    // cell last; the direct version passes the same 0.
    m.plugin().at(variable) = m.call("regex_match_all", {subject, pattern, 0, message, 63, result});
    benchmark::DoNotOptimize(m.call("regex_free", {variable}));
  }
}

void matchAllOnceDirect(benchmark::State& state) {
  DirectResults results;
  for (auto _ : state) {
    benchmark::DoNotOptimize(
        directCompileAndMatch(kMentionPattern, 0, chatLine200(), true, &results));
  }
}

// The module must report what the engine reports, or the timings compare different work.
void checkMatchC() {
  host::Session& m = shippedModule();
  for (const ChatCase& c : chatCases()) {
    DirectPattern p(c.pattern, c.flags);
    // Room for 50 offset pairs, since pcre_exec keeps the last third of the vector as workspace.
    int ovector[150];
    const int rc = p.exec(c.subject, 0, 0, ovector);
    m.plugin().reset();
    const cell handle = compileOrDie(m, c.pattern, c.flags);
    const cell got =
        m.call("regex_match_c", {m.plugin().string(c.subject), handle, m.plugin().ref(0)});
    // pcre_exec reports no match as -1, where the native returns 0: an rc of -1 must give 0, and
    // an rc of 4 must give 4.
    check(got == (rc < 0 ? 0 : rc), "regex_match_c and pcre_exec disagree");
    freeOrDie(m, handle);
  }
  m.plugin().reset();
  DirectResults results;
  const cell result = m.plugin().ref(0);
  const cell handle = m.call(
      "regex_match_all", {m.plugin().string(chatLine200()), m.plugin().string(kMentionPattern), 0,
                          m.plugin().array(64), 63, result});
  // The handle is tested first, so the result cell is compared only after a call that succeeded.
  // regex_match_all returns the handle and leaves its count in that cell, which is why `result` is
  // created before the call and kept.
  check(handle > 0 && static_cast<size_t>(m.plugin().at(result)) ==
                          directCompileAndMatch(kMentionPattern, 0, chatLine200(), true, &results),
        "regex_match_all and the direct loop disagree");
  freeOrDie(m, handle);
}

// With a match every 8 bytes, this is 2000 matches.
const size_t kMatchAllBytes = 16000;

void matchAllModule(benchmark::State& state) {
  const std::string text = textWithMatchEvery8(kMatchAllBytes);
  host::Session& m = shippedModule();
  m.plugin().reset();
  const cell handle = compileOrDie(m, kPairPattern, "");
  const cell subject = m.plugin().string(text);
  const cell result = m.plugin().ref(0);
  // The count covers the whole match and both groups of each match: 16000 / 8 = 2000 matches,
  // times 3, is 6000. matchAllDirect must reach the same number, with and without the JIT.
  check(m.call("regex_match_all_c", {subject, handle, result}) == 3 * 2000,
        "regex_match_all_c: unexpected count");
  warmUp(m, "regex_match_all_c", subject, handle, result);
  for (auto _ : state) {
    benchmark::DoNotOptimize(m.call("regex_match_all_c", {subject, handle, result}));
  }
  freeOrDie(m, handle);
}

void matchAllHost(benchmark::State& state) {
  const std::string text = textWithMatchEvery8(kMatchAllBytes);
  host::Session& m = shippedModule();
  m.plugin().reset();
  const cell subject = m.plugin().string(text);
  const cell result = m.plugin().ref(0);
  HostShare& share = hostShare();
  for (auto _ : state) {
    // Handle 1 is again only a number; the long subject is what makes this call cost the host
    // time.
    benchmark::DoNotOptimize(share.call(m.plugin(), "regex_match_all_c", {subject, 1, result}));
  }
}

void matchAllDirect(benchmark::State& state, bool jit) {
  const std::string text = textWithMatchEvery8(kMatchAllBytes);
  DirectPattern p(kPairPattern, "");
  DirectResults results;
  check(directMatchAll(p, jit, text, &results) == 3 * 2000, "direct match-all: unexpected count");
  for (auto _ : state) {
    benchmark::DoNotOptimize(directMatchAll(p, jit, text, &results));
  }
}

// regex_match_start as a plugin reads a global match, match after match: a call must
// cost the same however many matches there are.
const int kMatchStartCounts[] = {1000, 16000};

void matchStartModule(benchmark::State& state, int matches) {
  host::Session& m = shippedModule();
  m.plugin().reset();
  const cell handle = compileOrDie(m, ".", "");
  const cell subject = m.plugin().string(std::string(static_cast<size_t>(matches), 'a'));
  // "." matches each 'a' once and has no groups, so the count equals the number of matches. This
  // call also leaves in the handle the matches that the loop reads, so it has to come before it.
  check(m.call("regex_match_all_c", {subject, handle, m.plugin().ref(0)}) == matches,
        "regex_match_all_c: unexpected count for regex_match_start");
  cell match = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(m.call("regex_match_start", {handle, match}));
    // Visits every match in turn and stays in range: with 1000 matches, 999 is followed by 0. A
    // lookup that scanned from the first match would show a higher mean time at 16000 matches than
    // at 1000.
    match = match + 1 == matches ? 0 : match + 1;
  }
  freeOrDie(m, handle);
}

}  // namespace

void registerMatchBenchmarks() {
  // Runs while the benchmarks are being registered, before any of them is timed, and ends the
  // program if the module and the engine disagree.
  checkMatchC();
  for (size_t i = 0; i < chatCases().size(); i++) {
    const std::string k = std::to_string(i);
    // The four variants of a case share the index k in their names, which lets timings of the same
    // pattern and subject be set side by side. Arguments after the function are handed on to it:
    // the index, then for matchCDirect the choice of the JIT.
    benchmark::RegisterBenchmark(benchName("match_c", "module", k).c_str(), matchCModule, i);
    benchmark::RegisterBenchmark(benchName("match_c", "host", k).c_str(), matchCHost, i);
    benchmark::RegisterBenchmark(benchName("match_c", "pcre", k).c_str(), matchCDirect, i, false);
    benchmark::RegisterBenchmark(benchName("match_c", "pcre_jit", k).c_str(), matchCDirect, i,
                                 true);
  }
  benchmark::RegisterBenchmark(benchName("match_once", "module").c_str(), matchOnceModule);
  benchmark::RegisterBenchmark(benchName("match_once", "pcre").c_str(), matchOnceDirect);
  benchmark::RegisterBenchmark(benchName("match_all_once", "module").c_str(), matchAllOnceModule);
  benchmark::RegisterBenchmark(benchName("match_all_once", "pcre").c_str(), matchAllOnceDirect);
  benchmark::RegisterBenchmark(benchName("match_all_c", "module").c_str(), matchAllModule);
  benchmark::RegisterBenchmark(benchName("match_all_c", "host").c_str(), matchAllHost);
  benchmark::RegisterBenchmark(benchName("match_all_c", "pcre").c_str(), matchAllDirect, false);
  benchmark::RegisterBenchmark(benchName("match_all_c", "pcre_jit").c_str(), matchAllDirect, true);
  // The count is part of the name, so the timings for 1000 and 16000 matches stay apart and can be
  // compared.
  for (int matches : kMatchStartCounts) {
    benchmark::RegisterBenchmark(
        benchName("match_start", "module", std::to_string(matches)).c_str(), matchStartModule,
        matches);
  }
}
