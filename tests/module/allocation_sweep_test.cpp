// Fails the module's Nth allocation, for every N along an integration scenario that
// uses every native, named groups and the replace buffers. The call that meets the
// failure must give one of its native's documented out-of-memory results; run again,
// with allocation working, it must give what it gave in a run without failures, and
// so must every later call. After detach nothing is left allocated but the failed call.
#include <pcre.h>

#include <functional>
#include <set>

#include "instrumented_module.h"
#include "module_fixture.h"

namespace {

struct Outcome {
  cell rc;
  cell resultCell;
  std::string text;  // the message, substring or rewritten text the plugin received
  size_t logLines;
  bool operator==(const Outcome& o) const {
    return rc == o.rc && resultCell == o.resultCell && text == o.text && logLines == o.logLines;
  }
};
std::ostream& operator<<(std::ostream& os, const Outcome& o) {
  return os << "{rc " << o.rc << ", cell " << o.resultCell << ", \"" << o.text << "\", "
            << o.logLines << " log lines}";
}

// What a native documents for a failed allocation.
enum class OnFailure {
  kNothing,       // allocates nothing
  kCompile,       // no slot, pattern object or name: -1, offset 0, "out of memory"
  kCompileMatch,  // that, or no subject copy or result list: -2 with PCRE_ERROR_NOMEMORY
  kMatch,         // no subject copy or result list: -2 with PCRE_ERROR_NOMEMORY
  kReplace,       // no subject copy, result list or work buffer: the same, the text untouched
};

struct Step {
  const char* name;
  OnFailure onFailure;
  std::function<Outcome()> run;
  std::string untouchedText;  // what the plugin's string holds when nothing is written
};

bool isDocumentedFailure(const Step& step, const Outcome& o) {
  const Outcome outOfMemory{-1, 0, "out of memory", 0};
  const Outcome noMemory{-2, PCRE_ERROR_NOMEMORY, step.untouchedText, 0};
  switch (step.onFailure) {
    case OnFailure::kCompile:
      return o == outOfMemory;
    case OnFailure::kCompileMatch:
      return o == outOfMemory || o == noMemory;
    case OnFailure::kMatch:
    case OnFailure::kReplace:
      return o == noMemory;
    default:
      return false;
  }
}

class AllocationSweep : public InstrumentedModuleTest {
 protected:
  void SetUp() override {
    InstrumentedModuleTest::SetUp();
    // regex_replace_fn's public: each match in angle brackets.
    plugin.addPublic("OnSweep", [this](const std::vector<cell>& args, int*) {
      const cell start = host.call(plugin, "regex_match_start", {args[0], args[1]});
      const cell buffer = plugin.array(64);
      host.call(plugin, "regex_substr", {args[0], start, buffer, 63});
      return host.call(plugin, "regex_reply",
                       {args[0], str("<" + plugin.readString(buffer) + ">")});
    });
    buildScenario();
  }

