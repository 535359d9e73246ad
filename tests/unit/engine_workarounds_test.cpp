// The module works around faults of Debian's engine (8.39) only in the patterns whose
// text has the shape that triggers them: these tests pin which shapes get which compile
// option or rewrite, what a rewrite makes of the text and how its offsets map back, that
// both engine paths give the right answers, and that whatever a rewrite does, the
// groups, names and error reports of random patterns stay the engine's own.
#include <gtest/gtest.h>
#include <pcre.h>

#include <random>
#include <string>
#include <vector>

#include "CRegEx.h"
#include "engine_workarounds.h"
#include "pattern_facts.h"
#include "pattern_generator.h"
#include "pattern_names.h"
#include "pattern_rewrite.h"
#include "regex_engine_access.h"
#include "regex_test_access.h"

namespace {

const int kUtf8 = PCRE_UTF8;
const int kNoStart = PCRE_NO_START_OPTIMIZE;
const int kNoPossess = PCRE_NO_AUTO_POSSESS;

TEST(EngineWorkarounds, OnlyTheTriggeringShapesGetAnOptionOrARewrite) {
  struct Row {
    const char* pattern;
    int options;
    int added;
    bool rewrite;
    // The start-up optimisations stay on: the text compiled records no first character
    // and no start at line starts, the data the faults get wrong.
    bool startUpStays = false;
  } rows[] = {
      // A lookahead at the start of a branch, before anything that matches a character.
      {"(?=.*X)X$", 0, kNoStart, true, true},  // the empty group ends the first character
      {"(?i)^(?=a)b", 0, kNoStart, true, true},
      {"(?:x|(?=a))b", 0, kNoStart, true, true},
      {"a?(?:b|)(?<=c)(?=d)", 0, kNoStart, true, true},
      {"(?(?=a)b|c)", 0, kNoStart, false, true},  // a condition: no rewrite
      {"a(?=.*X)", 0, 0, false},
      {"(?!a)b", 0, 0, false},
      {"(?:ab|c)(?=d)", 0, 0, false},
      {"\\w+(?=a)", 0, 0, false},
      {"\\Qab\\E(?=c)", 0, 0, false},
      {"(?=(?=a))", 0, kNoStart, true, true},  // an assertion inside one is not at the start
      // A back reference or call that may match nothing, at the start.
      {"(?=(a))\\1?b", 0, kNoStart, true, true},
      {"\\1{0,2}(a)", 0, kNoStart, false},
      {"(?&n)*(?<n>a)", 0, kNoStart, false},
      {"(?&n)*[ab](?<n>a)", 0, kNoStart, false, true},  // no first character to get wrong
      {"\\g<1>?(a)", 0, kNoStart, false},
      {"(a)\\1?b", 0, 0, false},
      {"(?&n)(?<n>a)", 0, 0, false},
      {"x(?&n)*(?<n>a)", 0, 0, false},
      // A repeated negated class of wide characters, in UTF-8 mode.
      {"[^\\x{100}-\\x{ffff}]*a", kUtf8, kNoPossess, false},
      {"(*UTF8)[^\\x{100}\\x{2000}]{0,3}?a", 0, kNoPossess, false},
      {"[^\\x{100}-\\x{ffff}a]*a", kUtf8, 0, false},
      {"[^\\x{100}-\\x{ffff}\\d]*a", kUtf8, 0, false},
      {"[^\\x{100}-\\x{ffff}]*+a", kUtf8, 0, false},
      {"[^\\x{100}-\\x{ffff}]{2}a", kUtf8, 0, false},
      {"[^\\x{100}]*a", kUtf8, 0, false},  // one character is no class
      {"[\\x{100}-\\x{ffff}]*a", kUtf8, 0, false},
      // A conditional group of one branch at the start.
      {"(?(1)^())b", 0, 0, true},
      {"(?(DEFINE)(?<w>a))x", 0, 0, true},
      {"(?(1)^()|)b", 0, 0, false},
      {"a(?(1)^())b", 0, 0, false},
      // A class with a negated type and a property, in UTF-8 mode without PCRE_UCP.
      {"[\\W\\pL]", kUtf8, 0, true},
      {"(*UTF8)[^[:^alpha:]\\P{Nd}]", 0, 0, true},
      {"[\\W\\pL]", 0, 0, false},
      {"[\\W\\pL]", kUtf8 | PCRE_UCP, 0, false},
      {"(*UCP)[\\W\\pL]", kUtf8, 0, false},
      {"[\\w\\pL]", kUtf8, 0, false},
      {"[\\W\\d]", kUtf8, 0, false},
      // A condition naming a group (whether it is misread is known once all names are).
      {"x(?(R)a)", 0, 0, true},
      {"x(?(<n>)a)(?<n>b)", 0, 0, true},
      {"x(?(1)a)()", 0, 0, false},
      {"x(?(-1)a)()", 0, 0, false},
      // A comment between a quantifier and its "+" or "?".
      {"X+(?#c)?", 0, 0, true},
      {"X{2,}(?#c)(?#d)+", 0, 0, true},
      {"X+?(?#c)", 0, 0, false},
      {"X(?#c)+", 0, 0, false},
      {"X+(?#c)", 0, 0, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.pattern);
    PatternFacts facts;
    ASSERT_TRUE(examinePattern(row.pattern, row.options, &facts));
    EXPECT_EQ(workaroundOptions(facts), row.added);
    EXPECT_EQ(facts.rewrite, row.rewrite);
    // What the engine compiled: the plugin's options with those it needs, and nothing else.
    RegEx r;
    if (!r.Compile(row.pattern, row.options)) continue;  // a shape the engine rejects
    const char* error = nullptr;
    int offset = 0;
    const int compiledWith = row.added & ~(row.startUpStays ? kNoStart : 0);
    pcre* plain = pcre_compile(row.pattern, row.options | compiledWith, &error, &offset, nullptr);
    if (!plain) continue;  // a comment in a repeat: the engine alone rejects it
    unsigned long expected = 0;
    unsigned long compiled = 0;
    pcre_fullinfo(plain, nullptr, PCRE_INFO_OPTIONS, &expected);
    pcre_fullinfo(RegExTestAccess::compiled(r), nullptr, PCRE_INFO_OPTIONS, &compiled);
    pcre_free(plain);
    // A rewrite may take an anchoring the engine wrongly found.
    if (row.rewrite) {
      compiled &= ~static_cast<unsigned long>(PCRE_ANCHORED);
      expected &= ~static_cast<unsigned long>(PCRE_ANCHORED);
    }
    EXPECT_EQ(compiled, expected);
  }
}

TEST(EngineWorkarounds, RewritesKeepTheMeaningAndMapOffsetsBack) {
  struct Row {
    const char* pattern;
    int options;
    const char* text;  // null: no edit
    const char* refusal;
    int refusalOffset;
  } rows[] = {
      {"(?=.*X)X$", 0, "(?:)(?=.*X)X$", nullptr, 0},
      {"a|(?(1)^())b", 0, "a|(?:)(?(1)^())b", nullptr, 0},
      {"X+(?#c)?Y", 0, "X+?Y", nullptr, 0},
      {"X{2}(?#a)(?#b)+", 0, "X{2}+", nullptr, 0},
      {"[\\W\\pL]+", kUtf8, "(?:[\\W\\pL]|(?-i:[^\\x00-\\xff]))+", nullptr, 0},
      {"[^\\S\\p{Nd}]", kUtf8, "(?:(?!(?-i:[^\\x00-\\xff]))[^\\S\\p{Nd}])", nullptr, 0},
      {"(?<RA>a)(?(R)b)", 0, "(?<RA>a)(?(R0)b)", nullptr, 0},
      {"(?<R0>a)(?<RA>a)(?(R)b)", 0, "(?<R0>a)(?<RA>a)(?(R00)b)", nullptr, 0},
      {"(?<R2x>a)(?(R2)b)", 0, "(?<R2x>a)(?(R02)b)", nullptr, 0},
      {"(?<R>a)(?(R)b)", 0, nullptr, nullptr, 0},
      {"(?<DEFINEX>a)(?(DEFINE)(?<w>b))(?&w)", 0, "(?<DEFINEX>a)(?(?!)(?<w>b))(?&w)", nullptr, 0},
      {"(?(DEFINE)(?<DEFINEX>b))", 0, "(?:)(?(?!)(?<DEFINEX>b))", nullptr, 0},
      {"(?(DEFINE)(?<w>b))", 0, "(?:)(?(DEFINE)(?<w>b))", nullptr, 0},
      {"x(?<abc>a)(?(ab)b)", 0, nullptr, REGEX_MISSING_GROUP, 16},
      {"x(?(ab)b|c)(?<abc>a)", 0, nullptr, REGEX_MISSING_GROUP, 7},
      {"x(?<DEFINEX>a)(?(DEFINE)b|c)", 0, nullptr, REGEX_DEFINE_BRANCHES, 27},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.pattern);
    PatternRewrite rewrite;
    ASSERT_TRUE(rewrite.make(row.pattern, row.options));
    if (!row.text) {
      EXPECT_EQ(rewrite.text(), nullptr);
    } else {
      ASSERT_NE(rewrite.text(), nullptr);
      const std::string text = rewrite.text();
      const std::string pattern = row.pattern;
      EXPECT_EQ(text, row.text);
      // Every character the edits kept maps back to itself, and the end to the end.
      int last = 0;
      for (size_t i = 0; i <= text.size(); i++) {
        const int back = rewrite.originalOffset(static_cast<int>(i));
        EXPECT_GE(back, last) << i;
        last = back;
        ASSERT_LE(back, static_cast<int>(pattern.size()));
        if (i == text.size()) {
          EXPECT_EQ(back, static_cast<int>(pattern.size()));
        }
      }
    }
    EXPECT_STREQ(rewrite.refusal(), row.refusal);
    if (row.refusal) {
      EXPECT_EQ(rewrite.refusalOffset(), row.refusalOffset);
    }
  }
  PatternRewrite comment;
  ASSERT_TRUE(comment.make("X+(?#c)?Y", 0));
  EXPECT_TRUE(comment.removesErrors());
  EXPECT_EQ(comment.originalOffset(2), 7);  // the "?"
  EXPECT_EQ(comment.originalOffset(3), 8);  // the "Y"
  PatternRewrite added;
  ASSERT_TRUE(added.make("(?=a)b", 0));
  EXPECT_FALSE(added.removesErrors());
  EXPECT_EQ(added.originalOffset(2), 0) << "inside the added group: where it was added";
  EXPECT_EQ(added.originalOffset(4), 0);
  EXPECT_EQ(added.originalOffset(9), 5);
}

