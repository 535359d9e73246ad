// The module reads a pattern's text before the engine compiles it: to reject what would
// stall the compile, to refuse \C in UTF-8 mode, and for the features its JIT decision
// looks at. The reading must be the engine's: the tests compare the groups and names
// the scan finds with what the engine reports of the compiled pattern.
#include "pattern_scan.h"

#include <gtest/gtest.h>
#include <pcre.h>

#include <string.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "CRegEx.h"
#include "pattern_facts.h"
#include "pattern_generator.h"
#include "pattern_names.h"

namespace {

// The scan's groups and names against the engine's, for a pattern the engine compiles.
::testing::AssertionResult readsAsTheEngine(const std::string& pattern, int options) {
  const char* error = nullptr;
  int offset = 0;
  pcre* re = pcre_compile(pattern.c_str(), options, &error, &offset, nullptr);
  if (!re) {
    return ::testing::AssertionFailure() << "'" << pattern << "' does not compile: " << error;
  }
  int captures = 0;
  pcre_fullinfo(re, nullptr, PCRE_INFO_CAPTURECOUNT, &captures);
  const PatternNames engine = engineNames(re);
  pcre_free(re);
  ScannedNames collected;
  const ScanResult scan = scanPattern(pattern.c_str(), options, &collected);
  if (!scan.complete) return ::testing::AssertionSuccess() << "too deep to follow";
  if (scan.captures != captures) {
    return ::testing::AssertionFailure() << "'" << pattern << "': the scan counts " << scan.captures
                                         << " groups, the engine " << captures;
  }
  if (collected.names != engine) {
    return ::testing::AssertionFailure() << "'" << pattern << "': the names differ";
  }
  return ::testing::AssertionSuccess();
}

TEST(PatternScan, ReadsGroupsAndNamesAsTheEngine) {
  struct Row {
    const char* pattern;
    int options;
  } rows[] = {
      {"\\Q(\\E(a)", 0},  // a literal "(" in \Q...\E
      {"\\Q(a", 0},       // \Q to the end
      {"[(](a)", 0},      // a class
      {"[]()](b)", 0},    // "]" first in a class is a character
      {"[^]()](b)", 0},
      {"[[:alpha:](](c)", 0},  // a POSIX name inside a class
      {"[\\](](c)", 0},        // an escaped "]"
      {"[\\E](](c)", 0},       // "]" after a leading \E is still the first
      {"[^\\Q\\E]()]", 0},
      {"[[-\\Q](\\E)](a)", 0},           // a range's end quoted: the class goes on to the "]"
      {"[a-\\E\\Q\\E\\Qz(\\E)](a)", 0},  // \E and an empty \Q\E before the end
      {"[a-\\E](b)", 0},                 // no end: the hyphen is a character
      {"[A-\\Q](b)\\E](c)", 0},          // the quoted "]" ends the range, not the class
      {"[\\Q(\\E-\\Q)\\E](c)", 0},       // a quoted start, a quoted end
      {"[\\Q]\\E(a)](b)", 0},            // a quoted "]" inside is a character
      {"[](a)[^](b)", PCRE_JAVASCRIPT_COMPAT},  // there "[]" is an empty class
      {"\\\\(a)", 0},                           // an escaped backslash, then a group
      {"\\((a)", 0},
      {"(?#(x)(a)", 0},               // a comment, to the first ")"
      {"(?x) ( a ) # (b)\n (c)", 0},  // extended mode: a comment to the newline
      {"(a) # (b)\n (c)", PCRE_EXTENDED},
      {"(?x: # (b)\n )(c)# (d)", 0},     // extended mode scoped to its group
      {"(a(?x) # (b)\n |(c))# (d)", 0},  // a setting holds to its group's end
      {"(*CR)(?x)#(a)\n(b)", 0},         // the newline convention ends the comment
      {"(?x)#(a)\r(b)", PCRE_NEWLINE_CR},
      {"(?x)#(a)\r\n(b)", PCRE_NEWLINE_CRLF},
      {"(?x)#(a)\r(b)", PCRE_NEWLINE_CRLF},
      {"(*UTF8)(?x)#(a)\xE2\x80\xA8(b)", PCRE_NEWLINE_ANY},
      {"(?|(a)|(b)(c))(d)", 0},  // branch reset numbering
      {"(?|(?<x>a)|(?<x>b)(?<y>c))(?<z>d)", PCRE_DUPNAMES},
      {"(?|(a)(?|(b)|(c)(d))|(e))(f)", 0},
      {"(a)(?<n>b)", PCRE_NO_AUTO_CAPTURE},
      {"(?'n'a)(?P<m>b)(?<o>c)(?'')", 0},
      {"(?(1)(a)|(b))(?(<n>)c)(?<n>d)", 0},
      {"(?(?=(a))(b)|(c))", 0},  // an assertion as condition holds a group
      {"(?(DEFINE)(?<w>\\w+))(?&w)", 0},
      {"(?i:(a))(?-i)(?s:(b))(?J)(?<n>c)(?<n>d)", 0},
      {"\\1(a)\\g{-1}(?1)(?-1)(?+1)(b)", 0},
      {"\\x{28}(a)\\x28(b)\\050(c)\\0(d)", 0},  // "(" given as a number is a character
      {"\\c((a)", 0},                           // \c takes the next character
      {"(*UTF8)\\\xC3\xA9(a)", 0},
      {"(*LIMIT_MATCH=10)(*CRLF)(a)", 0},
  };
  for (const Row& row : rows) EXPECT_TRUE(readsAsTheEngine(row.pattern, row.options));
}

// The offset of the first \C that the engine reads as an escape outside a class, or -1:
// with \g{0} in its place the engine fails right after it, where inside a class,
// \Q...\E or a comment the same text is characters.
int firstByteEscape(const std::string& pattern, int options) {
  for (size_t at = pattern.find("\\C"); at != std::string::npos; at = pattern.find("\\C", at + 1)) {
    const std::string probe = pattern.substr(0, at) + "\\g{0}" + pattern.substr(at + 2);
    const char* error = nullptr;
    int offset = 0;
    pcre* re = pcre_compile(probe.c_str(), options, &error, &offset, nullptr);
    if (re) {
      pcre_free(re);
    } else if (offset == static_cast<int>(at) + 4 &&
               strcmp(error, "a numbered reference must not be zero") == 0) {
      return static_cast<int>(at);
    }
  }
  return -1;
}

// Random patterns, each compared with the engine's own compile of it, whether the
// engine takes it or not:
// - one the engine compiles: the scan's groups and names are the engine's (unless it
//   nests too deeply for the scan to follow), and the module compiles it too, unless it
//   is UTF-8 (as the engine compiled it) and the engine reads a \C in it: the module
//   refuses it then, at the first \C. (Random patterns are too short to stall the
//   compile, so no other rejection may come.)
// - one the engine rejects: the module rejects it with the engine's message and offset,
//   unless one of the module's own rejections before the compile (a stall) comes first.
// A pattern whose text the module rewrites before the engine reads it may compile where
// the engine's compile of the original fails, or be refused by the rewrite: only its
// groups and names are compared. The counts at the end make sure each kind came often.
TEST(PatternScan, ReadsRandomPatternsAsTheEngine) {
  const int kPatterns = 20000;
  std::mt19937 rng(1227);
  int groupsCompared = 0, rejectedByBoth = 0, byteEscapes = 0, rewritten = 0;
  for (int i = 0; i < kPatterns; i++) {
    std::string bytes;
    for (int n = rng() % 60; n > 0; n--) bytes += static_cast<char>(1 + rng() % 255);
    Choices choices(bytes);
    const std::string pattern = PatternGenerator(choices).pattern();
    const int options = (rng() % 2 ? PCRE_EXTENDED : 0) | (rng() % 4 == 0 ? PCRE_UTF8 : 0) |
                        (rng() % 8 == 0 ? PCRE_NO_AUTO_CAPTURE | PCRE_DUPNAMES : 0);
    SCOPED_TRACE("'" + pattern + "', options " + std::to_string(options));
    const char* engineError = nullptr;
    int engineOffset = 0;
    pcre* re = pcre_compile(pattern.c_str(), options, &engineError, &engineOffset, nullptr);
    const bool engineCompiles = re != nullptr;
    unsigned long compiledOptions = 0;
    if (re) {
      pcre_fullinfo(re, nullptr, PCRE_INFO_OPTIONS, &compiledOptions);
      pcre_free(re);
    }

    ScanVisitor nothing;
    if (engineCompiles && scanPattern(pattern.c_str(), options, &nothing).complete) {
      ASSERT_TRUE(readsAsTheEngine(pattern, options));
      groupsCompared++;
    }

    PatternFacts facts;
    ASSERT_TRUE(examinePattern(pattern.c_str(), options, &facts));
    if (facts.rewrite) {
      rewritten++;
      continue;
    }
    RegEx module;
    const bool compiled = module.Compile(pattern.c_str(), options) == 1;
    if (engineCompiles) {
      const int byteEscape = (compiledOptions & PCRE_UTF8) ? firstByteEscape(pattern, options) : -1;
      if (byteEscape < 0) {
        ASSERT_TRUE(compiled) << module.mError << " at " << module.mErrorOffset;
        continue;
      }
      ASSERT_FALSE(compiled) << "a \\C at " << byteEscape;
      ASSERT_STREQ(module.mError, REGEX_BYTE_ESCAPE_IN_UTF8);
      ASSERT_EQ(module.mErrorOffset, byteEscape);
      byteEscapes++;
    } else {
      ASSERT_FALSE(compiled) << "the engine: " << engineError;
      if (!facts.rejection) {
        ASSERT_STREQ(module.mError, engineError);
        ASSERT_EQ(module.mErrorOffset, engineOffset);
      }
      rejectedByBoth++;
    }
  }
  const std::string counts = std::to_string(groupsCompared) + " compared for their groups, " +
                             std::to_string(rejectedByBoth) + " rejected by both, " +
                             std::to_string(byteEscapes) + " refused for a \\C, " +
                             std::to_string(rewritten) + " rewritten";
  EXPECT_GT(groupsCompared, kPatterns / 4) << counts;
  EXPECT_GT(rejectedByBoth, kPatterns / 4) << counts;
  EXPECT_GT(byteEscapes, 0) << counts;
}

std::string repeated(const std::string& piece, int n) {
  std::string out;
  for (int i = 0; i < n; i++) out += piece;
  return out;
}

// Group i calls group i + 1 `calls` times, in alternatives that each begin with the
// call: the engine's compiler follows every chain of them.
std::string callChain(int groups, int calls) {
  std::string out;
  for (int i = 1; i < groups; i++) {
    std::string group = "((?:";
    for (int c = 0; c < calls; c++) group += (c ? "|(?" : "(?") + std::to_string(i + 1) + ")z";
    out += group + "))";
  }
  return out + "(y)";
}

TEST(PatternScan, PatternsThatWouldStallTheCompileAreRejectedWhereTheyStart) {
  std::string lookbehind = "x(?<=(?1))";
  for (int i = 1; i < 24; i++) {
    lookbehind += "((?:(?" + std::to_string(i + 1) + ")|(?" + std::to_string(i + 1) + ")))";
  }
  lookbehind += "(y)";
  std::string named;
  for (int i = 1; i < 24; i++) {
    const std::string next = "(?&g" + std::to_string(i + 1) + ")";
    named += "(?<g" + std::to_string(i) + ">(?:" + next + "|" + next + "z))";
  }
  named += "(?<g24>y)";
  const std::string everyCase = "[\\x{0}-\\x{10ffff}]";
  struct Row {
    std::string pattern;
    int options;
    const char* message;
    int offset;
  } rows[] = {
      // 2^30 chains: 110 s in the engine's compile; 3^13: 93 ms.
      {callChain(31, 2), 0, "subroutine calls nested too deeply", 4},
      {callChain(14, 3), 0, "subroutine calls nested too deeply", 4},
      {lookbehind, 0, "subroutine calls nested too deeply", 5},
      {named, 0, "subroutine calls nested too deeply", 9},
      // The second full range (2,228,224 characters, 13 ms in the engine's compile), the
      // 31st range of 65,536, and one character past 2,000,000.
      {"(?i)" + repeated(everyCase, 2), PCRE_UTF8,
       "caseless character classes span too many characters", 4 + 18},
      {repeated(everyCase, 4), PCRE_UTF8 | PCRE_CASELESS,
       "caseless character classes span too many characters", 18},
      {repeated("[\\x{0}-\\x{ffff}]", 51), PCRE_UTF8 | PCRE_CASELESS,
       "caseless character classes span too many characters", 30 * 16},
      {everyCase + "[\\x{0}-\\x{d8480}]", PCRE_UTF8 | PCRE_CASELESS,
       "caseless character classes span too many characters", 18},
      // \C in UTF-8 mode, read as the engine reads the text.
      {"a\\C", PCRE_UTF8, "\\C is not allowed in UTF-8 mode", 1},
      {"(*UTF8)x\\C+", 0, "\\C is not allowed in UTF-8 mode", 8},
      {"\\Q\\C\\E[\\C]\\C", PCRE_UTF8, "\\C is not allowed in UTF-8 mode", 10},
      {"(?x)#\\C\n\\C", PCRE_UTF8, "\\C is not allowed in UTF-8 mode", 8},
  };
  for (const Row& row : rows) {
    RegEx r;
    EXPECT_EQ(r.Compile(row.pattern.c_str(), row.options), 0) << row.pattern.substr(0, 40);
    EXPECT_STREQ(r.mError, row.message) << row.pattern.substr(0, 40);
    EXPECT_EQ(r.mErrorOffset, row.offset) << row.pattern.substr(0, 40);
    EXPECT_TRUE(r.isFree(false, false));
    // The random patterns' oracle finds the same \C.
    if (row.message == std::string(REGEX_BYTE_ESCAPE_IN_UTF8)) {
      EXPECT_EQ(firstByteEscape(row.pattern, row.options), row.offset) << row.pattern;
    }
  }
}

TEST(PatternScan, GrammarsOfCallsAndEveryCaseClassesStillCompile) {
  const std::string everyCase = "[\\x{0}-\\x{10ffff}]";
  const char* const ip =
      "(?(DEFINE)(?<byte>25[0-5]|2[0-4]\\d|1\\d\\d|[1-9]?\\d)"
      "(?<ip>(?&byte)\\.(?&byte)\\.(?&byte)\\.(?&byte)))^(?&ip)(?::(?&byte))?$";
  struct Row {
    std::string pattern;
    int options;
  } rows[] = {
      {ip, 0},
      {"\\((?:[^()]|(?R))*\\)", 0},                     // balanced parentheses
      {"^(?<v>\\[(?:(?&v)(?:,(?&v))*)?\\]|\\d+)$", 0},  // nested lists
      {callChain(16, 2), 0},                            // 2^15 chains: about 2 ms
      {callChain(8, 4), 0},
      {"((?2)(?2))((?3)(?3))(y)", 0},
      {everyCase, PCRE_UTF8 | PCRE_CASELESS},
      // 1,114,112 + 885,888: 2,000,000 characters, as many as may be looked up.
      {everyCase + "[\\x{0}-\\x{d847f}]", PCRE_UTF8 | PCRE_CASELESS},
      {repeated("[\\x{0}-\\x{ffff}]", 30), PCRE_UTF8 | PCRE_CASELESS},
      {repeated(everyCase, 40), PCRE_UTF8},            // not caseless: nothing to look up
      {repeated("[\\x00-\\xff]", 60), PCRE_CASELESS},  // not UTF-8: bytes
      {"\\C\\\\C", 0},
      {"\\\\C[C]\\QC\\E", PCRE_UTF8},
      {"[\\Q]\\E\\C]", PCRE_UTF8},  // the quoted "]" leaves \C inside the class
  };
  for (const Row& row : rows) {
    RegEx r;
    EXPECT_EQ(r.Compile(row.pattern.c_str(), row.options), 1)
        << row.pattern.substr(0, 40) << ": " << (r.mError ? r.mError : "");
    if (row.options & PCRE_UTF8) {
      EXPECT_EQ(firstByteEscape(row.pattern, row.options), -1) << row.pattern.substr(0, 40);
    }
  }
}

}  // namespace