  cell str(const std::string& s) { return plugin.string(s); }
  Outcome finish(cell rc, cell resultCell, const std::string& text) {
    return Outcome{rc, resultCell, text, host.takeLog().size()};
  }
  Outcome compile(const std::string& pattern, const std::string& letters) {
    const cell offset = plugin.ref(-9), message = plugin.array(64);
    const cell rc =
        host.call(plugin, "regex_compile", {str(pattern), offset, message, 63, str(letters)});
    return finish(rc, plugin.at(offset), plugin.readString(message));
  }
  Outcome compileEx(const std::string& pattern, int options) {
    const cell offset = plugin.ref(-9), message = plugin.array(64);
    const cell rc =
        host.call(plugin, "regex_compile_ex", {str(pattern), options, message, 63, offset});
    return finish(rc, plugin.at(offset), plugin.readString(message));
  }
  Outcome match(const std::string& subject, const std::string& pattern, const char* letters) {
    const cell result = plugin.ref(-9), message = plugin.array(64);
    std::vector<cell> args{str(subject), str(pattern), result, message, 63};
    if (letters) args.push_back(str(letters));
    const cell rc = host.call(plugin, "regex_match", args);
    return finish(rc, plugin.at(result), plugin.readString(message));
  }
  Outcome matchAll(const std::string& subject, const std::string& pattern, int options) {
    const cell result = plugin.ref(-9), message = plugin.array(64);
    const cell rc = host.call(plugin, "regex_match_all",
                              {str(subject), str(pattern), options, message, 63, result});
    return finish(rc, plugin.at(result), plugin.readString(message));
  }
  Outcome matchWith(const char* native, const std::string& subject, cell handle) {
    const cell result = plugin.ref(-9);
    const cell rc = host.call(plugin, native, {str(subject), handle, result});
    return finish(rc, plugin.at(result), "");
  }
  Outcome substr(cell handle, cell index, cell maxLen) {
    const cell buffer = plugin.array(static_cast<size_t>(maxLen) + 1);
    const cell rc = host.call(plugin, "regex_substr", {handle, index, buffer, maxLen});
    return finish(rc, 0, plugin.readString(buffer));
  }
  Outcome replace(cell handle, const std::string& text, cell maxLen, const std::string& tmpl,
                  cell flags) {
    const host::Session::Replaced r = session.replace(handle, text, maxLen, tmpl, flags);
    return finish(r.rc, r.resultCell, r.text);
  }
  Outcome replaceFn(cell handle, const std::string& text, cell maxLen, cell flags) {
    const cell array = session.textArray(text, host::cellsForMaxLength(maxLen));
    const cell result = plugin.ref(-9);
    const cell rc = host.call(plugin, "regex_replace_fn",
                              {handle, array, maxLen, str("OnSweep"), flags, result});
    return finish(rc, plugin.at(result), plugin.readString(array));
  }
  Outcome freeHandle(cell handle) {
    const cell variable = plugin.ref(handle);
    const cell rc = host.call(plugin, "regex_free", {variable});
    return finish(rc, plugin.at(variable), "");
  }

  void add(const char* name, OnFailure onFailure, std::function<Outcome()> run,
           const std::string& untouched = "") {
    scenario.push_back(Step{name, onFailure, std::move(run), untouched});
  }

