#include <gtest/gtest.h>
#include <pcre.h>

#include <string>
#include <vector>

#include "CRegEx.h"

namespace {

struct Outcome {
  std::string text;
  int result;
  bool operator==(const Outcome& o) const { return text == o.text && result == o.result; }
};
void PrintTo(const Outcome& o, std::ostream* os) {
  *os << testing::PrintToString(o.text) << " (" << o.result << ")";
}

// Runs Replace on `subject` in a buffer of textMaxLen bytes followed by guard bytes.
Outcome replaceIn(RegEx& r, const std::string& subject, const std::string& tmpl, int flags = 0,
                  size_t textMaxLen = 4096) {
  std::vector<char> buffer(textMaxLen + 16, '#');
  const size_t n = subject.size() < textMaxLen ? subject.size() : textMaxLen - 1;
  memcpy(buffer.data(), subject.data(), n);
  buffer[n] = '\0';
  const int rc = r.Replace(buffer.data(), textMaxLen, tmpl.c_str(), tmpl.size(), flags);
  for (size_t i = textMaxLen; i < buffer.size(); i++) {
    EXPECT_EQ(buffer[i], '#') << "wrote past the text buffer";
  }
  EXPECT_LT(strnlen(buffer.data(), textMaxLen), textMaxLen) << "text fills its whole buffer";
  return Outcome{buffer.data(), rc};
}

Outcome replace(const char* pattern, const std::string& subject, const std::string& tmpl,
                int flags = 0, size_t textMaxLen = 4096, int options = 0) {
  RegEx r;
  EXPECT_EQ(r.Compile(pattern, options), 1) << pattern;
  return replaceIn(r, subject, tmpl, flags, textMaxLen);
}

// Patterns that give the match layouts of the cases below.
const char* const kB = "b";          // b at (1, 2) and (3, 4) of abcb
const char* const kAB = "(a)|(b)";   // a in group 1, then b in group 2
const char* const kStart = "^";      // empty match at (0, 0)
const char* const kEnd = "$";        // empty match at the end
const char* const kBOrEnd = "b|$";   // b, then an empty match at the end
const char* const kEveryGap = "x*";  // an empty match at every position

TEST(Replace, SplicesEachMatch) {
  struct Row {
    const char* pattern;
    std::string subject, tmpl;
    int flags;
    Outcome expected;
  } rows[] = {
      {kB, "abcb", "[$&]", 0, {"a[b]c[b]", 2}},
      {kB, "abcb", "[\\&]", 0, {"a[b]c[b]", 2}},
      {kB, "abc", "[$`;$']", 0, {"a[a;c]c", 1}},
      {kB, "abc", "[$_]", 0, {"a[abc]c", 1}},
      {kAB, "ab", "[$+]", 0, {"[a][b]", 2}},
      {kAB, "ab", "[$1;$2]", 0, {"[a;][;b]", 2}},
      {kB, "abcb", "[$&]", REGEX_FORMAT_NOCOPY, {"[b][b]", 2}},
      {kB, "abcb", "[$&]", REGEX_FORMAT_NOCOPY | REGEX_FORMAT_FIRSTONLY, {"[b]", 1}},
      {kB, "abcb", "[$&]", REGEX_FORMAT_FIRSTONLY, {"a[b]cb", 1}},
      {kB, "abcb", "XYZ", 0, {"aXYZcXYZ", 2}},
      {"bbb", "abbbcbbb", "Z", 0, {"aZcZ", 2}},
      {kB, "abcb", "", 0, {"ac", 2}},
      {"z", "abc", "X", 0, {"abc", 0}},
      {"z", "abc", "X", REGEX_FORMAT_NOCOPY, {"", 0}},
      {"B", "abcb", "[$&]", 0, {"abcb", 0}},
      {"(?i)B", "aBcB", "x", 0, {"axcx", 2}},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(replace(row.pattern, row.subject, row.tmpl, row.flags), row.expected)
        << row.pattern << " on " << row.subject << " with " << row.tmpl << " flags " << row.flags;
  }
}

// An empty match's replacement goes in where the match is.
TEST(Replace, EmptyMatchesInsertAtTheirPosition) {
  struct Row {
    const char* pattern;
    std::string subject, tmpl;
    size_t textMaxLen;
    Outcome expected;
  } rows[] = {
      {kStart, "abc", "X", 4096, {"Xabc", 1}},
      {kEnd, "abc", "X", 4096, {"abcX", 1}},
      {kBOrEnd, "abc", "X", 4096, {"aXcX", 2}},
      {kEveryGap, "ab", "-", 4096, {"-a-b-", 3}},
      {"a*", "baaa", "-", 4096, {"-b--", 3}},
      {"a*", "aab", "-", 4096, {"--b-", 3}},
      {"\\b", "ab cd", "|", 4096, {"|ab| |cd|", 4}},
      {kStart, "abc", "XY", 5, {"XYab", 1}},
      {kBOrEnd, "abc", "XY", 6, {"aXYcX", 2}},
      {kEnd, "abc", "XY", 4, {"abc", 1}},  // no room left: counted, nothing fits
      // An empty replacement of an empty match goes the splice way: counted except at
      // the end of the text, where only a full buffer's one-byte case counts it.
      {kEveryGap, "ab", "", 4096, {"ab", 2}},
      {kEveryGap, "ab", "", 3, {"ab", 3}},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(replace(row.pattern, row.subject, row.tmpl, 0, row.textMaxLen), row.expected)
        << row.pattern << " on " << row.subject << " with " << row.tmpl << " in " << row.textMaxLen;
  }
}

TEST(Replace, EscapesAndSingleCharacterReferences) {
  struct Row {
    std::string tmpl, replacement;
  } rows[] = {
      {"$$", "$"},    {"\\\\", "\\"}, {"$\\", "$"},
      {"\\$", "\\"},  {"$x", "x"},    {"\\n", "n"},
      {"a$", "a$"},   {"a\\", "a\\"}, {"$\xC3\xA9", "\xC3\xA9"},
      {"$&$&", "bb"}, {"$", "$"},     {"x$$1", "x$1"},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(replace("b", "b", row.tmpl).text, row.replacement) << row.tmpl;
  }
}

TEST(Replace, NumberAndBraceReferences) {
  // On ab: the match a at (0, 1) whose group 1 is a; the groups after the first exist in
  // the pattern but take no part, so this match records two pairs.
  struct Row {
    std::string tmpl;
    const char* pattern;
    std::string text;
  } rows[] = {
      {"[$9;$12;${9};${12}]", "(a)", "[$9;$12;${9};${12}]b"},
      {"[$10]", "(a)", "[$10]b"},
      {"[$01;$1;${01}]", "(a)", "[a;a;a]b"},
      {"[$12;${12}]", "(a)(x)?(x)?(x)?(x)?(x)?(x)?(x)?(x)?(x)?(x)?(x)?", "[;]b"},
      {"[$123]", "(a)(x)?(x)?(x)?(x)?(x)?(x)?(x)?(x)?(x)?(x)?(x)?", "[3]b"},
      {"[${1x};${;${};${1$1}]", "(a)", "[${1x};${;${};${1a}]b"},
      {"[${", "(a)", "[${b"},
      {"[${ab", "(a)", "[${abb"},
      {"[${foo};${nope};${no$1pe}]", "(?<foo>a)", "[a;${nope};${noape}]b"},
      {"[${foo}]", "(?<foo>a)|(?<bar>b)", "[a]b"},
      {"[${bar}]", "(?<foo>a)|(?<bar>b)", "[]b"},  // named, but beyond this match's pairs
      {"[$0;$&;${0}]", "(a)", "[a;a;a]b"},
  };
  for (const Row& row : rows) {
    RegEx r;
    ASSERT_EQ(r.Compile(row.pattern, 0), 1);
    EXPECT_EQ(replaceIn(r, "ab", row.tmpl, REGEX_FORMAT_FIRSTONLY).text, row.text)
        << row.tmpl << " with " << row.pattern;
  }
}

TEST(Replace, PatternsCompiledFromLettersTakeGroupReferences) {
  RegEx alternatives;
  ASSERT_EQ(alternatives.Compile("(a)|(b)", ""), 1);
  EXPECT_EQ(replaceIn(alternatives, "ab", "[$0;$&;${1}]"), (Outcome{"[a;a;a][b;b;]", 2}));
  RegEx named;
  ASSERT_EQ(named.Compile("(?<foo>A)", "i"), 1);
  EXPECT_EQ(replaceIn(named, "ab", "[${foo}]"), (Outcome{"[a]b", 1}));
}

TEST(Replace, SharedNamesTakeTheLowestGroupThatTookPart) {
  struct Row {
    const char* pattern;
    int options;
    std::string subject, tmpl;
    Outcome expected;
  } rows[] = {
      {"(?<n>a)|(?<n>b)", PCRE_DUPNAMES, "ab", "[${n}]", {"[a][b]", 2}},
      // (?J) allows shared names without the option, and the engine does not report it.
      {"(?J)(?<n>a)|(?<n>b)", 0, "ab", "[${n}]", {"[a][b]", 2}},
      {"(?<n>a)(?J)(?<n>b)?|(?<n>c)", 0, "acb", "[${n}]", {"[a][c]b", 2}},
      // Both groups took part: the lower number wins, whatever the template asks after.
      {"(?<n>a)(?<n>b)", PCRE_DUPNAMES, "ab", "[${n}]", {"[a]", 1}},
      {"(?<n>a)?(?<n>b)", PCRE_DUPNAMES, "b", "[${n}]", {"[b]", 1}},
      // No group of the name took part: nothing, never another name's group.
      {"(?<bar>b)?(?<bar>c)?(?<f>a)", PCRE_DUPNAMES, "xa", "[${bar}]", {"x[]", 1}},
      {"(?<f>a)|(?<bar>b)|(?<bar>c)", PCRE_DUPNAMES, "xa", "[${bar}]", {"x[]", 1}},
      {"(?<bar>b)?(?<bar>c)?(?<f>a)", PCRE_DUPNAMES, "xa", "[${f}]", {"x[a]", 1}},
      // A name the pattern lacks is read again as text, with its references.
      {"(?<n>a)|(?<n>b)", PCRE_DUPNAMES, "ab", "${m$&}", {"${ma}${mb}", 2}},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(replace(row.pattern, row.subject, row.tmpl, 0, 4096, row.options), row.expected)
        << row.pattern << " on " << row.subject;
  }
}

TEST(Replace, GroupNamesOfThirtyTwoCharactersCanBeReferenced) {
  const std::string name32(32, 'n');
  const std::string pattern = "(?<" + name32 + ">a)";
  EXPECT_EQ(replace(pattern.c_str(), "ab", "[${" + name32 + "}]").text, "[a]b");
  EXPECT_EQ(replace(pattern.c_str(), "ab", "[${" + name32 + "}]", 0, 4096, PCRE_DUPNAMES).text,
            "[a]b");
  // Longer than any name the engine allows: a name the pattern does not have.
  const std::string name33(33, 'n');
  EXPECT_EQ(replace(pattern.c_str(), "ab", "[${" + name33 + "}]").text, "[${" + name33 + "}]b");
}

TEST(Replace, SmallBuffersCutTheText) {
  struct Row {
    size_t textMaxLen;
    Outcome expected;
  } rows[] = {{9, {"aXYZcXYZ", 2}}, {8, {"aXYZcXY", 2}}, {7, {"aXYZcX", 2}},
              {6, {"aXYZb", 1}},    {2, {"a", 0}},       {1, {"", 0}}};
  for (const Row& row : rows) {
    EXPECT_EQ(replace(kB, "abcb", "XYZ", 0, row.textMaxLen), row.expected)
        << "textMaxLen " << row.textMaxLen;
  }
  EXPECT_EQ(replace(kB, "abcb", "[$&]", REGEX_FORMAT_NOCOPY, 6), (Outcome{"[b][b", 2}));
}

TEST(Replace, TemplateReferencesAreCutToTheRoomLeft) {
  // Every piece of a replacement stops at textMaxLen characters, named copies too.
  const std::string big(40, 'q');
  EXPECT_EQ(replace("(?<g>q+)", big, "<${g}>", REGEX_FORMAT_NOCOPY, 11).text, "<qqqqqqqqq");
  EXPECT_EQ(replace("(?<g>q+)", big, "<${g}>", REGEX_FORMAT_NOCOPY, 11, PCRE_DUPNAMES).text,
            "<qqqqqqqqq");
  EXPECT_EQ(replace("(q+)", big, "$_$_", REGEX_FORMAT_NOCOPY, 11).text, "qqqqqqqqqq");
}

TEST(Replace, TextLongerThanItsDeclaredBufferIsCutFirst) {
  RegEx r;
  ASSERT_EQ(r.Compile("c", 0), 1);
  char text[16] = "abcdef";
  // Declared room for 4 bytes: the text is taken as abc.
  EXPECT_EQ(r.Replace(text, 4, "X", 1, 0), 1);
  EXPECT_STREQ(text, "abX");

  // In UTF-8 mode the cut falls between characters, whether a match follows or not.
  struct Row {
    const char* pattern;
    int options;
    Outcome expected;
  } rows[] = {{"x", PCRE_UTF8, {"ab", 0}},
              {"b", PCRE_UTF8, {"aX", 1}},
              {"x", 0, {"ab\xC3", 0}},
              {"b", 0, {"aX\xC3", 1}}};
  for (const Row& row : rows) {
    RegEx utf8;
    ASSERT_EQ(utf8.Compile(row.pattern, row.options), 1);
    char longer[16] = "ab\xC3\xA9z";
    const int rc = utf8.Replace(longer, 4, "X", 1, 0);
    EXPECT_EQ((Outcome{longer, rc}), row.expected) << row.pattern << " options " << row.options;
  }
}

TEST(Replace, EngineErrorLeavesTheTextUntouched) {
  RegEx r;
  ASSERT_EQ(r.Compile("(a+)+$", 0), 1);
  const std::string subject = std::string(30, 'a') + "b";
  EXPECT_EQ(replace("(a+)+$", subject, "x", REGEX_FORMAT_NOCOPY), (Outcome{subject, -1}));
  EXPECT_EQ(replaceIn(r, subject, "x").result, -1);
  EXPECT_EQ(r.mErrorOffset, PCRE_ERROR_MATCHLIMIT);
}

TEST(Replace, ResultsOfTheGlobalMatchStayInTheObject) {
  RegEx r;
  ASSERT_EQ(r.Compile("(b)", 0), 1);
  EXPECT_EQ(replaceIn(r, "abcb", "X").text, "aXcX");
  EXPECT_EQ(r.Count(), 4);
  char out[8];
  size_t n = 0;
  ASSERT_NE(r.GetSubstring(3, out, 7, &n), nullptr);
  EXPECT_STREQ(out, "b");
}

}  // namespace