// Where the scan says a literal character without a repeat begins and ends, the engine
// reads the text the same way: a callout put at each of those places leaves a pattern
// the engine compiles, with the same groups and the same answers (the module puts its
// own callouts after such characters). A place inside an escape, a comment, a class or
// between an item and its quantifier would fail to compile or change an answer.
class LiteralCharacters : public ScanVisitor {
 public:
  void character(const ScanRepeat& repeat) override {
    if (repeat.present) return;
    places.push_back(repeat.itemOffset);
    places.push_back(repeat.end);
  }
  std::vector<int> places;
};

std::string withCalloutsAt(const std::string& pattern, std::vector<int> places) {
  std::sort(places.begin(), places.end());
  places.erase(std::unique(places.begin(), places.end()), places.end());
  std::string out;
  size_t from = 0;
  for (int at : places) {
    out += pattern.substr(from, at - from) + "(?C255)";
    from = at;
  }
  return out + pattern.substr(from);
}

::testing::AssertionResult calloutsBesideLiteralsChangeNothing(const std::string& pattern,
                                                               int options, std::mt19937& rng,
                                                               int* tried) {
  const char* error = nullptr;
  int offset = 0;
  // The start-up optimisations aside: a callout may change what they find, not answers.
  const int compileOptions = options | PCRE_NO_START_OPTIMIZE;
  pcre* plain = pcre_compile(pattern.c_str(), compileOptions, &error, &offset, nullptr);
  if (!plain) return ::testing::AssertionSuccess();
  LiteralCharacters found;
  if (!scanPattern(pattern.c_str(), options, &found).complete || found.places.empty()) {
    pcre_free(plain);
    return ::testing::AssertionSuccess();
  }
  const std::string marked = withCalloutsAt(pattern, found.places);
  pcre* withCallouts = pcre_compile(marked.c_str(), compileOptions, &error, &offset, nullptr);
  if (!withCallouts) {
    pcre_free(plain);
    return ::testing::AssertionFailure() << "'" << marked << "' does not compile: " << error;
  }
  (*tried)++;
  ::testing::AssertionResult result = ::testing::AssertionSuccess();
  int groups[2] = {0, 0};
  pcre_fullinfo(plain, nullptr, PCRE_INFO_CAPTURECOUNT, &groups[0]);
  pcre_fullinfo(withCallouts, nullptr, PCRE_INFO_CAPTURECOUNT, &groups[1]);
  if (groups[0] != groups[1])
    result = ::testing::AssertionFailure() << "'" << marked << "': groups";
  static const char kAlphabet[] = "abcxAB .-#0\n\r\t\x1b\xC3\xA9\xCF\x83(";
  for (int i = 0; i < 20 && result; i++) {
    std::string subject;
    for (int n = rng() % 12; n > 0; n--) subject += kAlphabet[rng() % (sizeof(kAlphabet) - 1)];
    int a[30], b[30];
    // Under a low limit; where the callouts' repeats backtrack differently, one may reach
    // it and the other not.
    pcre_extra limit = {};
    limit.flags = PCRE_EXTRA_MATCH_LIMIT | PCRE_EXTRA_MATCH_LIMIT_RECURSION;
    limit.match_limit = 100000;
    limit.match_limit_recursion = 2000;
    const int ra = pcre_exec(plain, &limit, subject.data(), static_cast<int>(subject.size()), 0,
                             PCRE_NO_UTF8_CHECK, a, 30);
    const int rb = pcre_exec(withCallouts, &limit, subject.data(), static_cast<int>(subject.size()),
                             0, PCRE_NO_UTF8_CHECK, b, 30);
    const bool limited = ra == PCRE_ERROR_MATCHLIMIT || ra == PCRE_ERROR_RECURSIONLIMIT ||
                         rb == PCRE_ERROR_MATCHLIMIT || rb == PCRE_ERROR_RECURSIONLIMIT;
    if (limited) continue;
    if (ra != rb || (ra > 0 && !std::equal(a, a + 2 * ra, b)) ||
        (ra == 0 && !std::equal(a, a + 20, b))) {
      result = ::testing::AssertionFailure()
               << "'" << marked << "' on '" << subject << "': " << ra << " against " << rb;
    }
  }
  pcre_free(plain);
  pcre_free(withCallouts);
  return result;
}