  void buildScenario() {
    using F = OnFailure;
    add("compile with names", F::kCompile,
        [=] { return compile("(?<word>[a-z]+)(?<num>\\d)?", "i"); });
    add("compile_ex dupnames", F::kCompile,
        [=] { return compileEx("(?<n>a)|(?<n>b)", PCRE_DUPNAMES); });
    add("compile rejected", F::kCompile, [=] { return compile("(", ""); });
    add("match with letters", F::kCompileMatch, [=] { return match("xABy", "(?<p>a)(b)", "i"); });
    // Three matches of three pairs: the pair list grows twice, moving its pairs.
    add("match_all", F::kCompileMatch, [=] { return matchAll("a1 b2 c3", "(\\w)(?<d>\\d)", 0); });
    add("match, no match", F::kCompileMatch, [=] { return match("abc", "z", nullptr); });
    add("match_c", F::kMatch, [=] { return matchWith("regex_match_c", "ABC7 def", 1); });
    add("match_all_c", F::kMatch, [=] { return matchWith("regex_match_all_c", "ab", 2); });
    add("substr", F::kNothing, [=] { return substr(1, 2, 63); });
    add("substr across matches", F::kNothing, [=] { return substr(4, 5, 63); });
    add(
        "replace names", F::kReplace,
        [=] { return replace(1, "abc1 de2", 63, "${num}${word}", 0); }, "abc1 de2");
    add(
        "replace dupnames", F::kReplace, [=] { return replace(2, "ab", 63, "[${n}]", 0); }, "ab");
    add(
        "replace nocopy", F::kReplace, [=] { return replace(1, "x1 y2", 63, "<$&>", 1); }, "x1 y2");
    add(
        "replace cut", F::kReplace, [=] { return replace(1, "abc1 de2", 5, "XYZW$1", 0); },
        "abc1 de2");
    add(
        "replace empty matches", F::kReplace, [=] { return replace(3, "ab", 63, "-", 0); }, "ab");
    add("substr after replace", F::kNothing, [=] { return substr(1, 0, 63); });
    add("free", F::kNothing, [=] { return freeHandle(3); });
    add("free", F::kNothing, [=] { return freeHandle(4); });
    add("free twice", F::kNothing, [=] { return freeHandle(4); });
    add("compile into the freed slot", F::kCompile, [=] { return compileEx("(?<x>x*)", 0); });
    add(
        "replace with the new pattern", F::kReplace, [=] { return replace(3, "ab", 63, "-", 0); },
        "ab");
    add("invalid handle", F::kNothing, [=] { return matchWith("regex_match_c", "a", 9); });
    add("compile overlapping matches", F::kCompile, [=] { return compile("a|(?<=\\Ka)b", ""); });
    add(
        "replace cut at the end, overlapping", F::kReplace,
        [=] { return replace(4, "abab", 5, "<$&>", 4); }, "abab");
    add("match start", F::kNothing, [=] { return read("regex_match_start", {4, 3}); });
    add("match groups", F::kNothing, [=] { return read("regex_match_groups", {1, 1}); });
    add("substr name", F::kNothing, [=] { return substrName(1, 0, "num"); });
    add("quote", F::kNothing, [=] { return quote("a+(b)"); });
    // Handles 1 to 4 are in use: the next compiles fill the handle table and its
    // free-slot list up to their first block of 8, and the ninth slot grows both.
    for (int i = 0; i < 4; i++) {
      add("compile into a new slot", F::kCompile, [=] { return compile("x", ""); });
    }
    add("compile, the handle table grows", F::kCompile, [=] { return compile("x", ""); });
    add("free in the grown table", F::kNothing, [=] { return freeHandle(9); });
    // "z" has stayed in the pattern cache since its handle was cleared for no match.
    add("compile a pattern the cache keeps", F::kCompile, [=] { return compile("z", ""); });
    add("match with it", F::kMatch, [=] { return matchWith("regex_match_c", "xyz", 9); });
    // Patterns the module rewrites before the engine reads them: their edits and text.
    add("compile a rewritten pattern", F::kCompile,
        [=] { return compileEx("(?(1)^())(?<RA>a)(?(R)b)[\\W\\pL]+", PCRE_UTF8); });
    add("compile a rewritten pattern refused", F::kCompile,
        [=] { return compileEx("(?<abc>x)(?(ab)y)", 0); });
    add("compile a rewritten pattern rejected", F::kCompile,
        [=] { return compileEx("X+(?#c)?(", 0); });
    // The replies' copy of the text and their list, and the matches they replace.
    add(
        "replace_fn", F::kReplace, [=] { return replaceFn(1, "abc1 de2", 63, 0); }, "abc1 de2");
    add(
        "replace_fn cut", F::kReplace, [=] { return replaceFn(1, "abc1 de2", 9, 0); }, "abc1 de2");
  }

  // A native that returns a value and writes nothing.
  Outcome read(const char* native, std::vector<cell> args) {
    return finish(host.call(plugin, native, args), 0, "");
  }
  Outcome substrName(cell handle, cell match, const std::string& name) {
    const cell buffer = plugin.array(64);
    const cell rc = host.call(plugin, "regex_substr_name", {handle, match, str(name), buffer, 63});
    return finish(rc, 0, plugin.readString(buffer));
  }
  Outcome quote(const std::string& text) {
    const cell buffer = plugin.array(64);
    const cell rc = host.call(plugin, "regex_quote", {str(text), buffer, 63});
    return finish(rc, 0, plugin.readString(buffer));
  }

  // The position of the step of that name in the scenario (the last of that name).
  size_t stepNamed(const std::string& name) const {
    size_t found = scenario.size();
    for (size_t i = 0; i < scenario.size(); i++) {
      if (name == scenario[i].name) found = i;
    }
    EXPECT_LT(found, scenario.size()) << "no step " << name;
    return found;
  }