// The engine reads [[:<:]] and [[:>:]] as texts of its own, and an error inside them
// (their group one past the nesting limit) came with an offset into its memory, far
// outside the pattern and different from build to build. The offset is the end of the
// item it was reading, in the plugin's text also where a rewrite moved it.
TEST(EngineWorkarounds, AnErrorInsideAWordEdgeItemPointsAtTheItem) {
  const std::string open(250, '('), close(250, ')');
  const std::string before = "[[:<:]]a[[:>:]]b[[:<:]]";
  struct Row {
    std::string pattern;
    int options;
    int offset;
    bool engineOutside = true;  // the engine's own offset lies outside the pattern
  } rows[] = {
      {open + "[[:<:]]" + close, 0, 257},
      {open + "[[:>:]]" + close, kUtf8, 257},
      {before + open + "x[[:>:]]" + close, 0, 23 + 250 + 8},
      // The one in the comment is no item.
      {"(?x) [[:<:]] # [[:<:]]\n" + open + "[[:<:]]" + close, 0, 23 + 250 + 7},
      // An empty group added before the lookahead; the plugin's text fails alike.
      {"(?=.*X)" + open + "[[:<:]]" + close, 0, 7 + 250 + 7},
      // A comment removed: the offset in the text the engine read, mapped back (the
      // engine alone fails at the comment).
      {"X+(?#c)?" + open + "[[:<:]]" + close, 0, 8 + 250 + 7, false},
  };
  for (const Row& row : rows) {
    const char* engineError = nullptr;
    int engineOffset = 0;
    ASSERT_EQ(pcre_compile(row.pattern.c_str(), row.options, &engineError, &engineOffset, nullptr),
              nullptr);
    if (row.engineOutside) {
      EXPECT_TRUE(engineOffset < 0 || engineOffset > static_cast<int>(row.pattern.size()))
          << "the engine's own offset: " << engineOffset;
    }
    RegEx r;
    EXPECT_EQ(r.Compile(row.pattern.c_str(), row.options), 0);
    EXPECT_STREQ(r.mError, "parentheses are too deeply nested");
    EXPECT_EQ(r.mErrorOffset, row.offset) << row.pattern.substr(0, 30);
  }
  // One group fewer compiles; the same depth elsewhere keeps the engine's offset.
  RegEx fits;
  EXPECT_EQ(fits.Compile((std::string(249, '(') + "[[:<:]]" + std::string(249, ')')).c_str(), 0),
            1);
  RegEx plain;
  EXPECT_EQ(plain.Compile((std::string(251, '(') + "a" + std::string(251, ')')).c_str(), 0), 0);
  EXPECT_EQ(plain.mErrorOffset, 251);
}

