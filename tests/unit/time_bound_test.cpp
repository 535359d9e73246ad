// The time bound of a match operation (time_bound.h): the guarded compile gives the
// engine's own answers, the plugin's callouts stay no-ops, a PCRE_FIRSTLINE global match
// gives the engine's answers from its linear path, and a call whose clock runs past the
// bound fails with PCRE_ERROR_MATCHLIMIT. No test reads the real clock: an injected one
// decides, so that the answers do not depend on the machine.
#include <gtest/gtest.h>
#include <pcre.h>
#include <stdint.h>

#include <random>
#include <string>
#include <vector>

#include "CRegEx.h"
#include "engine_answers.h"
#include "guarded_pattern.h"
#include "regex_engine_access.h"
#include "regex_test_access.h"
#include "time_bound.h"

namespace {

struct Outcome {
  int rc;
  int error;
  std::vector<std::pair<int, int>> pairs;
  std::vector<unsigned> counts;
  bool operator==(const Outcome& o) const {
    return rc == o.rc && error == o.error && pairs == o.pairs && counts == o.counts;
  }
};

void PrintTo(const Outcome& o, std::ostream* os) {
  *os << "rc " << o.rc << " error " << o.error << " pairs";
  for (const auto& p : o.pairs) *os << " (" << p.first << "," << p.second << ")";
}

Outcome matchWith(RegEx& r, const std::string& subject, bool all) {
  const int rc = all ? r.MatchAll(subject.c_str()) : r.Match(subject.c_str());
  return Outcome{rc, r.mErrorOffset, RegExTestAccess::pairs(r), RegExTestAccess::counts(r)};
}

// The engine's answer, as the pattern object reports it.
Outcome engineMatch(const std::string& pattern, int options, const std::string& subject, bool all) {
  const EngineAnswer e = engineAnswer(pattern, options, subject, all);
  if (e.rc < 0) return Outcome{-1, e.rc, {}, {}};
  return Outcome{e.rc, 0, e.pairs, e.counts};
}

// Sets the control for one test and puts the production values back after it.
class TimeBoundTest : public ::testing::Test {
 protected:
  void TearDown() override { resetTimeBoundControl(); }
  TimeBoundControl& control = timeBoundControl();
};

// A clock that moves on by `step` nanoseconds at every read.
uint64_t g_fakeNow = 0;
uint64_t g_fakeStep = 0;
uint64_t fakeClock() { return g_fakeNow += g_fakeStep; }
uint64_t stoppedClock() { return 0; }

std::string randomText(std::mt19937& rng, const char* alphabet, size_t length) {
  const size_t n = strlen(alphabet);
  std::string s;
  for (size_t i = 0; i < length; i++) s += alphabet[rng() % n];
  return s;
}

TEST(GuardNeed, WhichPatternsMayGrowAtOnePosition) {
  struct Row {
    const char* pattern;
    bool mayGrow;
  } rows[] = {
      {"([a-z])(\\d)", false},
      {"\\b(darn|heck|frick|gosh)\\b", false},
      {"^ID_([0-5]):([01])$", false},
      {"a{31}", false},
      {"a{32}", true},  // a scan
      {"a+", true},
      {"a?", true},
      {"a{2,3}", true},
      {"(ab){2}", true},  // a repeated group
      {"(a)\\1", true},
      {"(a)(?1)", true},
      {"\\X", true},
      {"(a|a)(a|a)(a|a)(a|a)(a|a)(a|a)(a|a)(a|a)(a|a)(a|a)(a|a)(a|a)", true},
      {"(a|a)(a|a)(a|a)", false},
      {"\\Qab\\E", false},
      {"\\Qab\\E*", true},  // a, then b*
      {"a(?#c)*", true},    // a comment before a quantifier is nothing
      {"(a)(?#c)(?#d)+", true},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(guardNeedOf(row.pattern, 0).mayGrow, row.mayGrow) << row.pattern;
  }
  EXPECT_TRUE(guardNeedOf("(*COMMIT)a|b", 0).studyChangesAnswers);
  EXPECT_TRUE(guardNeedOf("(?:(*ACCEPT))?a", 0).studyChangesAnswers);
  EXPECT_FALSE(guardNeedOf("\"[^\"]*\"(*SKIP)(*FAIL)|\\bthe\\b", 0).studyChangesAnswers);
}

// Patterns of every construct the callouts go beside (groups of each kind, alternatives,
// back references, lookarounds, conditions, leading items, option settings, the plugin's
// own callouts) on texts that make them backtrack: the guarded compile, forced on every
// call, gives the engine's answers, on both engine paths.
TEST_F(TimeBoundTest, TheGuardedCompileGivesTheEnginesAnswers) {
  struct Row {
    const char* pattern;
    int options;
  } rows[] = {
      {"(a+)+b", 0},
      {"(?:\\w+\\.)*\\w+@", 0},
      {"(?<q>[\"']).*?\\k<q>", 0},
      {"(\\w{2,})\\1", 0},
      {"(?|(a)|(b))\\1", 0},
      {"(?>a|ab)c|(?=b)\\w", 0},
      {"(?<=a|bc)(x|y)+", 0},
      {"(?(1)a|b)(c)?", 0},
      {"(a)?(?(1)b|c)+", 0},
      {"(*UTF8)(?i)(\\w)(?:x|\\1)*", 0},
      {"(*CRLF)(?m)^a.*$", 0},
      {"(?x) ( a | b ) + # comment\n c", 0},
      {"(?C3)a(?C4)|(b)(?C)", 0},
      {"a+b|c", PCRE_AUTO_CALLOUT},
      {"x*", 0},
      {"(a|)*?b", 0},
      {"(?<n>a)(?&n)*|\\G b", 0},
      {"\\Qa|b\\E+|(c)", 0},
      {"a(*SKIP)b|.", 0},
      // Where the engine's study would change the answer, neither compile is studied.
      {"(?|(x)|(a?))\\1", 0},
      {"(?:(*ACCEPT))?a", 0},
      {"(*COMMIT)(?:a|b)c", 0},
      // Adjacent repeats and .* around an item, with callouts between them and after a
      // repeat that a long text follows: the engine still makes them possessive where
      // nothing comes between.
      {"a*a*a*b", 0},
      {"[a-c]*[a-c]*[a-c]*@", 0},
      {"x.*..*y", PCRE_DOTALL},
      {"(?s:.*..*b)\\R", 0},
      {"[^\\n]*[^\\n]*[^\\n]*b", 0},
      {"\\N*+\\N*?\\N{2,}\\.", 0},
      {"(a*)(b*)?(?:a|c)*(a*)", 0},
      {"a?a?a?a?aaaa", 0},
      {"[ab]*(?=a*b)\\w*?c", 0},
      {"a*aaaaaaaaaaaaaaaaaaaab|b*(?:bbbbbbbbbbbbbbbbbbbbbbbbbb)?c", 0},
      {"(?x) a* \\# [ab]* # comment a*\n c", 0},
      {"\\Qab\\E*b*|(?i)A*a*", 0},
      {"\\w+\\s*=\\s*\"[^\"]*\"", 0},
      // Repeats after quoted text, callouts beside them.
      {"a*\\Qaab\\E*\\Qa\\E+?b", 0},
      {"(?:\\Qa\\E*|\\Qb\\E)+@", 0},
      // Branches that begin with a repeat of one character: the callout after it.
      {"\\w+.x|b", 0},
      {"(?:b|\\w+?.@)", 0},
      {"(?:(?:[ab]*(?:y|@)))c?", 0},
      {"(?:\\w+.)\\*\\w+@", 0},
      {"(?:\\w+)+.x|(\\w*)\\1c", 0},
      {"[^x]{0,}(?=a)|\\w{1,}?(?i)B", 0},
  };
  std::mt19937 rng(19);
  control.guardFromLength = 0;
  for (const Row& row : rows) {
    for (RegEx::EnginePath path : {RegEx::EnginePath::Policy, RegEx::EnginePath::Interpreter}) {
      RegEx r;
      ASSERT_EQ(RegExEngineAccess::compile(r, row.pattern, row.options, path), 1) << row.pattern;
      for (int i = 0; i < 40; i++) {
        const std::string subject = randomText(rng, "aabbcxy@.\"'\r\n", rng() % 40);
        SCOPED_TRACE(std::string(row.pattern) + " on \"" + subject + "\"");
        for (bool all : {false, true}) {
          EXPECT_EQ(matchWith(r, subject, all),
                    engineMatch(row.pattern, row.options, subject, all));
        }
      }
    }
  }
  EXPECT_EQ(pcre_callout, nullptr) << "the hook is put back";
}

// A PCRE_FIRSTLINE match starts in the first line from each call's start offset, under
// each newline convention; the guarded compile checks that in its callout, once per line
// the operation reaches. Long texts of many lines and many matches, and short ones.
TEST_F(TimeBoundTest, FirstLineMatchesAreTheEnginesOnBothPaths) {
  const char* patterns[] = {".", "a|(b)", "\\n|x", "(?m)^.", "b*", "\\r?$", "(?<=\\n)a", "x\\Ry"};
  const int newlines[] = {0, PCRE_NEWLINE_CR, PCRE_NEWLINE_CRLF, PCRE_NEWLINE_ANY,
                          PCRE_NEWLINE_ANYCRLF};
  std::mt19937 rng(7);
  for (uint32_t from : {0u, UINT32_MAX}) {
    control.guardFromLength = from;
    for (const char* pattern : patterns) {
      for (int newline : newlines) {
        for (int utf8 : {0, PCRE_UTF8}) {
          const int options = PCRE_FIRSTLINE | newline | utf8;
          RegEx r;
          ASSERT_EQ(r.Compile(pattern, options), 1);
          for (size_t length : {size_t(0), size_t(3), size_t(40), size_t(3000)}) {
            std::string subject = randomText(rng, "abxy\r\n\n", length);
            if (utf8 && length > 10)
              subject +=
                  "ab\xE2\x80\xA8xy\xC2\x85"
                  "ab\ny";
            SCOPED_TRACE(std::string(pattern) + " options " + std::to_string(options) + " length " +
                         std::to_string(subject.size()));
            for (bool all : {false, true}) {
              EXPECT_EQ(matchWith(r, subject, all), engineMatch(pattern, options, subject, all));
            }
          }
        }
      }
    }
  }
}

// The bound counts for the whole operation: a clock that moves on 1 ms at each read
// ends a long global match with PCRE_ERROR_MATCHLIMIT, with no results left, and the
// count of calls the bound ended goes up; a call that needs few clock reads answers.
TEST_F(TimeBoundTest, AClockPastTheBoundEndsTheOperation) {
  g_fakeStep = 1000000;
  control.cpuNanoseconds = fakeClock;
  control.cheapNanoseconds = nullptr;
  control.ticks = 1;
  control.boundNanoseconds = 15000000;
  RegEx r;
  ASSERT_EQ(r.Compile("[a-z](\\w+)@", 0), 1);
  const unsigned long before = control.timeouts;
  // With an "@" that no match can reach: without one the answer comes before any call.
  const std::string longText = std::string(2000, 'a') + " @";
  for (bool all : {false, true}) {
    EXPECT_EQ(matchWith(r, longText, all), (Outcome{-1, PCRE_ERROR_MATCHLIMIT, {}, {}}));
  }
  EXPECT_EQ(control.timeouts, before + 2);
  // A few start positions are read a few times: the answer.
  EXPECT_EQ(matchWith(r, std::string(300, ' ') + "ab@", true).rc, 1);
  // A short subject runs the plain compile, which never reads a clock.
  EXPECT_EQ(matchWith(r, "aaaa@ bb@", true).counts.size(), 2u);
  // Raised, the bound lets the long match end with the engine's answer.
  control.boundNanoseconds = UINT64_MAX / 2;
  EXPECT_EQ(matchWith(r, longText, true), engineMatch("(\\w+)@", 0, longText, true));
}

// An anchored pattern tries one position, so the callout at its start runs once: the
// callouts at each repeat of a group and before each back reference read the clock
// within that position.
TEST_F(TimeBoundTest, TheClockIsReadWithinOnePosition) {
  g_fakeStep = 1000000;
  control.cpuNanoseconds = fakeClock;
  control.cheapNanoseconds = nullptr;
  control.ticks = 1;
  control.guardFromLength = 0;
  // Each needs a byte the text has (else the engine's check of it ends the call first)
  // and fails only at the end.
  const std::string text = std::string(300, 'a') + "bcx";
  // Adjacent repeats, and a repeat before a long text, backtrack without passing a group:
  // their callouts are between the repeats and after the first.
  const std::string longTail = "^a*" + std::string(40, 'a') + "c";
  for (const char* pattern : {"^(?:a|b)*c$", "^(a{10,}?)a*\\1b$", "^(?:x|a{5}){2,}c$", "^a*a*a*b$",
                              "^[a-z]*[a-z]*[a-z]*b$", "^a.*..*b$",
                              "^a?a?a?a?a?a?a?a?a?a?a?a?a?a?a?a?a*c", longTail.c_str()}) {
    RegEx r;
    ASSERT_EQ(r.Compile(pattern, 0), 1);
    EXPECT_EQ(matchWith(r, text, false), (Outcome{-1, PCRE_ERROR_MATCHLIMIT, {}, {}})) << pattern;
  }
}

// The cheap clock only tells when to look: the thread's CPU time decides, so time spent
// preempted (wall time far ahead of CPU time) ends no call.
TEST_F(TimeBoundTest, WallTimeAloneEndsNoCall) {
  g_fakeStep = 100000000;
  control.cheapNanoseconds = fakeClock;
  control.cpuNanoseconds = stoppedClock;
  control.ticks = 1;
  RegEx r;
  ASSERT_EQ(r.Compile("(\\w+)@", 0), 1);
  const std::string text = std::string(3000, 'a') + "@";
  EXPECT_EQ(matchWith(r, text, true), engineMatch("(\\w+)@", 0, text, true));
}

// A short subject runs the plain compile under a low limit at each position; a call
// that reaches it runs again from the guarded compile, with the engine's answer: the
// 40,959 steps (\w+s?)*$ takes at one position of a chat line.
TEST_F(TimeBoundTest, AShortSubjectPastThePlainLimitRunsAgainGuarded) {
  const char* line =
      "[17:37] <xX_Dark_Xx58> shizu mixanfen this nemi rumitol may her of each gridape "
      "dasortol after very voxan";
  RegEx r;
  ASSERT_EQ(r.Compile("(\\w+s?)*$", PCRE_NEWLINE_ANY), 1);
  const unsigned long guarded = control.guardedOperations;
  EXPECT_EQ(matchWith(r, line, true), engineMatch("(\\w+s?)*$", PCRE_NEWLINE_ANY, line, true));
  EXPECT_EQ(control.guardedOperations, guarded + 1);
  // The plain call that ends within the limit is not run again.
  EXPECT_EQ(matchWith(r, "words", true).rc, 1);
  EXPECT_EQ(control.guardedOperations, guarded + 1);
}

// The hook is the process's: a hook set by someone else is put back after a guarded
// call, and the plugin's callouts never reach it during one.
int g_othersCalls = 0;
int othersHook(pcre_callout_block*) {
  g_othersCalls++;
  return 0;
}

TEST_F(TimeBoundTest, TheCalloutHookIsPutBack) {
  control.guardFromLength = 0;
  pcre_callout = othersHook;
  RegEx r;
  ASSERT_EQ(r.Compile("(?C3)a+b", 0), 1);
  EXPECT_EQ(r.MatchAll("aab ab"), 1);
  EXPECT_EQ(pcre_callout, othersHook);
  EXPECT_EQ(g_othersCalls, 0);
  pcre_callout = nullptr;
}

}  // namespace