  // Runs the scenario from a fresh attach with allocation number `failAt` (counted
  // from the attach, 0 for none) failing; compares with `clean` when it is given.
  std::vector<Outcome> run(unsigned long failAt, const std::vector<Outcome>* clean) {
    EXPECT_EQ(host.attach(), ZORVEN_OK);
    const unsigned long base = hooks->news, freedBefore = hooks->deletes;
    hooks->failAt = failAt ? base + failAt : 0;
    std::vector<Outcome> outcomes;
    for (size_t i = 0; i < scenario.size(); i++) {
      plugin.reset();
      const Step& step = scenario[i];
      const unsigned long before = hooks->news;
      const unsigned long missesBefore = cache->misses, bypassesBefore = cache->bypasses;
      Outcome o = step.run();
      const bool failedHere = hooks->failAt > before && hooks->failAt <= hooks->news;
      if (failedHere) failuresMet.insert(step.name);
      // The cache's own allocations: its record of a pattern it had to compile (then
      // "out of memory"), and its index (then the pattern goes around the cache).
      const bool bypassed = cache->bypasses > bypassesBefore;
      if (!clean) cleanBypasses.push_back(bypassed);
      if (failedHere && cache->misses > missesBefore && o == Outcome{-1, 0, "out of memory", 0}) {
        failuresMet.insert("the cache's record of a pattern");
      }
      if (failedHere && clean && o == (*clean)[i] && bypassed && !cleanBypasses[i]) {
        failuresMet.insert("the cache's index");
      }
      if (clean && !(o == (*clean)[i])) {
        EXPECT_TRUE(failedHere && isDocumentedFailure(step, o))
            << "step " << i << " (" << step.name << "), allocation " << failAt << ": got " << o
            << ", without the failure " << (*clean)[i];
        o = step.run();
        EXPECT_EQ(o, (*clean)[i]) << "step " << i << " (" << step.name << ") run again";
      }
      outcomes.push_back(o);
    }
    hooks->failAt = 0;
    host.detach();
    const unsigned long failed = failAt && base + failAt <= hooks->news ? 1 : 0;
    EXPECT_EQ(hooks->news - base - failed, hooks->deletes - freedBefore)
        << "allocation " << failAt << ": something outlived the detach";
    allocations = hooks->news - base;
    return outcomes;
  }

  std::vector<Step> scenario;
  unsigned long allocations = 0;
  std::set<std::string> failuresMet;  // steps that met a failed allocation
  std::vector<bool> cleanBypasses;    // whether each step went around the cache, without failures
};

TEST_F(AllocationSweep, EveryFailedAllocationGivesADocumentedResult) {
  const std::vector<Outcome> clean = run(0, nullptr);
  const unsigned long total = allocations;
  // The scenario does what it says, so the comparison means something.
  EXPECT_EQ(clean[0].rc, 1);
  EXPECT_EQ(clean[2].rc, -1);
  EXPECT_EQ(clean[3], (Outcome{3, 3, "", 0}));
  EXPECT_EQ(clean[4], (Outcome{4, 9, "", 0}));
  EXPECT_EQ(clean[10].text, "1abc 2de");
  EXPECT_EQ(clean[11].text, "[a][b]");
  EXPECT_EQ(clean[18].logLines, 1u);
  EXPECT_EQ(clean[23].text, "<a>b<");
  EXPECT_EQ(clean[24].rc, 3);
  EXPECT_EQ(clean[26].text, "1");
  ASSERT_GT(total, 0u);
  for (unsigned long n = 1; n <= total; n++) {
    run(n, &clean);
    if (HasFailure()) {
      FAIL() << "stopped at allocation " << n << " of " << total;
    }
  }
  EXPECT_EQ(clean[stepNamed("compile, the handle table grows")].rc, 9);
  EXPECT_EQ(clean[stepNamed("free in the grown table")].rc, 1);
  EXPECT_EQ(clean[stepNamed("replace_fn")].text, "<abc1> <de2>");
  EXPECT_EQ(clean[stepNamed("replace_fn cut")].rc, 1) << "the splice of the first reply fills it";
  // Each kind of failure the scenario is there to show was met: a pattern object, a
  // group name, a subject copy, a result list, the work buffers of a replace that must
  // cut its text, the growth of the handle table, the pattern cache's allocations.
  for (const char* step :
       {"compile with names", "compile_ex dupnames", "match with letters", "match_all", "match_c",
        "replace cut", "compile into the freed slot", "replace cut at the end, overlapping",
        "compile, the handle table grows", "the cache's record of a pattern", "the cache's index",
        "replace_fn", "replace_fn cut"}) {
    EXPECT_TRUE(failuresMet.count(step)) << "no allocation of \"" << step << "\" was failed";
  }
}

}  // namespace