// Each path a pattern's matches can take: the interpreter, the JIT, and the anchored
// retry after an empty match of a global match, which the interpreter runs.
TEST(EngineWorkarounds, BothEnginePathsGiveTheRightAnswers) {
  struct Row {
    const char* pattern;
    int options;
    const char* subject;
    std::vector<std::pair<int, int>> pairs;  // of a single match
    std::vector<std::pair<int, int>> all;    // the whole matches of a global match
  } rows[] = {
      {"(?=.*[A-Z])(?=.*[a-z])(?=.*[0-9])(?=.*[,;:])(?=.{8,16})(?!.*[\\s])",
       0,
       "  Fred:099",
       {{2, 2}},
       {{2, 2}}},
      {"(?=.*X)X$", PCRE_DOTALL, "  X", {{2, 3}}, {{2, 3}}},
      {"(?=(a))\\1?b", 0, "ab", {{0, 2}, {0, 1}}, {{0, 2}}},
      {"(?&xxx)*ABC(?<xxx>XYZ)", 0, "XYZABCXYZ", {{0, 9}, {6, 9}}, {{0, 9}}},
      {"[^\\x{100}-\\x{ffff}]*[\\x80-\\xff]", kUtf8, "x\xC3\xA9", {{0, 3}}, {{0, 3}}},
      {"(?(1)^())b", 0, "abb", {{1, 2}}, {{1, 2}, {2, 3}}},
      {"[\\W\\pL]", kUtf8, "\xE2\x80\x80", {{0, 3}}, {{0, 3}}},
      {"(?<RA>abc)(?(R)xyz)", 0, "abcabc", {{0, 3}, {0, 3}}, {{0, 3}, {3, 6}}},
      {"X+(?#comment)?", 0, "XX", {{0, 1}}, {{0, 1}, {1, 2}}},
      {"[^\\W\\pL]", kUtf8, "\xE2\x80\x80_", {{3, 4}}, {{3, 4}}},
      {"(?<DEFINEX>a)?(?(DEFINE)(?<w>y))x", 0, "ax", {{0, 2}, {0, 1}}, {{0, 2}}},
  };
  using Path = RegExEngineAccess::Path;
  for (const Row& row : rows) {
    for (const Path path : {Path::Interpreter, Path::Jit}) {
      SCOPED_TRACE(std::string(row.pattern) + (path == Path::Jit ? " (JIT)" : " (interpreter)"));
      RegEx r;
      ASSERT_EQ(RegExEngineAccess::compile(r, row.pattern, row.options, path), 1);
      ASSERT_EQ(r.Match(row.subject), 1);
      EXPECT_EQ(RegExTestAccess::pairs(r), row.pairs);
      ASSERT_EQ(r.MatchAll(row.subject), 1);
      std::vector<std::pair<int, int>> wholes;
      size_t at = 0;
      for (const unsigned count : RegExTestAccess::counts(r)) {
        wholes.push_back(RegExTestAccess::pairs(r)[at]);
        at += count;
      }
      EXPECT_EQ(wholes, row.all);
    }
  }
}