TEST(PatternScan, LiteralCharactersEndWhereTheEngineReadsThem) {
  ASSERT_EQ(pcre_callout, nullptr);
  struct Row {
    const char* pattern;
    int options;
  } rows[] = {
      {"\\x41\\x4\\x{42}\\x{43}{2}\\x", 0},
      {"\\.\\\\\\(\\{\\}a{x}b{,2}c{2}", 0},
      {"(*UTF8)\xC3\xA9\\\xCF\x83\xC3\xA9*", 0},
      {"\xC3\xA9\xC3\xA9*", 0},  // bytes: the repeat is of the last byte
      {"a #c\n * b\\ c # d\n", PCRE_EXTENDED},
      {"(?x)a (?#c)+ b(?-x) c #", 0},
      {"a(?#c)*b(?#c)", 0},
      {"\\Qab\\Ec\\E+d\\Q\\E?e", 0},
      {"[ab]c(?<n>d)\\k<n>e(*MARK:fg)h(?(1)i|j)", 0},
      {"}]#|a", 0},
  };
  std::mt19937 rng(31);
  int tried = 0;
  for (const Row& row : rows) {
    EXPECT_TRUE(calloutsBesideLiteralsChangeNothing(row.pattern, row.options, rng, &tried));
  }
  EXPECT_EQ(tried, static_cast<int>(sizeof(rows) / sizeof(rows[0])));
  const int kPatterns = 80000;
  for (int i = 0; i < kPatterns; i++) {
    std::string bytes;
    for (int n = rng() % 60; n > 0; n--) bytes += static_cast<char>(1 + rng() % 255);
    Choices choices(bytes);
    const std::string pattern = PatternGenerator(choices).pattern();
    const int options = (rng() % 2 ? PCRE_EXTENDED : 0) | (rng() % 4 == 0 ? PCRE_UTF8 : 0);
    ASSERT_TRUE(calloutsBesideLiteralsChangeNothing(pattern, options, rng, &tried))
        << "options " << options;
  }
  // Many random patterns compile and hold a literal character.
  EXPECT_GT(tried, kPatterns / 10);
}
