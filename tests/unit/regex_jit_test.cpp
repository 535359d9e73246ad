// A pattern matched often enough runs under the engine's JIT. That must not change a
// result, except where the interpreter stops at its recursion limit (the JIT finishes
// the match) and where the JIT's own stack runs out (a matching error).
#include <gtest/gtest.h>
#include <pcre.h>

#include <random>
#include <string>
#include <vector>

#include "CRegEx.h"

struct RegExJitAccess {
  static bool usesJit(const RegEx& r) { return r.mJit != nullptr; }
  static std::vector<int> pairs(const RegEx& r) {
    std::vector<int> out;
    for (const RegEx::RegExSub& s : r.mSubStrings) {
      out.push_back(s.start);
      out.push_back(s.end);
    }
    return out;
  }
  static std::vector<unsigned> counts(const RegEx& r) {
    return std::vector<unsigned>(r.mMatchesSubs.begin(), r.mMatchesSubs.end());
  }
};

namespace {

using Access = RegExJitAccess;

// Runs the pattern's engine until the JIT has taken over: the match after the
// threshold prepares it.
void warmUp(RegEx& r) {
  for (int i = 0; i <= REGEX_JIT_AFTER_ENGINE_CALLS; i++) r.Match("");
}

struct Outcome {
  int rc;
  int error;
  std::vector<int> pairs;
  std::vector<unsigned> counts;
  bool operator==(const Outcome& o) const {
    return rc == o.rc && error == o.error && pairs == o.pairs && counts == o.counts;
  }
};

Outcome matchWith(RegEx& r, const std::string& subject, bool all) {
  const int rc = all ? r.MatchAll(subject.c_str()) : r.Match(subject.c_str());
  return Outcome{rc, r.mErrorOffset, Access::pairs(r), Access::counts(r)};
}

TEST(RegExJit, TakesOverAfterTheEngineCallsAndKeepsEveryResult) {
  struct Pattern {
    const char* text;
    int options;
  } patterns[] = {
      {"b", 0},
      {"(a)|(b)", 0},
      {"a*", 0},
      {"x*", PCRE_UTF8},
      {"\\b", 0},
      {"(?<n>a)|(?<n>b)", PCRE_DUPNAMES},
      {"(?<=\\Ka)", 0},
      {"(?<=\\K.)", 0},
      {"a|(?<=\\Ka)b", 0},
      {"(?=ab\\K)", 0},
      {"(*COMMIT)ab", 0},
      {"a+(*PRUNE)b", 0},
      {"a(*SKIP)(*FAIL)|.", 0},
      {"(a|b)(*THEN)c|.", 0},
      {"(a)\\1", PCRE_CASELESS},
      {"^(a|b)*?$", PCRE_MULTILINE},
      {"(?i)\\x{e9}|.", PCRE_UTF8},
      {"[[:alpha:]]+", 0},
      {"(?(1)a|b)(x)?", 0},
      {"\\p{L}\\X", PCRE_UTF8},
  };
  std::mt19937 rng(27);
  const std::vector<std::string> parts = {"a", "b", "c", "A", "B", "x", "\n", " ", "\xC3\xA9",
                                          "ab"};
  for (const Pattern& p : patterns) {
    RegEx interpreted, jitted;
    ASSERT_EQ(interpreted.Compile(p.text, p.options), 1) << p.text;
    ASSERT_EQ(jitted.Compile(p.text, p.options), 1);
    warmUp(jitted);
    ASSERT_TRUE(Access::usesJit(jitted)) << p.text;
    for (int i = 0; i < 300; i++) {
      std::string subject;
      for (size_t n = rng() % 12; n > 0; n--) subject += parts[rng() % parts.size()];
      if (rng() % 20 == 0) subject += "\xFF";  // invalid UTF-8
      const bool all = rng() % 2;
      // A fresh interpreted object each time, so that it never reaches the JIT.
      interpreted.Clear();
      ASSERT_EQ(interpreted.Compile(p.text, p.options), 1);
      EXPECT_EQ(matchWith(interpreted, subject, all), matchWith(jitted, subject, all))
          << p.text << " on '" << subject << "', " << (all ? "MatchAll" : "Match");
    }
  }
}

TEST(RegExJit, FinishesWhatTheInterpreterStopsAtItsRecursionLimit) {
  RegEx r;
  ASSERT_EQ(r.Compile("(a|b)*c", 0), 1);
  const std::string subject = std::string(10000, 'a') + "c";
  EXPECT_EQ(r.Match(subject.c_str()), -1);
  EXPECT_EQ(r.mErrorOffset, PCRE_ERROR_RECURSIONLIMIT);
  warmUp(r);
  EXPECT_EQ(r.Match(subject.c_str()), 1);
  EXPECT_EQ(Access::pairs(r), (std::vector<int>{0, 10001, 9999, 10000}));
}

TEST(RegExJit, MatchLimitIsTheInterpretersWhereTheJitGivesUp) {
  struct Row {
    const char* pattern;
    int interpreted, jitted;  // results of Match, then mErrorOffset when -1
    int interpretedError, jittedError;
  } rows[] = {
      // Both give up: the JIT's own count is not trusted alone, the interpreter's is.
      {"(a+)+$", -1, -1, PCRE_ERROR_MATCHLIMIT, PCRE_ERROR_MATCHLIMIT},
      // The interpreter gives up, the JIT finishes: its true result, no match.
      {"(a|aa)+$", -1, 0, PCRE_ERROR_MATCHLIMIT, 0},
  };
  const std::string subject = std::string(30, 'a') + "b";
  for (const Row& row : rows) {
    RegEx r;
    ASSERT_EQ(r.Compile(row.pattern, 0), 1);
    EXPECT_EQ(r.Match(subject.c_str()), row.interpreted) << row.pattern;
    EXPECT_EQ(r.mErrorOffset, row.interpretedError) << row.pattern;
    warmUp(r);
    EXPECT_EQ(r.Match(subject.c_str()), row.jitted) << row.pattern;
    EXPECT_EQ(r.mErrorOffset, row.jittedError) << row.pattern;
  }
}

TEST(RegExJit, ExhaustedJitStackIsAMatchingError) {
  RegEx r;
  ASSERT_EQ(r.Compile("(a|b)*c", 0), 1);
  warmUp(r);
  const std::string subject = std::string(400000, 'a') + "c";
  EXPECT_EQ(r.MatchAll(subject.c_str()), -1);
  EXPECT_EQ(r.mErrorOffset, PCRE_ERROR_JIT_STACKLIMIT);
  EXPECT_EQ(r.Count(), 0);
}

TEST(RegExJit, ClearingThePatternStartsTheCountAgain) {
  RegEx r;
  ASSERT_EQ(r.Compile("a", 0), 1);
  warmUp(r);
  ASSERT_TRUE(Access::usesJit(r));
  ASSERT_EQ(r.Compile("b", 0), 1);
  EXPECT_FALSE(Access::usesJit(r));
  EXPECT_EQ(r.Match("b"), 1);
  EXPECT_FALSE(Access::usesJit(r)) << "one call is far from the threshold";
}

}  // namespace
