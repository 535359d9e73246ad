#include <gtest/gtest.h>
#include <pcre.h>

#include <string>
#include <utility>
#include <vector>

#include "regex_engine_access.h"
#include "regex_test_access.h"

namespace {

using Access = RegExTestAccess;
using Engine = RegExEngineAccess;
using Pairs = std::vector<std::pair<int, int>>;
using Counts = std::vector<unsigned>;

std::string groups(int n, const char* each) {
  std::string pattern;
  for (int i = 0; i < n; i++) pattern += each;
  return pattern;
}

TEST(RegExMatch, RecordsPairsUpToTheHighestGroupThatTookPart) {
  struct Row {
    const char* pattern;
    const char* subject;
    int rc;
    Pairs pairs;
  } rows[] = {
      {"b", "abc", 1, {{1, 2}}},
      {"(a)(x)?", "a", 1, {{0, 1}, {0, 1}}},
      {"(x)?(a)", "a", 1, {{0, 1}, {-1, -1}, {0, 1}}},
      {"z", "abc", 0, {}},
      {"", "", 1, {{0, 0}}},
  };
  for (const Row& row : rows) {
    RegEx r;
    ASSERT_EQ(r.Compile(row.pattern, 0), 1);
    EXPECT_EQ(r.Match(row.subject), row.rc) << row.pattern;
    EXPECT_EQ(Access::pairs(r), row.pairs) << row.pattern;
    EXPECT_TRUE(Access::counts(r).empty()) << row.pattern;
    EXPECT_EQ(r.mErrorOffset, 0);
  }
}

TEST(RegExMatch, KeepsItsOwnCopyOfTheSubject) {
  RegEx r;
  ASSERT_EQ(r.Compile("ab", 0), 1);
  char text[] = "abc";
  ASSERT_EQ(r.Match(text), 1);
  text[0] = 'X';
  char out[8];
  size_t n = 0;
  ASSERT_NE(r.GetSubstring(0, out, 7, &n), nullptr);
  EXPECT_STREQ(out, "ab") << "the match is read from the copy, not the caller's text";
  EXPECT_EQ(n, 2u);
  EXPECT_STREQ(Access::subject(r), "abc");
  // Without a match the copy still stays.
  ASSERT_EQ(r.Match("zzz"), 0);
  EXPECT_STREQ(Access::subject(r), "zzz");
}

TEST(RegExMatchAll, RecordsEveryMatchWithItsPairCount) {
  struct Row {
    const char* pattern;
    const char* subject;
    int rc;
    Pairs pairs;
    Counts counts;
  } rows[] = {
      {"a*", "baaa", 1, {{0, 0}, {1, 4}, {4, 4}}, {1, 1, 1}},
      {"a*", "aab", 1, {{0, 2}, {2, 2}, {3, 3}}, {1, 1, 1}},
      {"x*", "", 1, {{0, 0}}, {1}},
      {"\\d", "a1b22", 1, {{1, 2}, {3, 4}, {4, 5}}, {1, 1, 1}},
      {"(a)|(b)", "ab", 1, {{0, 1}, {0, 1}, {1, 2}, {-1, -1}, {1, 2}}, {2, 3}},
      {"(a)", "aaa", 1, {{0, 1}, {0, 1}, {1, 2}, {1, 2}, {2, 3}, {2, 3}}, {2, 2, 2}},
      {"z", "abc", 0, {}, {}},
      // \K in a lookbehind reports the last match again from a later start: it is not
      // recorded twice, and the loop moves on.
      {"(?<=\\Ka)", "ab", 1, {{0, 1}}, {1}},
      {"(?<=\\K.)", "abc", 1, {{0, 1}, {1, 2}, {2, 3}}, {1, 1, 1}},
  };
  for (const Row& row : rows) {
    RegEx r;
    ASSERT_EQ(r.Compile(row.pattern, 0), 1);
    EXPECT_EQ(r.MatchAll(row.subject), row.rc) << row.pattern << " on " << row.subject;
    EXPECT_EQ(Access::pairs(r), row.pairs) << row.pattern << " on " << row.subject;
    EXPECT_EQ(Access::counts(r), row.counts) << row.pattern << " on " << row.subject;
    EXPECT_EQ(r.Count(), static_cast<int>(row.pairs.size()));
  }
}

TEST(RegExMatchAll, AfterAnEmptyMatchUtf8ModeMovesOverAWholeCharacter) {
  RegEx r;
  ASSERT_EQ(r.Compile("x*", PCRE_UTF8), 1);
  ASSERT_EQ(r.MatchAll("\xC3\xA9"), 1);
  EXPECT_EQ(Access::pairs(r), (Pairs{{0, 0}, {2, 2}}));
  // An in-pattern (*UTF8) counts as well; without UTF-8 mode each byte is a position.
  RegEx inPattern, bytes;
  ASSERT_EQ(inPattern.Compile("(*UTF8)x*", 0), 1);
  ASSERT_EQ(bytes.Compile("x*", 0), 1);
  ASSERT_EQ(inPattern.MatchAll("\xC3\xA9"), 1);
  ASSERT_EQ(bytes.MatchAll("\xC3\xA9"), 1);
  EXPECT_EQ(Access::pairs(inPattern), (Pairs{{0, 0}, {2, 2}}));
  EXPECT_EQ(Access::pairs(bytes), (Pairs{{0, 0}, {1, 1}, {2, 2}}));
}

TEST(RegExMatchAll, ASingleByteMatchesEachByteOutsideUtf8Mode) {
  // In UTF-8 mode \C could stop inside a character; such patterns are not compiled.
  RegEx r;
  ASSERT_EQ(r.Compile("\\C", 0), 1);
  EXPECT_EQ(r.MatchAll("\xC3\xA9"), 1);
  EXPECT_EQ(Access::pairs(r), (Pairs{{0, 1}, {1, 2}}));
}

// An engine error ends a global match with -1 and the engine's code, and no results.
// Where matches were recorded before it, the subject copy goes with them; where none
// was, the copy stays.
TEST(RegExMatchAll, EngineErrorEndsTheMatchWithTheEngineCode) {
  struct Row {
    const char* why;
    const char* pattern;
    int options;
    std::string subject;
    int code;
    bool keepsSubject;
    bool underJit;  // the row needs the pattern to run under the JIT
  } rows[] = {
      {"the first match is found before the backtracking explodes on the tail", "x|(a+)+$", 0,
       "x" + std::string(30, 'a') + "b", PCRE_ERROR_MATCHLIMIT, false, false},
      {"invalid UTF-8, before any match", "a", PCRE_UTF8, "\xFF", PCRE_ERROR_BADUTF8, true, false},
      {"\\K makes the first match end before it starts", "(?=ab\\K)", 0, "ab", PCRE_ERROR_INTERNAL,
       true, false},
      // The JIT takes the pattern, but not the anchored retry at 0 after its empty match:
      // the interpreter runs it, and without its limit it overflows the stack.
      {"the retry after an empty match keeps the recursion limit under the JIT", "|(a|b)*c", 0,
       std::string(16382, 'a') + "c", PCRE_ERROR_RECURSIONLIMIT, false, true},
  };
  for (const Row& row : rows) {
    RegEx r;
    ASSERT_EQ(r.Compile(row.pattern, row.options), 1) << row.why;
    if (row.underJit) {
      ASSERT_TRUE(Engine::usesJit(r)) << row.why;
    }
    EXPECT_EQ(r.MatchAll(row.subject.c_str()), -1) << row.why;
    EXPECT_EQ(r.mErrorOffset, row.code) << row.why;
    EXPECT_EQ(r.Count(), 0) << row.why;
    EXPECT_TRUE(Access::counts(r).empty()) << row.why;
    if (row.keepsSubject) {
      EXPECT_STREQ(Access::subject(r), row.subject.c_str()) << row.why;
    } else {
      EXPECT_EQ(Access::subject(r), nullptr) << row.why;
    }
  }
}

TEST(RegExMatch, RecordsAReversedMatchAsReportedAndReadsItAsEmpty) {
  RegEx r;
  ASSERT_EQ(r.Compile("(?=ab\\K)", 0), 1);
  ASSERT_EQ(r.Match("ab"), 1);
  EXPECT_EQ(Access::pairs(r), (Pairs{{2, 0}}));
  char out[8] = "zzzzzzz";
  size_t n = 99;
  ASSERT_EQ(r.GetSubstring(0, out, 7, &n), out);
  EXPECT_STREQ(out, "");
  EXPECT_EQ(n, 0u);
}

// More groups took part than the offset vector holds: the engine answers 0 and fills
// the first 50 pairs, which is a match like any other.
TEST(RegExMatch, MatchWithMoreThanFortyNineGroupsRecordsFiftyPairs) {
  const std::string pattern = groups(60, "(a)");
  const std::string subject(60, 'a');
  RegEx once, all;
  ASSERT_EQ(once.Compile(pattern.c_str(), 0), 1);
  ASSERT_EQ(all.Compile(pattern.c_str(), ""), 1);
  EXPECT_EQ(once.Match(subject.c_str()), 1);
  EXPECT_EQ(once.Count(), 50);
  EXPECT_EQ(all.MatchAll((subject + subject).c_str()), 1);
  EXPECT_EQ(all.Count(), 100);
  EXPECT_EQ(Access::counts(all), (Counts{50, 50}));
  EXPECT_EQ(Access::pairs(all)[50], std::make_pair(60, 120));
  EXPECT_EQ(Access::pairs(all)[99], std::make_pair(108, 109));
}

TEST(RegExMatch, DeepRecursionStopsAtTheLimitInsteadOfOverflowingTheStack) {
  // Two levels per character: far beyond the interpreter's limit, and without it
  // several megabytes of machine stack. Anchored, so that the work budget, which
  // shares its units among start positions, is not what stops it first. A "c" after a
  // line break, so that the engine runs at all (a match needs one) and cannot match.
  const std::string subject = std::string(20000, 'a') + "\nc";
  RegEx once, all;
  ASSERT_EQ(Engine::compile(once, "^(a|b)*c", 0, Engine::Path::Interpreter), 1);
  ASSERT_EQ(Engine::compile(all, "^(a|b)*c", 0, Engine::Path::Interpreter), 1);
  EXPECT_EQ(once.Match(subject.c_str()), -1);
  EXPECT_EQ(once.mErrorOffset, PCRE_ERROR_RECURSIONLIMIT);
  EXPECT_EQ(all.MatchAll(subject.c_str()), -1);
  EXPECT_EQ(all.mErrorOffset, PCRE_ERROR_RECURSIONLIMIT);
  // Within the limit the same pattern still works.
  EXPECT_EQ(once.Match((std::string(1000, 'a') + "c").c_str()), 1);
}

// The recursion limit is 5000 levels, a figure measured against the stack it costs
// (module_limits.h): ^(a|b)*c takes two a character, so the engine alone at that limit
// fails from 2499 characters on. Numbers, not the macro, so that a changed limit fails
// here.
TEST(RegExMatch, TheRecursionLimitIsFiveThousandLevels) {
  for (Engine::Path path : {Engine::Path::Interpreter, Engine::Path::Jit}) {
    RegEx r;
    ASSERT_EQ(Engine::compile(r, "^(a|b)*c", 0, path), 1);
    // Under the JIT only the anchored retries run in the interpreter: the JIT's stack
    // takes the longest subject.
    const bool jit = Engine::usesJit(r);
    EXPECT_EQ(r.Match((std::string(2400, 'a') + "c").c_str()), 1);
    EXPECT_EQ(r.Match((std::string(2600, 'a') + "c").c_str()), jit ? 1 : -1);
    EXPECT_EQ(r.mErrorOffset, jit ? 0 : PCRE_ERROR_RECURSIONLIMIT);
  }
}

TEST(RegExMatch, RefusedOnAFreeObject) {
  RegEx r;
  r.mErrorOffset = 7;
  EXPECT_EQ(r.Match("a"), -1);
  EXPECT_EQ(r.MatchAll("a"), -1);
  EXPECT_EQ(r.mErrorOffset, 7);  // a refused call changes nothing
}

TEST(GetSubstring, CopiesWithinTheBound) {
  RegEx r;
  ASSERT_EQ(r.Compile("(bcdef)(x)?", 0), 1);
  ASSERT_EQ(r.Match("abcdefg"), 1);
  struct Row {
    size_t index, max;
    const char* text;
    size_t length;
  } rows[] = {{0, 100, "bcdef", 5}, {1, 3, "bcd", 3}, {1, 0, "", 0}, {0, 5, "bcdef", 5}};
  for (const Row& row : rows) {
    char out[16];
    memset(out, 'z', sizeof(out));
    size_t n = 99;
    ASSERT_EQ(r.GetSubstring(row.index, out, row.max, &n), out);
    EXPECT_STREQ(out, row.text);
    EXPECT_EQ(n, row.length);
    EXPECT_EQ(out[row.length + 1], 'z');
  }
  char out[16] = "untouched";
  size_t n = 42;
  EXPECT_EQ(r.GetSubstring(2, out, 10, &n), nullptr);  // Count() is 2
  EXPECT_STREQ(out, "untouched");
  EXPECT_EQ(n, 42u);
  EXPECT_EQ(r.GetSubstring(0, out, 2, nullptr), out);
  EXPECT_STREQ(out, "bc");
}

TEST(GetSubstring, UnsetGroupGivesTheEmptyText) {
  RegEx r;
  ASSERT_EQ(r.Compile("(x)?(a)", 0), 1);
  ASSERT_EQ(r.Match("a"), 1);
  char out[4] = "zzz";
  size_t n = 9;
  ASSERT_EQ(r.GetSubstring(1, out, 3, &n), out);
  EXPECT_STREQ(out, "");
  EXPECT_EQ(n, 0u);
}

}  // namespace
