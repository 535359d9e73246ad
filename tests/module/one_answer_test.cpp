// A native answers a call the same way however often its handle has been used: the
// engine path of a pattern (JIT or interpreter) is chosen when it is compiled, and kept.
// Each row holds a pattern on which the engine's JIT and its interpreter disagree, or
// used to disagree with the module, and the answer the module gives: the
// interpreter's, or where the interpreter stops at one of its limits, the JIT's own
// answer. Every row is checked on the first and on the sixtieth call of one handle, and
// on a second handle of the same pattern, which the module's pattern cache serves: on
// its first call while the first handle lives, and again once that one is freed.
#include <pcre.h>

#include <string>
#include <vector>

#include "module_fixture.h"

namespace {

enum class Native { MatchC, MatchAllC, Replace };

struct Expected {
  cell rc;
  cell resultCell;
  std::vector<std::string> substrings;  // of a match; for a replace, the text
};

struct Row {
  const char* what;
  std::string pattern;
  int options;
  const char* letters;  // compiled with regex_compile and these letters when not null
  std::string subject;
  Native native;
  std::string tmpl;  // of a replace
  int flags;
  Expected expected;
};

std::string groups(int n) {
  std::string out;
  for (int i = 0; i < n; i++) out += "()";
  return out;
}

// `first`, then `n` empty texts.
std::vector<std::string> withEmpty(const std::string& first, size_t n) {
  std::vector<std::string> out(n + 1);
  out[0] = first;
  return out;
}

class OneAnswer : public ModuleTest {
 protected:
  // The bound raised for the rows that answer, so that valgrind does not make them stop;
  // back where it was for those that must stop.
  OneAnswer() : ModuleTest(TimeBoundSetting::Raised) {}
  Expected run(const Row& row, cell handle) {
    plugin.reset();  // each call's arrays afresh
    if (row.native == Native::Replace) {
      const Replaced replaced =
          replace(handle, row.subject, REGEX_MAX_STRING_LENGTH, row.tmpl, row.flags);
      return Expected{replaced.rc, replaced.resultCell, {replaced.text}};
    }
    const char* native = row.native == Native::MatchC ? "regex_match_c" : "regex_match_all_c";
    const cell result = ref(-77);
    const cell rc = call(native, {str(row.subject), handle, result});
    return Expected{rc, plugin.at(result), substrings(handle)};
  }
};

TEST_F(OneAnswer, EveryRowGivesTheSameAnswerOnTheFirstAndTheSixtiethCallOfEachHandle) {
  const std::string as5000(5000, 'a');
  // clang-format off
  const Row rows[] = {
      // More groups than the offset vector holds: the pairs up to the last group that
      // took part and fits.
      {"48 times (), then (x)?(a)", groups(48) + "(x)?(a)", 0, nullptr, "a", Native::MatchC, "",
       0, {49, 49, withEmpty("a", 48)}},
      {"PCRE_FIRSTLINE", "a|(b)", PCRE_FIRSTLINE, nullptr, "a", Native::MatchC, "", 0,
       {1, 1, {"a"}}},
      {"a branch reset and a back reference, from letters", "(?|(0)|((?!a)))(?|((.))|(\\1))", 0,
       "", "", Native::Replace, "0", 2 /* first only */, {1, -77, {"0"}}},
      {"\\K after a negative lookahead, PCRE_NEWLINE_ANY", "(?!$)\\K",
       PCRE_CASELESS | PCRE_NEWLINE_ANY, nullptr, "\x62\x80", Native::Replace, "", 0,
       {2, -77, {"\x62\x80"}}},
      {"a recursion loop", "((?2))((?1))", 0, nullptr, "abc", Native::MatchC, "", 0,
       {-2, PCRE_ERROR_RECURSELOOP, {}}},
      // The interpreter stops at its recursion limit; the JIT, which runs these, has none.
      {"a recursion limit in the pattern", "(*LIMIT_RECURSION=2)(a)*b", 0, nullptr, "aaab",
       Native::MatchC, "", 0, {2, 2, {"aaab", "a"}}},
      {"5000 levels of (a)*", "(a)*", 0, nullptr, as5000, Native::MatchC, "", 0,
       {2, 2, {as5000, "a"}}},
      // The time bound stops it: the engine would take about a second to find the "c"
      // at the end (without one it answers at once: no match).
      {"(a|b)*c on the longest subject", "(a|b)*c", 0, nullptr,
       std::string(REGEX_MAX_STRING_LENGTH - 2, 'a') + "xc", Native::MatchAllC, "", 0,
       {-2, PCRE_ERROR_MATCHLIMIT, {}}},
      // One row for each class kept off the JIT.
      {"a backtracking verb", "(*SKIP:x)a|", PCRE_ANCHORED, nullptr, "b", Native::MatchC, "", 0,
       {0, 0, {}}},
      {"(*ACCEPT)", "(?:(*ACCEPT))?a", 0, nullptr, "", Native::MatchC, "", 0, {1, 1, {""}}},
      {"a capture inside a possessive repeat", "()*+x|", 0, nullptr, "", Native::MatchC, "", 0,
       {1, 1, {""}}},
      {"a capture inside a possessive repeat, in a class a quoted ]", "([\\Q]\\E)]?)*+x|", 0,
       nullptr, "", Native::MatchC, "", 0, {1, 1, {""}}},
      {"a capture inside a negative assertion", "()(?(?<!()())()()()()\\x08\\x09()()()())", 0,
       nullptr, "", Native::MatchC, "", 0, {2, 2, {"", ""}}},
      {"a back reference with a branch reset", "(?|(x)|(a?))\\1", 0, nullptr, "",
       Native::MatchC, "", 0, {2, 2, {"", ""}}},
      {"a back reference inside its own group", "(a|\\1*)", 0, nullptr, "", Native::MatchC, "",
       0, {2, 2, {"", ""}}},
      {"PCRE_JAVASCRIPT_COMPAT and a back reference", "\\1{2}()", PCRE_JAVASCRIPT_COMPAT,
       nullptr, "", Native::MatchC, "", 0, {2, 2, {"", ""}}},
      {"$ under PCRE_NEWLINE_ANY", "(?!$)", PCRE_NEWLINE_ANY, nullptr, "bc", Native::Replace, "X",
       0, {2, -77, {"XbXc"}}},
      {"a start between CR and LF", "(*CRLF).a", 0, nullptr, "\r\naa", Native::MatchC, "", 0,
       {1, 1, {"aa"}}},
      {"a start between CR and LF, PCRE_NEWLINE_ANYCRLF", "\\sa", PCRE_NEWLINE_ANYCRLF, nullptr,
       "\r\na", Native::MatchC, "", 0, {0, 0, {}}},
      {"a caseless negated character in UTF-8 mode", "[^s]", PCRE_UTF8 | PCRE_CASELESS, nullptr,
       "\xE3\x80\x80" "a", Native::Replace, "<$&>", 0, {2, -77, {"<\xE3\x80\x80><a>"}}},
      {"a subroutine call", "(?1)(?1)|(a+)", 0, nullptr, "aab", Native::MatchAllC, "", 0,
       {2, 2, {"aa", "aa"}}},
      {"\\R repeated twice, outside UTF-8 mode", "\\R{2}", 0, nullptr, "\r\n", Native::MatchC, "",
       0, {0, 0, {}}},
  };
  // clang-format on
  const uint64_t raised = control->boundNanoseconds;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    control->boundNanoseconds =
        row.expected.resultCell == PCRE_ERROR_MATCHLIMIT ? production.boundNanoseconds : raised;
    auto compileRow = [&] {
      return row.letters ? compile(row.pattern, row.letters) : compileEx(row.pattern, row.options);
    };
    const cell handle = compileRow();
    ASSERT_GE(handle, 1);
    const Expected first = run(row, handle);
    for (int call = 2; call < 60; call++) run(row, handle);
    const Expected sixtieth = run(row, handle);
    const cell second = compileRow();
    ASSERT_GE(second, 1);
    const Expected secondsFirst = run(row, second);
    call("regex_free", {ref(handle)});
    const Expected afterFree = run(row, second);
    for (const Expected& e : {first, sixtieth, secondsFirst, afterFree}) {
      EXPECT_EQ(e.rc, row.expected.rc);
      EXPECT_EQ(e.resultCell, row.expected.resultCell);
      EXPECT_EQ(e.substrings, row.expected.substrings);
    }
    call("regex_free", {ref(second)});
  }
}

}  // namespace
