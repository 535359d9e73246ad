// regex_replace of ([a-z])(\d) by $2 over texts of three sizes, next to the host's share
// of the same calls, a direct engine loop that builds the output once, and PCRE2's own
// global substitution; and a replace of a chat log whose rewritten text outgrows its
// buffer, where the text is spliced match by match; and regex_replace_fn on the same
// text, with a public that reads group 2 and replies it, as a plugin's function would.
#include <benchmark/benchmark.h>
#include <pcre2.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "bench_names.h"
#include "plugin_contract.h"
#include "sessions.h"
#include "workloads.h"

namespace {

// The plugin declares one buffer of the largest size for every text, as a plugin that
// keeps one message buffer does.
const cell kMaxLength = REGEX_MAX_STRING_LENGTH;
const size_t kArrayCells = kMaxLength + 1;
const char* const kTemplate = "$2";

void fail(const char* what) {
  fprintf(stderr, "regex_bench: %s\n", what);
  exit(1);
}

// regex_replace rewrites the plugin's array, so every call needs a fresh copy of the
// text: the loop goes through a batch of copies and restores them outside the timing.
class TextCopies {
 public:
  TextCopies(host::Plugin& plugin, const std::string& text)
      : plugin_(plugin), original_(kArrayCells, 0) {
    for (size_t i = 0; i < text.size(); i++) original_[i] = static_cast<unsigned char>(text[i]);
    const size_t copies = 32;
    for (size_t i = 0; i < copies; i++) addresses_.push_back(plugin.array(kArrayCells));
    restore();
  }
  size_t size() const { return addresses_.size(); }
  cell operator[](size_t i) const { return addresses_[i]; }
  void restore() {
    for (cell a : addresses_) {
      memcpy(plugin_.resolve(a, kArrayCells, "text copy"), original_.data(),
             kArrayCells * sizeof(cell));
    }
  }

 private:
  host::Plugin& plugin_;
  std::vector<cell> original_;
  std::vector<cell> addresses_;
};

template <typename Call>
void replaceLoop(benchmark::State& state, TextCopies& copies, Call call) {
  size_t next = 0;
  for (auto _ : state) {
    if (next == copies.size()) {
      state.PauseTiming();
      copies.restore();
      next = 0;
      state.ResumeTiming();
    }
    benchmark::DoNotOptimize(call(copies[next++]));
  }
}

std::string expectedResult(const std::string& text) {
  DirectPattern p(kPairPattern, "");
  std::vector<char> out(text.size() + 1);
  directReplaceByGroup2(p, false, text, out.data());
  return out.data();
}

void replaceModule(benchmark::State& state, size_t bytes) {
  const std::string text = textWithMatchEvery8(bytes);
  host::Session& m = shippedModule();
  m.plugin().reset();
  const cell handle = compileOrDie(m, kPairPattern, "");
  const cell tmpl = m.plugin().string(kTemplate);
  const cell result = m.plugin().ref(0);
  TextCopies copies(m.plugin(), text);
  if (m.replaceAt(handle, copies[0], kMaxLength, tmpl, 0, result) != static_cast<cell>(bytes / 8) ||
      m.plugin().readString(copies[0]) != expectedResult(text)) {
    fail("regex_replace and the direct loop disagree");
  }
  // The steady state of a pattern used again and again, with the caches warm.
  for (int i = 0; i < 40; i++) {
    copies.restore();
    m.replaceAt(handle, copies[0], kMaxLength, tmpl, 0, result);
  }
  copies.restore();
  replaceLoop(state, copies,
              [&](cell text) { return m.replaceAt(handle, text, kMaxLength, tmpl, 0, result); });
  freeOrDie(m, handle);
}

void replaceHost(benchmark::State& state, size_t bytes) {
  const std::string text = textWithMatchEvery8(bytes);
  host::Session& m = shippedModule();
  m.plugin().reset();
  const cell tmpl = m.plugin().string(kTemplate);
  const cell result = m.plugin().ref(0);
  TextCopies copies(m.plugin(), text);
  HostShare& share = hostShare();
  share.setReplacedText(expectedResult(text));
  replaceLoop(state, copies, [&](cell text) {
    return share.call(m.plugin(), "regex_replace", {1, text, kMaxLength, tmpl, 0, result});
  });
}

void replaceDirect(benchmark::State& state, size_t bytes, bool jit) {
  const std::string text = textWithMatchEvery8(bytes);
  DirectPattern p(kPairPattern, "");
  std::vector<char> out(kArrayCells);
  for (auto _ : state) {
    benchmark::DoNotOptimize(directReplaceByGroup2(p, jit, text, out.data()));
  }
}

void replacePcre2(benchmark::State& state, size_t bytes, bool jit) {
  const std::string text = textWithMatchEvery8(bytes);
  int error = 0;
  PCRE2_SIZE offset = 0;
  pcre2_code* code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(kPairPattern),
                                   PCRE2_ZERO_TERMINATED, 0, &error, &offset, nullptr);
  if (jit && pcre2_jit_compile(code, PCRE2_JIT_COMPLETE) != 0) fail("PCRE2's JIT refused");
  pcre2_match_data* data = pcre2_match_data_create_from_pattern(code, nullptr);
  std::vector<char> out(kArrayCells);
  auto substitute = [&]() {
    PCRE2_SIZE length = out.size();
    const int rc = pcre2_substitute(code, reinterpret_cast<PCRE2_SPTR>(text.data()), text.size(), 0,
                                    PCRE2_SUBSTITUTE_GLOBAL, data, nullptr,
                                    reinterpret_cast<PCRE2_SPTR>(kTemplate), 2,
                                    reinterpret_cast<PCRE2_UCHAR*>(out.data()), &length);
    return rc;
  };
  if (substitute() != static_cast<int>(bytes / 8) || expectedResult(text) != out.data()) {
    fail("pcre2_substitute and the direct loop disagree");
  }
  for (auto _ : state) {
    benchmark::DoNotOptimize(substitute());
  }
  pcre2_match_data_free(data);
  pcre2_code_free(code);
}