// Every negated type beside every kind of property, in a class and in a negated one:
// the module answers as the engine does once the class itself holds the characters
// above U+00FF (which a later release of the engine lets \D, \S and \W match there).
TEST(EngineWorkarounds, NegatedTypesBesidePropertiesMatchTheWideCharacters) {
  const char* const kTypes[] = {"\\D", "\\S", "\\W", "[:^alpha:]", "[:^space:]"};
  const char* const kProperties[] = {"\\pL", "\\p{Nd}", "\\P{L}", "\\p{Han}"};
  const char* const kSubjects[] = {
      "a",        "Z",           "5", " ", "_", "\xC3\xA9", "\xE2\x80\x80", "\xE4\xB8\x80",
      "\xD9\xA0", "\xE2\x84\xAA"};
  for (const char* type : kTypes) {
    for (const char* property : kProperties) {
      for (const bool negated : {false, true}) {
        const std::string items = std::string(type) + property;
        const std::string pattern = std::string(negated ? "[^" : "[") + items + "]";
        const std::string reference =
            std::string(negated ? "[^" : "[") + items + "\\x{100}-\\x{10ffff}]";
        SCOPED_TRACE(pattern);
        RegEx r;
        ASSERT_EQ(r.Compile(pattern.c_str(), kUtf8), 1);
        const char* error = nullptr;
        int offset = 0;
        pcre* re = pcre_compile(reference.c_str(), kUtf8, &error, &offset, nullptr);
        ASSERT_NE(re, nullptr);
        for (const char* subject : kSubjects) {
          int ovector[30];
          const int expected = pcre_exec(re, nullptr, subject, static_cast<int>(strlen(subject)), 0,
                                         0, ovector, 30) > 0;
          EXPECT_EQ(r.Match(subject), expected) << "on \"" << subject << "\"";
        }
        pcre_free(re);
      }
    }
  }
}

