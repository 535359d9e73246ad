// The faults of Debian's engine (PCRE 8.39) that its later releases fixed, and that a
// plugin can reach: each row gives the right answer through the module, on a handle
// compiled cold and on one the pattern cache serves, and through regex_replace. The
// right answer is the engine's own on a reference that avoids the fault (the same
// pattern with PCRE_NO_START_OPTIMIZE, a group named otherwise, an equivalent text),
// compared on every subject of the row. Rows of patterns that look alike but lack the
// trigger answer as the engine does with the plugin's own pattern and options.
#include <pcre.h>
#include <stdlib.h>

#include <string>
#include <utility>
#include <vector>

#include "instrumented_module.h"
#include "module_fixture.h"
#include "time_bound.h"

namespace {

using Pairs = std::vector<std::pair<int, int>>;

// The engine's first match of `pattern` with `options` on `subject`, unbounded but for
// its own defaults; no pairs for no match. `compiled`, when given, tells whether the
// engine took the pattern; otherwise it must.
Pairs engineMatch(const std::string& pattern, int options, const std::string& subject,
                  bool* compiled = nullptr) {
  const char* error = nullptr;
  int offset = 0;
  pcre* re = pcre_compile(pattern.c_str(), options, &error, &offset, nullptr);
  if (compiled) {
    *compiled = re != nullptr;
  } else {
    EXPECT_NE(re, nullptr) << pattern << ": " << (error ? error : "");
  }
  if (!re) return {};
  int ovector[150];
  const int rc =
      pcre_exec(re, nullptr, subject.data(), static_cast<int>(subject.size()), 0, 0, ovector, 150);
  pcre_free(re);
  Pairs pairs;
  for (int i = 0; i < rc; i++) pairs.emplace_back(ovector[2 * i], ovector[2 * i + 1]);
  return pairs;
}

struct Row {
  const char* what;
  std::string pattern;
  int options;
  std::string reference;  // the engine answers it right
  int referenceOptions;
  std::vector<std::string> subjects;  // the first one shows the fault
  Pairs expected;                     // on the first subject
  std::string tmpl;                   // regex_replace of the first subject
  std::string replaced;
  bool showsFault = true;  // the engine alone gets the first subject wrong
};

const int kUtf8 = PCRE_UTF8;
const int kNoStart = PCRE_NO_START_OPTIMIZE;
const std::string kEnQuad = "\xE2\x80\x80";  // U+2000, a space
const std::string kHan = "\xE4\xB8\x80";     // U+4E00, a letter
const std::string kKelvin = "\xE2\x84\xAA";  // U+212A, whose other case is k

class EngineFault : public ModuleTest {
 protected:
  EngineFault() = default;
  explicit EngineFault(TimeBoundSetting setting) : ModuleTest(setting) {}

  // The pairs of regex_match_c on `handle`, read with regex_substr_offset.
  Pairs matchPairs(cell handle, const std::string& subject) {
    plugin.reset();
    const cell rc = call("regex_match_c", {str(subject), handle, ref()});
    Pairs pairs;
    for (cell i = 0; i < rc; i++) {
      const cell start = ref(-9);
      const cell end = ref(-9);
      EXPECT_EQ(call("regex_substr_offset", {handle, i, start, end}), 1);
      pairs.emplace_back(plugin.at(start), plugin.at(end));
    }
    return pairs;
  }

  // A native's return and result cell.
  std::pair<cell, cell> matchResult(const char* native, cell handle, const std::string& subject) {
    const cell result = ref(-77);
    const cell rc = call(native, {str(subject), handle, result});
    return {rc, plugin.at(result)};
  }

  // A leading optional call or back reference where the engine records no first
  // character to get wrong: its start-up checks stay (minimum length, a character every
  // match holds), so that a pattern's own small (*LIMIT_MATCH=n) stops the calls the
  // engine stops and no others.
  void checkOwnMatchLimit(const std::string& pattern) {
    SCOPED_TRACE(pattern);
    struct Case {
      std::string subject;
      cell rc;  // 0 no match, -2 stopped at the limit
    } cases[] = {
        {"", 0},       // shorter than any match: not tried
        {"bbb", 0},    // no "a", which every match ends with: not tried
        {"abab", -2},  // tried, and two steps are not enough
    };
    const cell handle = compileEx(pattern);
    ASSERT_GE(handle, 1);
    for (const Case& c : cases) {
      SCOPED_TRACE("subject \"" + c.subject + "\"");
      const std::pair<cell, cell> r = matchResult("regex_match_c", handle, c.subject);
      EXPECT_EQ(r.first, c.rc);
      if (c.rc == -2) {
        EXPECT_EQ(r.second, PCRE_ERROR_MATCHLIMIT);
      }
    }
  }