// \S+ by $0! over the 16 KB chat log in a buffer of 16,384 bytes: the text fills it after
// a few matches, and every splice after that is cut.
void replaceOutgrown(benchmark::State& state) {
  const std::string& text = chatLog16k();
  host::Session& m = shippedModule();
  m.plugin().reset();
  const cell handle = compileOrDie(m, kOutgrowPattern, "");
  const cell tmpl = m.plugin().string(kOutgrowTemplate);
  const cell result = m.plugin().ref(0);
  TextCopies copies(m.plugin(), text);
  const cell replaced = m.replaceAt(handle, copies[0], kMaxLength, tmpl, 0, result);
  if (replaced <= 0 || m.plugin().readString(copies[0]).size() != static_cast<size_t>(kMaxLength)) {
    fail("the chat log's replace did not fill its buffer");
  }
  copies.restore();
  replaceLoop(state, copies,
              [&](cell text) { return m.replaceAt(handle, text, kMaxLength, tmpl, 0, result); });
  freeOrDie(m, handle);
}

// regex_replace_fn with a public that gives what $2 gives: group 2 read into an array
// with regex_match_start and regex_substr, then replied from there.
void replaceFnModule(benchmark::State& state, size_t bytes) {
  const std::string text = textWithMatchEvery8(bytes);
  host::Session& m = shippedModule();
  m.plugin().reset();
  const cell handle = compileOrDie(m, kPairPattern, "");
  const cell group = m.plugin().array(64);
  m.addPublic("OnPair", [&m, group](const std::vector<cell>& args, int*) {
    const cell start = m.call("regex_match_start", {args[0], args[1]});
    m.call("regex_substr", {args[0], start + 2, group, 63});
    return m.call("regex_reply", {args[0], group});
  });
  const cell callback = m.plugin().string("OnPair");
  const cell result = m.plugin().ref(0);
  TextCopies copies(m.plugin(), text);
  auto call = [&](cell text) {
    return m.call("regex_replace_fn", {handle, text, kMaxLength, callback, 0, result});
  };
  if (call(copies[0]) != static_cast<cell>(bytes / 8) ||
      m.plugin().readString(copies[0]) != expectedResult(text)) {
    fail("regex_replace_fn and the direct loop disagree");
  }
  copies.restore();
  replaceLoop(state, copies, call);
  freeOrDie(m, handle);
}

}  // namespace

void registerReplaceBenchmarks() {
  benchmark::RegisterBenchmark(benchName("replace_outgrown", "module", "16362").c_str(),
                               replaceOutgrown);
  for (size_t bytes : kReplaceSizes) {
    const std::string n = std::to_string(bytes);
    benchmark::RegisterBenchmark(benchName("replace", "module", n).c_str(), replaceModule, bytes);
    benchmark::RegisterBenchmark(benchName("replace", "host", n).c_str(), replaceHost, bytes);
  }
  const size_t largest = kReplaceSizes[2];
  const std::string n = std::to_string(largest);
  benchmark::RegisterBenchmark(benchName("replace_fn", "module", n).c_str(), replaceFnModule,
                               largest);
  for (bool jit : {false, true}) {
    const char* suffix = jit ? "_jit" : "";
    benchmark::RegisterBenchmark(benchName("replace", std::string("pcre") + suffix, n).c_str(),
                                 replaceDirect, largest, jit);
    benchmark::RegisterBenchmark(benchName("replace", std::string("pcre2") + suffix, n).c_str(),
                                 replacePcre2, largest, jit);
  }
}