// Random patterns of every construct: the module's compile, rewrites and all, reports
// the groups and names the engine reports of the plugin's own text, and rejects what
// the engine rejects, with its message and offset; it refuses more only with its own
// messages.
TEST(EngineWorkarounds, RandomPatternsKeepTheEnginesGroupsNamesAndErrors) {
  std::mt19937 rng(2026);
  int rewritten = 0;
  for (int i = 0; i < 20000; i++) {
    std::string bytes;
    for (int n = rng() % 60; n > 0; n--) bytes += static_cast<char>(1 + rng() % 255);
    Choices choices(bytes);
    const std::string pattern = PatternGenerator(choices).pattern();
    const int options = (rng() % 2 ? PCRE_EXTENDED : 0) | (rng() % 4 == 0 ? kUtf8 : 0) |
                        (rng() % 4 == 0 ? PCRE_DOTALL : 0);
    SCOPED_TRACE(pattern);
    PatternFacts facts;
    ASSERT_TRUE(examinePattern(pattern.c_str(), options, &facts));
    if (facts.rejection) continue;
    if (facts.rewrite) rewritten++;
    const char* error = nullptr;
    int offset = 0;
    pcre* re = pcre_compile(pattern.c_str(), options, &error, &offset, nullptr);
    RegEx r;
    const int compiled = r.Compile(pattern.c_str(), options);
    if (!re) {
      ASSERT_EQ(compiled, 0);
      EXPECT_STREQ(r.mError, error);
      EXPECT_EQ(r.mErrorOffset, offset);
      continue;
    }
    if (!compiled) {
      const std::string why = r.mError;
      EXPECT_TRUE(why == REGEX_MISSING_GROUP || why == REGEX_DEFINE_BRANCHES ||
                  why == REGEX_BYTE_ESCAPE_IN_UTF8)
          << why;
      pcre_free(re);
      continue;
    }
    int captures = 0;
    pcre_fullinfo(re, nullptr, PCRE_INFO_CAPTURECOUNT, &captures);
    EXPECT_EQ(RegExTestAccess::numSubpatterns(r), captures + 1);
    EXPECT_EQ(engineNames(RegExTestAccess::compiled(r)), engineNames(re));
    pcre_free(re);
  }
  EXPECT_GT(rewritten, 100) << "the generator reaches the rewrites";
}

