// regex_substr and regex_replace through the module file.
#include <pcre.h>

#include <random>

#include "../unit/chat_log.h"
#include "../unit/replace_paths_access.h"
#include "module_fixture.h"
#include "time_bound.h"

namespace {

using SubstrReplace = ModuleTest;

TEST_F(SubstrReplace, SubstringIndexesRunAcrossTheMatches) {
  const cell handle = compile("(\\w)(\\d)");
  const cell result = ref();
  ASSERT_EQ(call("regex_match_all_c", {str("a1 b2"), handle, result}), 6);
  EXPECT_EQ(substrings(handle), (std::vector<std::string>{"a1", "a", "1", "b2", "b", "2"}));
  std::string out;
  EXPECT_EQ(substr(handle, 6, &out), 0);
  EXPECT_EQ(substr(handle, -1, &out), 0);
  EXPECT_EQ(out, std::string(256, 'z')) << "the array is not written";
  EXPECT_TRUE(host.log().empty()) << "an index out of range is not logged";
}

TEST_F(SubstrReplace, SubstringBoundAndItsLimits) {
  const cell handle = compile("a+");
  const cell result = ref();
  const cell longest = str(std::string(REGEX_MAX_STRING_LENGTH, 'a'));
  ASSERT_EQ(call("regex_match_c", {longest, handle, result}), 1);
  std::string out;
  EXPECT_EQ(substr(handle, 0, &out, 0), 1);
  EXPECT_EQ(out, "");
  EXPECT_EQ(substr(handle, 0, &out, 3), 1);
  EXPECT_EQ(out, "aaa");
  // A negative bound counts as a huge one; every bound stops at 16383.
  EXPECT_EQ(substr(handle, 0, &out, -1), 1);
  EXPECT_EQ(out.size(), size_t{REGEX_MAX_STRING_LENGTH});
  EXPECT_EQ(substr(handle, 0, &out, 100000), 1);
  EXPECT_EQ(out.size(), size_t{REGEX_MAX_STRING_LENGTH});
}

TEST_F(SubstrReplace, SubstringCutAtTheBoundDoesNotEndInsideACharacter) {
  const cell handle = compile(".+");
  const cell result = ref();
  ASSERT_EQ(call("regex_match_c", {str("a\xC3\xA9"), handle, result}), 1);
  std::string out;
  struct Row {
    cell maxLen;
    std::string text;
  } rows[] = {{1, "a"}, {2, "a"}, {3, "a\xC3\xA9"}, {10, "a\xC3\xA9"}};
  for (const Row& row : rows) {
    EXPECT_EQ(substr(handle, 0, &out, row.maxLen), 1);
    EXPECT_EQ(out, row.text) << "bound " << row.maxLen;
  }
  // A copy of continuation bytes only, cut at the bound, is dropped whole.
  ASSERT_EQ(call("regex_match_c", {str("\xA9\xA9\xA9\xA9"), handle, result}), 1);
  EXPECT_EQ(substr(handle, 0, &out, 2), 1);
  EXPECT_EQ(out, "");
  EXPECT_EQ(substr(handle, 0, &out, 4), 1);
  EXPECT_EQ(out, "");
  EXPECT_EQ(substr(handle, 0, &out, 5), 1) << "not cut: not trimmed";
  EXPECT_EQ(out, "\xA9\xA9\xA9\xA9");
}

TEST_F(SubstrReplace, SubstringNeedsARecordedMatch) {
  const cell handle = compile("a");
  std::string out;
  EXPECT_EQ(substr(handle, 0, &out), 0);
  EXPECT_EQ(substr(5, 0, &out), 0);
  EXPECT_EQ(logText(), std::vector<std::string>{"[REGEX] Invalid regex handle 5"});
}

TEST_F(SubstrReplace, ReplaceRewritesThePluginStringAndLeavesTheResultCell) {
  const cell handle = compileEx("(?<letter>[a-z])(\\d)");
  const Replaced r = replace(handle, "a1 b2 c", 63, "${letter}=$2");
  EXPECT_EQ(r.rc, 2);
  EXPECT_EQ(r.text, "a=1 b=2 c");
  EXPECT_EQ(r.resultCell, -77);
  // The object keeps the replace's matches, taken on the text before it was rewritten.
  EXPECT_EQ(substrings(handle), (std::vector<std::string>{"a1", "a", "1", "b2", "b", "2"}));
}

TEST_F(SubstrReplace, NothingReplacedWritesZeroAndLeavesTheString) {
  const cell handle = compile("z");
  for (cell flags : {0, 1, 2, 3}) {
    const Replaced r = replace(handle, "abc", 63, "X", flags);
    EXPECT_EQ(r.rc, 0);
    EXPECT_EQ(r.text, "abc") << "flags " << flags;
    EXPECT_EQ(r.resultCell, 0);
  }
  EXPECT_TRUE(substrings(handle).empty());
}

TEST_F(SubstrReplace, MatchingErrorWritesTheCodeAndLeavesTheString) {
  const cell handle = compileEx("a", PCRE_UTF8);
  const Replaced r = replace(handle, "a\xFF", 63, "X", 1);
  EXPECT_EQ(r.rc, -2);
  EXPECT_EQ(r.text, "a\xFF");
  EXPECT_EQ(r.resultCell, PCRE_ERROR_BADUTF8);
  const cell result = ref();
  EXPECT_EQ(call("regex_match_c", {str("a"), handle, result}), 1) << "the pattern stays";
}

TEST_F(SubstrReplace, InvalidHandleWritesNothing) {
  const Replaced r = replace(9, "abc", 63, "X");
  EXPECT_EQ(r.rc, 0);
  EXPECT_EQ(r.text, "abc");
  EXPECT_EQ(r.resultCell, -77);
  EXPECT_EQ(logText(), std::vector<std::string>{"[REGEX] Invalid regex handle 9"});
}

TEST_F(SubstrReplace, DeclaredMaximumBoundsTheResult) {
  const cell handle = compile("b");
  EXPECT_EQ(replace(handle, "abcb", 8, "XYZ").text, "aXYZcXYZ");
  EXPECT_EQ(replace(handle, "abcb", 7, "XYZ").text, "aXYZcXY");
  EXPECT_EQ(replace(handle, "abcb", 5, "XYZ").text, "aXYZb");
  // A maximum below the string's length: the string is cut to it first.
  EXPECT_EQ(replace(handle, "abcb", 2, "X").text, "aX");
  // A negative maximum counts as 0: nothing is left to replace.
  const Replaced negative = replace(handle, "abcb", -5, "X", 0, 8);
  EXPECT_EQ(negative.rc, 0);
  EXPECT_EQ(negative.text, "abcb");
  // Above what the host's buffer holds, the maximum is 16383. Once the text fills it,
  // each splice keeps the end of the text, until the splice points pass its end.
  const std::string many(16000, 'b');
  const Replaced big = replace(handle, many, 100000, "XY", 0, 20000);
  EXPECT_EQ(big.rc, 8192);
  std::string expected;
  for (int i = 0; i < 8191; i++) expected += "XY";
  EXPECT_EQ(big.text, expected + "X");
}

// A chat log whose rewritten text outgrows the plugin's 16384-cell array after a few
// matches: from then on each splice looks for its match's text beyond where it stands.
// Through the module file the text and the count are the plain splice's.
// (The bound is raised in the module file and in this process's pattern objects: under
// valgrind and the sanitizers the 16 KB replace runs many times slower.)
class SubstrReplaceLong : public ModuleTest {
 protected:
  SubstrReplaceLong() : ModuleTest(TimeBoundSetting::Raised) {}
  void SetUp() override {
    ModuleTest::SetUp();
    timeBoundControl().boundNanoseconds = UINT64_MAX / 2;
  }
  void TearDown() override {
    resetTimeBoundControl();
    ModuleTest::TearDown();
  }
};

TEST_F(SubstrReplaceLong, ChatLogThatOutgrowsItsArrayIsSplicedAsThePlainSpliceDoes) {
  std::mt19937 rng(16362);
  const std::string log = chatLog(rng, 16362, true);
  for (const char* tmpl : {"$0!", "[$0]", "x$1"}) {
    const cell handle = compile("\\S+|(\\s)");
    const Replaced got = replace(handle, log, 16383, tmpl, 0, 16384);
    RegEx plain;
    ASSERT_EQ(plain.Compile("\\S+|(\\s)", ""), 1);
    std::vector<char> text(log.begin(), log.end());
    text.resize(16384, '\0');
    ASSERT_TRUE(RegExReplacePaths::prepare(plain, text.data(), tmpl));
    const int count = RegExReplacePaths::referencePath(plain, text.data(), 16384, tmpl, 0);
    EXPECT_EQ(got.rc, count) << tmpl;
    EXPECT_EQ(got.text, std::string(text.data())) << tmpl;
    EXPECT_EQ(session.free(handle), 1);
  }
}

// A string longer than the declared maximum is cut to it before the match. In UTF-8
// mode the cut falls between characters, so valid text stays valid; otherwise it falls
// where the maximum ends.
TEST_F(SubstrReplace, StringCutToTheMaximumKeepsWholeCharactersInUtf8Mode) {
  const std::string e = "\xC3\xA9";              // 2 bytes
  const std::string euro = "\xE2\x82\xAC";       // 3 bytes
  const std::string smile = "\xF0\x9F\x98\x80";  // 4 bytes
  struct Row {
    const char* pattern;
    int options;
    std::string text;
    cell maxLen;
    cell rc;
    std::string after;
  } rows[] = {
      {"\\x{e9}", PCRE_UTF8, "a" + e + e, 4, 1, "ay"},
      {"\\x{e9}", PCRE_UTF8, "a" + e + e, 5, 2, "ayy"},
      {"\\x{e9}", PCRE_UTF8, "a" + e + e, 1, 0, "a" + e + e},
      {"x", PCRE_UTF8, "x" + euro, 3, 1, "y"},
      {"x", PCRE_UTF8, "x" + euro, 2, 1, "y"},
      {"x", PCRE_UTF8, "x" + smile + "x", 5, 1, "y" + smile},
      {"x", PCRE_UTF8, "x" + smile + "x", 4, 1, "y"},
      {"(*UTF8)x", 0, "x" + euro, 3, 1, "y"},
      // Without UTF-8 the bytes are cut where the maximum ends.
      {"x|\\xC3", 0, "x" + e + e, 4, 3, "yy\xA9y"},
  };
  for (const Row& row : rows) {
    const cell handle = compileEx(row.pattern, row.options);
    const Replaced r = replace(handle, row.text, row.maxLen, "y", 0, row.text.size() + 1);
    EXPECT_EQ(r.rc, row.rc) << row.pattern << " on " << row.text.size() << " bytes, maximum "
                            << row.maxLen << ": result cell " << r.resultCell;
    EXPECT_EQ(r.text, row.after) << row.pattern << ", maximum " << row.maxLen;
    call("regex_free", {ref(handle)});
  }
}

TEST_F(SubstrReplace, FlagsAndTemplatesAsPluginsUseThem) {
  const cell handle = compileEx("(\\w+)@(\\w+)");
  EXPECT_EQ(replace(handle, "mail bob@host now", 63, "<$2:$1>").text, "mail <host:bob> now");
  EXPECT_EQ(replace(handle, "a@b c@d", 63, "[$&]", 1).text, "[a@b][c@d]");
  EXPECT_EQ(replace(handle, "a@b c@d", 63, "[$&]", 2).text, "[a@b] c@d");
  EXPECT_EQ(replace(handle, "a@b c@d", 63, "[$&]", 3).text, "[a@b]");
  EXPECT_EQ(replace(handle, "a@b", 63, "\\$1 costs $$2").text, "\\1 costs $2");
}

TEST_F(SubstrReplace, SharedGroupNamesGiveTheGroupThatTookPart) {
  struct Row {
    const char* pattern;
    int options;
    const char* text;
    const char* expected;
  } rows[] = {
      {"(?J)(?<n>a)|(?<n>b)", 0, "ab", "[a][b]"},
      {"(?<n>a)|(?<n>b)", PCRE_DUPNAMES, "ab", "[a][b]"},
      {"(?<n>b)?(?<n>c)?(?<f>a)", PCRE_DUPNAMES, "xa", "x[]"},
      {"(?<f>a)|(?<n>b)|(?<n>c)", PCRE_DUPNAMES, "xa", "x[]"},
  };
  for (const Row& row : rows) {
    const cell handle = compileEx(row.pattern, row.options);
    ASSERT_GT(handle, 0) << row.pattern;
    const Replaced r = replace(handle, row.text, 63, "[${n}]");
    EXPECT_EQ(r.text, row.expected) << row.pattern;
  }
}

// The engine numbers a name's group in two bytes: the name of group 300 must not read as
// group 44 (300 less 256), which took part. Group 300 lies past the 50 pairs a match
// records, so it gives the empty text.
TEST_F(SubstrReplace, NamesOfGroupsPast255KeepTheirWholeNumber) {
  std::string pattern;
  for (int i = 0; i < 299; i++) pattern += "(a)";
  const std::string subject = std::string(299, 'a') + "b";
  const cell late = compileEx((pattern + "(?<last>b)").c_str());
  ASSERT_GT(late, 0);
  EXPECT_EQ(replace(late, subject.c_str(), 1023, "[${last}]").text, "[]");
  // A name of a low group in the same large pattern is found.
  const cell early = compileEx(("(?<first>a)" + pattern + "b").c_str());
  ASSERT_GT(early, 0);
  EXPECT_EQ(replace(early, ("a" + subject).c_str(), 1023, "[${first}]").text, "[a]");
}

}  // namespace
