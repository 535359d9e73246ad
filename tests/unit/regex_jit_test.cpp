// The engine path of a pattern is chosen when it is compiled: the JIT for the patterns
// it answers as the interpreter does, the interpreter for the rest, from the first
// match on. The two must give the same results, except where either stops at one of
// its limits.
#include <gtest/gtest.h>
#include <pcre.h>

#include <random>
#include <string>
#include <vector>

#include "CRegEx.h"
#include "regex_engine_access.h"
#include "regex_test_access.h"

namespace {

using Engine = RegExEngineAccess;
using Path = RegExEngineAccess::Path;

// Everything a match leaves behind that the two engine paths must agree on. The pairs of all
// matches lie in one flat list, and counts tells how many belong to each match: MatchAll of
// (a)|(b) on "ab" gives five pairs with counts {2, 3}. After a plain Match, counts is empty.
struct Outcome {
  int rc;
  int error;
  std::vector<std::pair<int, int>> pairs;
  std::vector<unsigned> counts;
  bool operator==(const Outcome& o) const {
    return rc == o.rc && error == o.error && pairs == o.pairs && counts == o.counts;
  }
};

// The match has to run before the object is read, since the error code, pairs and counts belong to
// the latest call. The subject is passed as a C string and would end at an embedded zero byte.
Outcome matchWith(RegEx& r, const std::string& subject, bool all) {
  const int rc = all ? r.MatchAll(subject.c_str()) : r.Match(subject.c_str());
  return Outcome{rc, r.mErrorOffset, RegExTestAccess::pairs(r), RegExTestAccess::counts(r)};
}

// One object takes three patterns in turn without a Clear between them, so a decision left over
// from the previous pattern would show. The 60 matches check that repeated use does not move a
// pattern to the other path.
TEST(RegExJit, ThePathIsChosenAtCompileAndKeptForEveryMatch) {
  RegEx r;
  ASSERT_EQ(r.Compile("b", 0), 1);
  EXPECT_TRUE(Engine::usesJit(r)) << "before the first match";
  for (int i = 0; i < 60; i++) ASSERT_EQ(r.Match("abc"), 1);
  EXPECT_TRUE(Engine::usesJit(r));
  ASSERT_EQ(r.Compile("a|(b)", PCRE_FIRSTLINE), 1);
  EXPECT_FALSE(Engine::usesJit(r)) << "a class the JIT answers differently";
  for (int i = 0; i < 60; i++) ASSERT_EQ(r.Match("a"), 1);
  EXPECT_FALSE(Engine::usesJit(r));
  ASSERT_EQ(r.Compile("b", ""), 1);
  EXPECT_TRUE(Engine::usesJit(r)) << "the next pattern of the object is decided afresh";
  r.Clear();
  EXPECT_FALSE(Engine::usesJit(r));
}

TEST(RegExJit, TheClassesKeptOffTheJitAndTheirNeighbours) {
  // Many rows have a close neighbour that differs in one feature, to pin both sides of a rule. For
  // example, (a|\1*) repeats a reference inside its own group and stays off the JIT, while (a)|\1*
  // repeats it outside and is accepted. Likewise [^s] is kept off under UTF-8 with caseless
  // matching, but not without caseless or with a second letter in the class.
  struct Row {
    std::string pattern;
    int options;
    bool jit;
  } rows[] = {
      {std::string(96, '(') + "a" + std::string(96, ')'), 0, false},  // 96 groups
      {std::string(48, '(') + "a" + std::string(48, ')'), 0, true},   // 48 fit
      {"a|(b)", PCRE_FIRSTLINE, false},
      {"(*SKIP:x)a|", 0, false},
      {"(?:(*ACCEPT))?a", 0, false},
      {"a(*F)|b", 0, true},  // (*FAIL) is not a control verb
      {"(*UTF8)(*LIMIT_MATCH=9)a", 0, true},
      {"()*+x|", 0, false},
      {"()\\Q\\E*+x|", 0, false},  // \Q\E and \E between the group and its repeat are nothing
      {"()\\E{1,}+x|", 0, false},
      {"([\\Q]\\E)]?)*+x|", 0, false},  // the quoted "]" does not end the class
      {"(?:a)*+x|()", 0, true},         // nothing captured under the possessive repeat
      {"(?|(x)|(a?))\\1", 0, false},
      {"(?|(x)|(a?))", 0, true},
      {"(a|\\1*)", 0, false},
      {"(a|\\g{-1}*)", 0, false},
      {"(a)|\\1*", 0, true},
      {"\\1{2}()", PCRE_JAVASCRIPT_COMPAT, false},
      {"a{2}()", PCRE_JAVASCRIPT_COMPAT, true},
      {"(?!$)", PCRE_NEWLINE_ANY, false},
      {"(*ANY)(?!$)", 0, false},
      {"(?!$)", PCRE_NEWLINE_ANYCRLF, false},
      {"(*CRLF).a", 0, false},
      {".a", PCRE_NEWLINE_CRLF, false},
      {".a", PCRE_NEWLINE_CR, true},
      {"(*LF)(?!$)", PCRE_NEWLINE_ANY, true},  // the leading item overrides the option
      {"[^s]", PCRE_UTF8 | PCRE_CASELESS, false},
      {"(*UTF8)(?i)[^s]", 0, false},
      {"[^s]", PCRE_UTF8, true},
      {"[^st]", PCRE_UTF8 | PCRE_CASELESS, true},
      {"(?1)(?1)|(a+)", 0, false},
      {"a(?R)?", 0, false},
      {"\\R{2}", 0, false},
      {"\\X{2,}", 0, false},
      {"\\R{2}", PCRE_UTF8, true},
      {"\\R+", 0, true},
  };
  for (const Row& row : rows) {
    RegEx r;
    // The assertion matters for the rows that expect false: a failed compile leaves the object
    // free, and usesJit would answer false for that reason alone.
    ASSERT_EQ(r.Compile(row.pattern.c_str(), row.options), 1) << row.pattern;
    EXPECT_EQ(Engine::usesJit(r), row.jit) << row.pattern;
  }
}

TEST(RegExJit, BothPathsGiveTheSameResults) {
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
  // A fixed seed and plain remainders give the same subjects on every run and platform, so a
  // failure can be repeated. The generator runs on across patterns, so adding or moving one
  // changes the subjects of those after it.
  std::mt19937 rng(27);
  const std::vector<std::string> parts = {"a", "b",  "c", "A",        "B",
                                          "x", "\n", " ", "\xC3\xA9", "ab"};
  for (const Pattern& p : patterns) {
    RegEx interpreted, jitted;
    ASSERT_EQ(Engine::compile(interpreted, p.text, p.options, Path::Interpreter), 1) << p.text;
    ASSERT_EQ(Engine::compile(jitted, p.text, p.options, Path::Jit), 1);
    // Path::Jit can fall back to the interpreter; without this check the loop could compare the
    // interpreter with itself and pass.
    ASSERT_TRUE(Engine::usesJit(jitted)) << p.text;
    ASSERT_FALSE(Engine::usesJit(interpreted)) << p.text;
    for (int i = 0; i < 300; i++) {
      std::string subject;
      // Takes 0 to 11 parts, so the empty subject occurs too. Parts of two bytes make the subject
      // at most 22 bytes long before the optional invalid byte.
      for (size_t n = rng() % 12; n > 0; n--) subject += parts[rng() % parts.size()];
      // About one subject in twenty gets this byte. Patterns in UTF-8 mode then have to fail with
      // the same engine code on both paths, while for the others it is an ordinary byte.
      if (rng() % 20 == 0) subject += "\xFF";  // invalid UTF-8
      // Match and MatchAll alternate at random on the same two objects, so results must also agree
      // after a call of the other kind.
      const bool all = rng() % 2;
      EXPECT_EQ(matchWith(interpreted, subject, all), matchWith(jitted, subject, all))
          << p.text << " on '" << subject << "', " << (all ? "MatchAll" : "Match");
    }
  }
}

}  // namespace