  // After a condition on a negative assertion, the interpreter counts the group of the
  // branch that failed before it as set, with the pairs an earlier match left: on "x"
  // after "a", group 1 would read "x". On the interpreter ((*CRLF) keeps the pattern
  // off the JIT), and under the JIT, whose global match retries after an empty match
  // on the interpreter.
  void checkFailedBranchGroups() {
    for (const char* pattern : {"(*CRLF)(a?)(?!\\1)|(?(?!b))", "(a?)(?!\\1)|(?(?!b))"}) {
      SCOPED_TRACE(pattern);
      const cell handle = compileEx(pattern);
      ASSERT_GE(handle, 1);
      EXPECT_EQ(matchResult("regex_match_c", handle, "a").first, 2);
      EXPECT_EQ(matchResult("regex_match_c", handle, "x").first, 1) << "group 1 took no part";
      EXPECT_EQ(matchPairs(handle, "x"), (Pairs{{0, 0}}));
      // "a" at 0 with its group; the empty matches at 1 and 2 without it.
      EXPECT_EQ(matchResult("regex_match_all_c", handle, "ax").first, 4);
      EXPECT_EQ(substrings(handle), (std::vector<std::string>{"a", "a", "", ""}));
    }
  }

  void check(const Row& row) {
    SCOPED_TRACE(row.what);
    const cell cold = compileEx(row.pattern, row.options);
    ASSERT_GE(cold, 1);
    const cell warm = compileEx(row.pattern, row.options);  // from the cache
    ASSERT_GE(warm, 1);
    for (const cell handle : {cold, warm}) {
      SCOPED_TRACE(handle == cold ? "cold handle" : "warm handle");
      EXPECT_EQ(matchPairs(handle, row.subjects[0]), row.expected);
      for (const std::string& subject : row.subjects) {
        SCOPED_TRACE("subject \"" + subject + "\"");
        EXPECT_EQ(matchPairs(handle, subject),
                  engineMatch(row.reference, row.referenceOptions, subject));
      }
    }
    if (!row.tmpl.empty()) {
      plugin.reset();
      EXPECT_EQ(replace(warm, row.subjects[0], REGEX_MAX_STRING_LENGTH, row.tmpl).text,
                row.replaced);
    }
    call("regex_free", {ref(cold)});
    call("regex_free", {ref(warm)});
  }
};

// The faults, each with the right answer.
std::vector<Row> faultRows() {
  // clang-format off
  return {
      // 8.40 item 9: the start-up optimisations after a leading lookahead.
      {"a password rule of leading lookaheads", "(?=.*[A-Z])(?=.*[a-z])(?=.*[0-9])(?=.*[,;:])(?=.{8,16})(?!.*[\\s])", 0,
       "(?=.*[A-Z])(?=.*[a-z])(?=.*[0-9])(?=.*[,;:])(?=.{8,16})(?!.*[\\s])", kNoStart,
       {"  Fred:099", "Fred:099", "  fred:099", "Fred:0999999999999"}, {{2, 2}}, "<$0>", "  <>Fred:099"},
      {"(?=.*X)X$", "(?=.*X)X$", 0, "(?=.*X)X$", kNoStart, {"  X", "X", "XX", " Y"}, {{2, 3}}, "<$0>", "  <X>"},
      {"(?=.*X)X$, multiline", "(?=.*X)X$", PCRE_MULTILINE, "(?=.*X)X$", PCRE_MULTILINE | kNoStart,
       {" a\n X", "X\n X"}, {{4, 5}}, "", ""},
      // Under PCRE_DOTALL the .* also anchors the pattern, which the option does not undo.
      {"(?=.*X)X$, dotall", "(?=.*X)X$", PCRE_DOTALL, "X$", PCRE_DOTALL, {"  X", "X\nX", "Y"}, {{2, 3}},
       "", ""},
      {"a lookahead as the condition of a leading group", "(?(?=.*X)X$)", PCRE_DOTALL,
       "(?(?=.*X)X$|)", PCRE_DOTALL | kNoStart, {"  X", " Y", "X"}, {{2, 3}}, "", ""},
      // 8.42 item 7: a leading back reference that may match nothing.
      {"(?=(a))\\1?b", "(?=(a))\\1?b", 0, "(?=(a))\\1?b", kNoStart, {"ab", "b", "aab"}, {{0, 2}, {0, 1}},
       "[$1]", "[a]"},
      // 8.43 item 8: a leading subroutine call that may match nothing.
      {"(?&xxx)*ABC(?<xxx>XYZ)", "(?&xxx)*ABC(?<xxx>XYZ)", 0, "(?&xxx)*ABC(?<xxx>XYZ)", kNoStart,
       {"XYZABCXYZ", "ABCXYZ", "XYZXYZABCXYZ"}, {{0, 9}, {6, 9}}, "<$0>", "<XYZABCXYZ>"},
      {"a DEFINE group, then a call, extended and caseless", "(?(DEFINE) (?<word> \\w+ ) ) (?&word)*   \\.",
       PCRE_EXTENDED | PCRE_CASELESS, "(?(DEFINE) (?<word> \\w+ ) ) (?&word)*   \\.",
       PCRE_EXTENDED | PCRE_CASELESS | kNoStart, {"pokus.", ".", "a b."}, {{0, 6}}, "<$0>", "<pokus.>"},
      // 8.43 item 5: a repeated negated class of wide characters made possessive.
      {"[^\\x{100}-\\x{ffff}]*[\\x80-\\xff]", "[^\\x{100}-\\x{ffff}]*[\\x80-\\xff]", kUtf8,
       "[^\\x{100}-\\x{ffff}]*[\\x80-\\xff]", kUtf8 | PCRE_NO_AUTO_POSSESS,
       {"\xC3\xA9", "x\xC3\xA9", "x", kHan + "\xC3\xA9"}, {{0, 2}}, "<$0>", "<\xC3\xA9>"},
      {"the same, lazy", "[^\\x{100}\\x{200}]*?[\\x80-\\xff]", kUtf8, "[^\\x{100}\\x{200}]*?[\\x80-\\xff]",
       kUtf8 | PCRE_NO_AUTO_POSSESS, {"x\xC3\xA9", "\xC3\xA9"}, {{0, 3}}, "", ""},
      // 8.43 item 6: a conditional group of one anchored branch anchors the pattern.
      {"(?(1)^())b", "(?(1)^())b", 0, "(?(1)^()|)b", 0, {"ab", "b", "a"}, {{1, 2}}, "<$0>", "a<b>"},
      {"(?(?=^))b", "(?(?=^))b", 0, "(?(?=^)|)b", 0, {"ab", "b"}, {{1, 2}}, "<$0>", "a<b>"},
      {"a DEFINE group of one anchored branch", "(?(DEFINE)^)b", 0, "b", 0, {"ab", "b"}, {{1, 2}},
       "", ""},
      // 8.41 item 4: a comment between a quantifier and its "+" or "?".
      {"X+(?#comment)?", "X+(?#comment)?", 0, "X+?", 0, {"XXX", "a"}, {{0, 1}}, "<$0>", "<X><X><X>"},
      {"X+(?#a)(?#b)+X", "X+(?#a)(?#b)+X", 0, "X++X", 0, {"XXX"}, {}, "", ""},
      {"X{1,2}(?#comment)?", "X{1,2}(?#comment)?", 0, "X{1,2}?", 0, {"XX"}, {{0, 1}}, "", ""},
      // 8.40 item 6: \D, \S or \W beside a property in UTF-8 mode without PCRE_UCP.
      {"[\\W\\pL]", "[\\W\\pL]", kUtf8, "[\\W\\pL\\x{100}-\\x{10ffff}]", kUtf8,
       {kEnQuad, "a", "1", "_", " ", kHan}, {{0, 3}}, "<$0>", "<" + kEnQuad + ">"},
      {"[\\D\\pL]{2}", "[\\D\\pL]{2}", kUtf8, "[\\D\\pL\\x{100}-\\x{10ffff}]{2}", kUtf8,
       {"1" + kEnQuad + kEnQuad, "ab", "12"}, {{1, 7}}, "", ""},
      {"[\\S[:^alpha:]\\p{Nd}]", "[\\S[:^alpha:]\\p{Nd}]", kUtf8, "[\\S[:^alpha:]\\p{Nd}\\x{100}-\\x{10ffff}]", kUtf8,
       {kEnQuad, " ", "a"}, {{0, 3}}, "", ""},
      {"[^\\W\\pL]", "[^\\W\\pL]", kUtf8, "[^\\W\\pL\\x{100}-\\x{10ffff}]", kUtf8,
       {kEnQuad + "_", "a", "1", kHan}, {{3, 4}}, "<$0>", kEnQuad + "<_>"},
      {"[\\W\\p{Nd}] caseless", "[\\W\\p{Nd}]", kUtf8 | PCRE_CASELESS, "[\\W\\p{Nd}]|[^\\x00-\\xff]", kUtf8,
       {kKelvin, "k", "1", kEnQuad}, {{0, 3}}, "", ""},
      // 8.40 item 8: (?(R) and (?(DEFINE) read as references to groups whose names begin
      // with them; a group named otherwise is what the later engine reads.
      {"(?<RA>abc)(?(R)xyz)", "(?<RA>abc)(?(R)xyz)", 0, "(?<XA>abc)(?(R)xyz)", 0, {"abc", "abcxyz"},
       {{0, 3}, {0, 3}}, "[$1]", "[abc]"},
      {"(?(R) inside a recursion", "(?<RA>a(?(R)b|c))(?1)", 0, "(?<XA>a(?(R)b|c))(?1)", 0,
       {"acab", "acac"}, {{0, 4}, {0, 2}}, "", "", false},
      {"(?(R3), beside R3x and R03", "(?<R3x>a)(?<R03>q)?(a(?(R3)b|c))(?3)", 0,
       "(?<X3x>a)(?<X03>q)?(a(?(R3)b|c))(?3)", 0, {"aacab", "aacac"}, {{0, 5}, {0, 1}, {-1, -1}, {1, 3}},
       "", ""},
      {"(?(DEFINE) beside a group DEFINED", "(?<DEFINED>x)?(?(DEFINE)(?<w>y))(?&w)", 0,
       "(?<XEFINED>x)?(?(DEFINE)(?<w>y))(?&w)", 0, {"xy", "y", "xyy"}, {{0, 2}, {0, 1}}, "", ""},
  };
  // clang-format on
}

// Patterns that look like those, but lack the trigger.
std::vector<Row> lookAlikeRows() {
  // clang-format off
  return {
      {"a lookahead after a character", "a(?=.*X)X$", 0, "", 0, {"aX", "a X", " aX"}, {{0, 2}}, "", ""},
      {"a negative lookahead", "(?!.*Y)X", 0, "", 0, {" X", "XY", "X"}, {{1, 2}}, "", ""},
      {"a back reference after its group", "(a)\\1?b", 0, "", 0, {"ab", "aab", "b"}, {{0, 2}, {0, 1}},
       "", ""},
      {"a call after a character", "ABC(?&xxx)*(?<xxx>XYZ)", 0, "", 0, {"ABCXYZ", "ABCXYZXYZ"},
       {{0, 6}, {3, 6}}, "", ""},
      {"a call that must match", "(?&xxx)ABC(?<xxx>XYZ)", 0, "", 0, {"XYZABCXYZ"}, {{0, 9}, {6, 9}},
       "", ""},
      {"a negated class with a narrow character", "[^\\x{100}-\\x{ffff}a]*[\\x80-\\xff]", kUtf8, "", 0,
       {"x\xC3\xA9", "\xC3\xA9"}, {{0, 3}}, "", ""},
      {"a possessive negated class", "[^\\x{100}-\\x{ffff}]*+[\\x80-\\xff]", kUtf8, "", 0,
       {"x\xC3\xA9"}, {}, "", ""},
      {"a conditional group of two branches", "(?(1)^()|)b", 0, "", 0, {"ab", "b"}, {{1, 2}}, "", ""},
      {"a conditional group after a character", "a(?(1)^())b", 0, "", 0, {"ab", "cab"}, {{0, 2}}, "",
       ""},
      {"\\W and a property with PCRE_UCP", "[\\W\\pL]", kUtf8 | PCRE_UCP, "", 0, {kEnQuad, "1"},
       {{0, 3}}, "", ""},
      {"\\W and a property outside UTF-8 mode", "[\\W\\pL]", 0, "", 0, {"\xE9", "1", " "}, {{0, 1}}, "",
       ""},
      {"\\w and a property", "[\\w\\pL]", kUtf8, "", 0, {kEnQuad, "a"}, {}, "", ""},
      {"(?(R) beside a group named R", "(?<R>a)(?(R)b|c)", 0, "", 0, {"ab", "ac"}, {{0, 2}, {0, 1}},
       "", ""},
      {"(?(R) beside no group beginning with R", "(?<AR>a)(?(R)b|c)", 0, "", 0, {"ac", "ab"},
       {{0, 2}, {0, 1}}, "", ""},
      {"a condition naming its group", "(?<abc>x)(?(abc)y)", 0, "", 0, {"xy", "x"}, {{0, 2}, {0, 1}},
       "", ""},
      {"a comment before a quantifier", "X(?#c)+", 0, "", 0, {"XX"}, {{0, 2}}, "", ""},
      {"a lazy quantifier, then a comment", "X+?(?#c)", 0, "", 0, {"XX"}, {{0, 1}}, "", ""},
  };
  // clang-format on
}

TEST_F(EngineFault, EveryReachableFaultGivesTheRightAnswer) {
  for (const Row& row : faultRows()) {
    check(row);
    // The row shows the fault: the engine alone gets the first subject wrong, or
    // rejects the pattern.
    bool compiled = false;
    const Pairs bare = engineMatch(row.pattern, row.options, row.subjects[0], &compiled);
    if (compiled && row.showsFault) {
      EXPECT_NE(bare, row.expected) << row.what << ": the engine alone is right";
    }
  }
}

TEST_F(EngineFault, PatternsThatLookAlikeAnswerAsTheEngineDoesWithTheirOwnText) {
  for (Row row : lookAlikeRows()) {
    row.reference = row.pattern;
    row.referenceOptions = row.options;
    check(row);
  }
}

// A refused pattern's message and offset, always in the plugin's own text: where the
// module refuses what the engine would take wrongly, and where it rewrote the text
// before the engine rejected it.
TEST_F(EngineFault, RefusalsGiveTheirMessageAndAnOffsetInThePluginsText) {
  struct Refusal {
    std::string pattern;
    int options;
    std::string message;
    cell offset;
  } rows[] = {
      // A condition naming no group, only the beginning of one's name.
      {"(?<abc>x)(?(ab)y)", 0, "reference to non-existent subpattern", 15},
      {"(?<abc>x)(?(<ab>)y)", 0, "reference to non-existent subpattern", 17},
      {"(?<abc>x)(?('ab')y)", 0, "reference to non-existent subpattern", 17},
      {"(?<abc>x)(?(R&ab)y)", 0, "reference to non-existent subpattern", 17},
      {"(?(Rx)y)(?<Rxy>x)", 0, "reference to non-existent subpattern", 6},
      {"(?<DEFINEX>x)(?(DEFINE)y|z)", 0, "DEFINE group contains more than one branch", 26},
      // The engine's own errors, after the module's edits.
      {"X+(?#c)?(", 0, "missing )", 9},
      {"X+(?#c)(?#d)?(", 0, "missing )", 14},
      {"X+(?#c)?**", 0, "nothing to repeat", 8},
      {"(?<RA>abc)(?(R)xyz)(", 0, "missing )", 20},
      {"(?(1)^())b)", 0, "unmatched parentheses", 10},
      {"(?=.*X)X$)", 0, "unmatched parentheses", 9},
      {"[\\W\\pL])", kUtf8, "unmatched parentheses", 7},
      {"[\\W\\pL", kUtf8, "missing terminating ] for character class", 6},
      {"(?<DEFINED>x)(?(DEFINE)y))", 0, "unmatched parentheses", 25},
  };
  for (const Refusal& row : rows) {
    SCOPED_TRACE(row.pattern);
    for (int attempt = 0; attempt < 2; attempt++) {  // cold, then as the cache keeps it
      const cell message = arr(128, 'z');
      const cell offset = ref(-5);
      EXPECT_EQ(call("regex_compile_ex", {str(row.pattern), row.options, message, 127, offset}),
                -1);
      EXPECT_EQ(plugin.readString(message), row.message);
      EXPECT_EQ(plugin.at(offset), row.offset);
    }
  }
}

TEST_F(EngineFault, APatternsOwnMatchLimitStopsWhatTheEngineStops) {
  checkOwnMatchLimit("(*LIMIT_MATCH=2)(?&n)*[ab]{3}(?<n>a)");
}

TEST_F(EngineFault, AGroupOfAFailedBranchStaysUnsetAfterANegativeCondition) {
  checkFailedBranchGroups();
}

// The engine's blocks still allocated, through hooks a test sets around the calls it
// watches: the module's compiles chain to whatever hooks they find.
std::vector<void*> g_engineBlocks;
void* countedAllocate(size_t size) {
  void* block = malloc(size);
  if (block) g_engineBlocks.push_back(block);
  return block;
}
void countedRelease(void* block) {
  for (size_t i = 0; i < g_engineBlocks.size(); i++) {
    if (g_engineBlocks[i] == block) {
      g_engineBlocks.erase(g_engineBlocks.begin() + static_cast<long>(i));
      break;
    }
  }
  free(block);
}

// A pattern of more than 20 named groups that fails in the engine's first pass leaves
// the list of their names allocated in the engine alone: a plugin compiling such
// patterns in a loop would grow the server without bound.
TEST_F(EngineFault, AFailedCompileOfManyNamedGroupsLeavesNothingAllocated) {
  std::string groups;
  for (int i = 0; i < 21; i++) groups += "(?<n" + std::to_string(i) + ">a)";
  void* (*allocate)(size_t) = pcre_malloc;
  void (*release)(void*) = pcre_free;
  pcre_malloc = countedAllocate;
  pcre_free = countedRelease;
  g_engineBlocks.clear();
  // Each a rejection of the engine's first pass, and distinct, so that no cached
  // rejection answers for the engine.
  for (const std::string& tail : {std::string("("), std::string("\\"), std::string("[a"),
                                  std::string("x{2,1}"), std::string("(?<n0>b)")}) {
    for (int i = 0; i < 3; i++) {
      const std::string pattern = groups + std::string(static_cast<size_t>(i), 'z') + tail;
      SCOPED_TRACE(pattern);
      EXPECT_EQ(compileEx(pattern), -1);
    }
  }
  const size_t left = g_engineBlocks.size();
  // The engine alone leaves one.
  const char* error = nullptr;
  int offset = 0;
  EXPECT_EQ(pcre_compile((groups + "(").c_str(), 0, &error, &offset, nullptr), nullptr);
  const size_t engineLeft = g_engineBlocks.size() - left;
  pcre_malloc = allocate;
  pcre_free = release;
  for (void* block : g_engineBlocks) free(block);
  g_engineBlocks.clear();
  EXPECT_EQ(left, 0u) << "blocks the module's failed compiles left allocated";
  EXPECT_EQ(engineLeft, 1u);
}

// The same rows with every call from the guarded compile, the one long subjects run
// from (the instrumented file's seam sets the guard's length to 0, and raises the bound
// so that only the answers count): its callouts go into the workarounds' text, with
// their options, and give the same answers.
class EngineFaultGuarded : public EngineFault {
 protected:
  EngineFaultGuarded() : EngineFault(TimeBoundSetting::Raised) {}
  void SetUp() override {
    EngineFault::SetUp();
    control->guardFromLength = 0;
  }
};

TEST_F(EngineFaultGuarded, TheGuardedCompileGivesTheSameAnswers) {
  const unsigned long before = control->guardedOperations;
  for (const Row& row : faultRows()) check(row);
  for (Row row : lookAlikeRows()) {
    row.reference = row.pattern;
    row.referenceOptions = row.options;
    check(row);
  }
  EXPECT_GT(control->guardedOperations, before) << "the calls ran guarded";
}

TEST_F(EngineFaultGuarded, TheGuardedCompileKeepsTheStartUpAndTheUnsetGroups) {
  checkOwnMatchLimit("(*LIMIT_MATCH=2)(?&n)*[ab]{3}(?<n>a)");
  checkFailedBranchGroups();
}

}  // namespace