// Random patterns, half of them behind a leading lookahead, on random subjects: where
// the engine's start-up optimisation (or its auto-possessification) changes an answer,
// the pattern has a shape the module works around; and the module answers as the engine does with
// the plugin's text and the options that turn off the faulty optimisations. (Under s, the engine
// with those options still anchors a pattern whose leading lookahead begins with
// .*, which the module does not: those are left out of the second comparison.)
TEST(EngineWorkarounds, RandomPatternsAnswerAsTheEngineWithoutItsStartUpOptimisation) {
  std::mt19937 rng(1931);
  const char* const kPieces[] = {"a",  "b",        "c", "x", "X",  " ",
                                 "\n", "\xC3\xA9", "A", "1", "ab", "k"};
  int differing = 0;
  int compared = 0;
  for (int i = 0; i < 20000; i++) {
    std::string bytes;
    for (int n = rng() % 50; n > 0; n--) bytes += static_cast<char>(1 + rng() % 255);
    Choices choices(bytes);
    std::string pattern = PatternGenerator(choices).pattern();
    if (rng() % 2) pattern = std::string(rng() % 2 ? "(?=.*a)" : "(?=a)") + pattern;
    const int options = (rng() % 2 ? PCRE_DOTALL : 0) | (rng() % 2 ? PCRE_MULTILINE : 0) |
                        (rng() % 3 == 0 ? kUtf8 : 0) | (rng() % 2 ? PCRE_CASELESS : 0);
    // Verbs see the start positions themselves, whatever the shape.
    if (pattern.find("(*") != std::string::npos) continue;
    SCOPED_TRACE(pattern);
    const char* error = nullptr;
    int offset = 0;
    pcre* optimised = pcre_compile(pattern.c_str(), options, &error, &offset, nullptr);
    if (!optimised) continue;
    pcre* plain =
        pcre_compile(pattern.c_str(), options | kNoStart | kNoPossess, &error, &offset, nullptr);
    ASSERT_NE(plain, nullptr);
    PatternFacts facts;
    ASSERT_TRUE(examinePattern(pattern.c_str(), options, &facts));
    RegEx r;
    const bool compiled = r.Compile(pattern.c_str(), options) == 1;
    const bool anchoredByDotStar = (options & PCRE_DOTALL) && pattern.compare(0, 5, "(?=.*") == 0;
    for (int k = 0; k < 4; k++) {
      std::string subject;
      for (int n = rng() % 8; n > 0; n--) subject += kPieces[rng() % 12];
      SCOPED_TRACE("subject \"" + subject + "\"");
      int a[150], b[150];
      const int size = static_cast<int>(subject.size());
      const int ra = pcre_exec(optimised, nullptr, subject.data(), size, 0, 0, a, 150);
      const int rb = pcre_exec(plain, nullptr, subject.data(), size, 0, 0, b, 150);
      std::vector<std::pair<int, int>> engine;
      for (int g = 0; g < rb; g++) engine.emplace_back(b[2 * g], b[2 * g + 1]);
      std::vector<std::pair<int, int>> fast;
      for (int g = 0; g < ra; g++) fast.emplace_back(a[2 * g], a[2 * g + 1]);
      if (ra != rb || fast != engine) {
        differing++;
        // (The reference also turns off the faulty possessive repeat of wide classes.)
        EXPECT_TRUE(facts.leadingLookahead || facts.leadingOptionalReference ||
                    facts.wideNegatedClassRepeat)
            << "a shape missed";
      }
      if (!compiled || anchoredByDotStar || rb == 0) continue;
      const int rc = r.Match(subject.c_str());
      if (rc < 0) continue;  // a limit of the module's own
      const std::vector<std::pair<int, int>> module =
          rc == 1 ? RegExTestAccess::pairs(r) : std::vector<std::pair<int, int>>();
      EXPECT_EQ(module, engine);
      compared++;
    }
    pcre_free(optimised);
    pcre_free(plain);
  }
  EXPECT_GT(differing, 20) << "the patterns reach the faulty optimisations";
  EXPECT_GT(compared, 20000);
}

}  // namespace
