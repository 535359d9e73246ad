/*
 * Compiles patterns through both forms of Compile, option bits and flag letters, and checks what
 * the object then holds: engine options, group count, names, error data and free state. State is
 * read partly through the public methods and partly through Access, which reaches the compiled
 * pattern, the subject copy and the name list. Several tests match before they compile again or
 * clear, because results and a subject must exist before their release can be observed.
 */
#include <gtest/gtest.h>
#include <pcre.h>

#include <string>

#include "regex_test_access.h"

namespace {

using Access = RegExTestAccess;

// The mask keeps the four low bits, which are the engine's caseless (1), multiline (2), dotall (4)
// and extended (8) options, so other bits of the compiled pattern cannot disturb the comparison.
unsigned long compiledOptions(const RegEx& r) {
  unsigned long options = 0;
  pcre_fullinfo(Access::compiled(r), nullptr, PCRE_INFO_OPTIONS, &options);
  return options & 0x0F;
}

// Letters add up by OR and unknown ones add nothing: "xgi" gives 0x08 | 0x01 = 0x09, and "ii"
// stays 0x01. Upper case "I" counts as unknown.
TEST(RegExCompile, FlagLettersBecomeEngineOptions) {
  struct Row {
    const char* flags;
    unsigned long options;
  } rows[] = {{"imsx", 0x0F}, {"i", 0x01},  {"m", 0x02}, {"s", 0x04},  {"x", 0x08},  {"I", 0},
              {"g", 0},       {"ii", 0x01}, {"", 0},     {nullptr, 0}, {"xgi", 0x09}};
  for (const Row& row : rows) {
    RegEx r;
    ASSERT_EQ(r.Compile("a", row.flags), 1);
    EXPECT_EQ(compiledOptions(r), row.options) << (row.flags ? row.flags : "(null)");
  }
  RegEx r;
  ASSERT_EQ(r.Compile("ABC", "i"), 1);
  EXPECT_EQ(r.Match("xabcx"), 1);
}

TEST(RegExCompile, FailureLeavesTheObjectFreeWithTheEnginesMessageAndOffset) {
  const char* error = nullptr;
  int offset = -1;
  // A direct engine call supplies the expected message and offset, so the test does not depend on
  // the wording of the linked library.
  ASSERT_EQ(pcre_compile("ab(c", 0, &error, &offset, nullptr), nullptr);

  RegEx r;
  ASSERT_EQ(r.Compile("x(y)", 0), 1);
  ASSERT_EQ(r.Match("xy"), 1);
  EXPECT_EQ(r.Compile("ab(c", 0), 0);
  EXPECT_TRUE(r.isFree(false, false));
  EXPECT_STREQ(r.mError, error);
  EXPECT_EQ(r.mErrorOffset, offset);
  // Everything of the previous pattern went with the failed compile.
  EXPECT_EQ(r.Count(), 0);
  EXPECT_EQ(Access::subject(r), nullptr);
  EXPECT_EQ(Access::numSubpatterns(r), 0);
  EXPECT_EQ(r.Match("xy"), -1);
}

TEST(RegExCompile, CompilingAgainClearsPatternSubjectResultsAndNames) {
  RegEx r;
  ASSERT_EQ(r.Compile("(?<first>a)(b)", 0), 1);
  ASSERT_EQ(r.Match("ab"), 1);
  ASSERT_EQ(r.Count(), 3);
  ASSERT_EQ(r.Compile("c", "i"), 1);
  EXPECT_EQ(r.Count(), 0);
  EXPECT_EQ(Access::subject(r), nullptr);
  EXPECT_TRUE(Access::names(r).empty());
  // The count includes the whole match, so a pattern without groups gives 1, where the previous
  // one with two groups gave 3.
  EXPECT_EQ(Access::numSubpatterns(r), 1);
  EXPECT_EQ(r.Match("ab"), 0);
  EXPECT_EQ(r.Match("C"), 1);
}

// Both forms record the group count and the named groups of what they compiled.
TEST(RegExCompile, BothFormsRecordGroupsAndNames) {
  struct Row {
    const char* pattern;
    int numSubpatterns;
    // The engine keeps its name table in alphabetical order, so "day" precedes "year" although its
    // group comes later. Its number is 3 because the unnamed group between them takes 2.
    std::vector<std::pair<std::string, size_t>> names;
  } rows[] = {
      {"abc", 1, {}},
      {"(a)(b)(c)", 4, {}},
      {"(?<year>\\d+)-(\\d+)-(?<day>\\d+)", 4, {{"day", 3}, {"year", 1}}},
  };
  for (const Row& row : rows) {
    // A literal 0 selects the integer overload and "" the letters overload.
    RegEx numeric, letters;
    ASSERT_EQ(numeric.Compile(row.pattern, 0), 1);
    ASSERT_EQ(letters.Compile(row.pattern, ""), 1);
    EXPECT_EQ(Access::numSubpatterns(numeric), row.numSubpatterns) << row.pattern;
    EXPECT_EQ(Access::numSubpatterns(letters), row.numSubpatterns) << row.pattern;
    EXPECT_EQ(Access::names(numeric), row.names) << row.pattern;
    EXPECT_EQ(Access::names(letters), row.names) << row.pattern;
  }
}

TEST(RegExCompile, NameTableEntryReadsItsGroupNumberAsTwoBytes) {
  // 299 plain groups, then group 300 named: its entry begins with 0x01 0x2C.
  std::string pattern;
  for (int i = 0; i < 299; i++) pattern += "(a)";
  pattern += "(?<last>a)";
  RegEx r;
  ASSERT_EQ(r.Compile(pattern.c_str(), 0), 1);
  // The 300 groups plus the whole match. A name number read from a single byte would come out as 1
  // or 44 instead of 1 * 256 + 44 = 300.
  EXPECT_EQ(Access::numSubpatterns(r), 301);
  ASSERT_EQ(Access::names(r).size(), 1u);
  EXPECT_EQ(Access::names(r)[0], std::make_pair(std::string("last"), size_t{300}));
}

TEST(RegExCompile, DuplicateNamesGiveOneEntryPerGroup) {
  RegEx r;
  ASSERT_EQ(r.Compile("(?<n>a)|(?<n>b)", PCRE_DUPNAMES), 1);
  const std::vector<std::pair<std::string, size_t>> expected = {{"n", 1}, {"n", 2}};
  EXPECT_EQ(Access::names(r), expected);
}

TEST(RegExCompile, FreeStateFollowsTheLifecycle) {
  RegEx r;
  EXPECT_TRUE(r.isFree(false, false));
  EXPECT_EQ(r.Count(), 0);
  ASSERT_EQ(r.Compile("a", 0), 1);
  EXPECT_FALSE(r.isFree(false, false));
  ASSERT_EQ(r.Match("a"), 1);
  r.ClearMatch();
  EXPECT_EQ(r.Count(), 0);
  EXPECT_FALSE(r.isFree(false, false));
  r.Clear();
  EXPECT_TRUE(r.isFree(false, false));
  EXPECT_EQ(r.Count(), 0);
  r.Clear();  // clearing twice releases nothing twice
  EXPECT_TRUE(r.isFree(false, false));
  // This call still answers true, yet the query after it answers false: it reports the earlier
  // state and leaves the object marked as not free.
  EXPECT_TRUE(r.isFree(true, false));
  EXPECT_FALSE(r.isFree(false, false));
}

TEST(RegExCompile, ObjectIsReusableAcrossManyCompiles) {
  RegEx r;
  // The last round has i = 199, which is odd, so the named pattern is the one left; each of its
  // two matches records the whole match and two groups, 2 * 3 = 6 pairs.
  for (int i = 0; i < 200; i++) {
    ASSERT_EQ(r.Compile(i % 2 ? "(?<n>x)(y)" : "z", 0), 1);
    ASSERT_EQ(r.MatchAll("xyzxyz"), 1);
  }
  EXPECT_EQ(r.Count(), 6);  // the last pattern has two groups and matches twice
}

}  // namespace
