// The four match natives: argument layouts, result cells, return codes, and what each
// outcome leaves in the slot.
#include <pcre.h>

#include "module_fixture.h"

namespace {

// The helpers pass an error buffer of 64 cells with a bound of 63, which leaves a cell for the
// terminator. The result cell comes from the caller, so that a test can read it after the call.
class MatchNatives : public ModuleTest {
 protected:
  // regex_match with five arguments, or six when flags are given.
  cell match(const std::string& subject, const std::string& pattern, cell result,
             const char* flags = nullptr) {
    // Without flags the sixth argument is left out altogether, not passed as an empty string, so
    // both argument counts the native accepts are exercised.
    if (flags) {
      return call("regex_match", {str(subject), str(pattern), result, arr(64), 63, str(flags)});
    }
    return call("regex_match", {str(subject), str(pattern), result, arr(64), 63});
  }
  cell matchAll(const std::string& subject, const std::string& pattern, cell result,
                int options = 0) {
    // The order differs from regex_match: options come third and the result cell last, where
    // regex_match has the result cell third and its flags last.
    return call("regex_match_all", {str(subject), str(pattern), options, arr(64), 63, result});
  }
  void freeHandle(cell handle) {
    // regex_free takes the handle by reference, so the value needs a cell of its own in plugin
    // memory.
    const cell variable = ref(handle);
    ASSERT_EQ(call("regex_free", {variable}), 1);
  }
};

TEST_F(MatchNatives, MatchReturnsAHandleWithTheResultsAndCount) {
  const cell result = ref(-1);
  const cell handle = match("xaby", "(a)(b)", result);
  EXPECT_EQ(handle, 1);
  // Three pairs: the whole match "ab", then the groups "a" and "b".
  EXPECT_EQ(plugin.at(result), 3);
  EXPECT_EQ(substrings(handle), (std::vector<std::string>{"ab", "a", "b"}));
  freeHandle(handle);
}

TEST_F(MatchNatives, FlagLettersAreTheOptionalSixthArgument) {
  const cell result = ref();
  EXPECT_EQ(match("ABC", "b", result), 0);  // five arguments: no letters
  EXPECT_EQ(plugin.at(result), 0);
  const cell handle = match("ABC", "b", result, "i");
  // Still handle 1, because the call that found nothing gave its slot back.
  EXPECT_EQ(handle, 1);
  EXPECT_EQ(plugin.at(result), 1);
}

TEST_F(MatchNatives, MatchWithoutAMatchOrWithAnErrorFreesItsSlot) {
  const cell result = ref(-1);
  EXPECT_EQ(match("abc", "z", result), 0);
  EXPECT_EQ(plugin.at(result), 0);
  // "$" cannot match before the "b", so the nested repeats try every way to split the run of "a",
  // about twice as many for each further letter, until the match limit ends the attempt.
  const std::string deep = std::string(30, 'a') + "b";
  EXPECT_EQ(match(deep, "(a+)+$", result), -2);
  EXPECT_EQ(plugin.at(result), PCRE_ERROR_MATCHLIMIT);
  EXPECT_EQ(compile("next"), 1) << "both calls left slot 0 free";
  EXPECT_TRUE(host.log().empty());
}

TEST_F(MatchNatives, RejectedPatternWritesTheOffsetAndTheMessage) {
  const cell result = ref(-1);
  // Filled with 'z' so that the comparisons below also show that the native ended its message with
  // a terminator.
  const cell message = arr(64, 'z');
  EXPECT_EQ(call("regex_match", {str("abc"), str("a(b"), result, message, 63}), -1);
  // The closing parenthesis is missed only at the end of "a(b", so the offset is the pattern's
  // length, 3; likewise 2 for "[a" below.
  EXPECT_EQ(plugin.at(result), 3);
  EXPECT_EQ(plugin.readString(message), "missing )");
  EXPECT_EQ(call("regex_match_all", {str("abc"), str("[a"), 0, message, 63, result}), -1);
  EXPECT_EQ(plugin.at(result), 2);
  EXPECT_EQ(plugin.readString(message), "missing terminating ] for character class");
  EXPECT_EQ(compile("ok"), 1) << "no handle was created";
}

TEST_F(MatchNatives, MatchAllReturnsAHandleToItsResults) {
  const cell result = ref(-1);
  const cell handle = matchAll("ab", "(a)|(b)", result);
  EXPECT_EQ(handle, 1);
  // The first match records two pairs, "a" and group 1. The second records three: "b", the unset
  // group 1, which reads as an empty text, and group 2. Together that makes 5.
  EXPECT_EQ(plugin.at(result), 5);
  EXPECT_EQ(substrings(handle), (std::vector<std::string>{"a", "a", "b", "", "b"}));
  freeHandle(handle);
  EXPECT_EQ(compile("next"), 1);
}

TEST_F(MatchNatives, MatchAllTakesNumericOptions) {
  const cell result = ref();
  EXPECT_EQ(matchAll("AbA", "a", result), 0);
  EXPECT_EQ(matchAll("AbA", "a", result, PCRE_CASELESS), 1);
  EXPECT_EQ(plugin.at(result), 2);
  // Invalid UTF-8 under PCRE_UTF8 is a matching error and frees the slot.
  EXPECT_EQ(matchAll("\xFF", "a", result, PCRE_UTF8), -2);
  EXPECT_EQ(plugin.at(result), PCRE_ERROR_BADUTF8);
  // Handle 1 is still held by the caseless match, so getting 2 here means the failed call released
  // the second slot.
  EXPECT_EQ(compile("x"), 2);
}

TEST_F(MatchNatives, MatchWithAHandleReplacesItsResults) {
  const cell handle = compile("(\\d+)");
  const cell result = ref(-1);
  // A single match stops at "42" and never reaches "7": the whole match and its group make 2. With
  // a handle passed in, the return value is the pair count, not a handle.
  EXPECT_EQ(call("regex_match_c", {str("ab 42 7"), handle, result}), 2);
  EXPECT_EQ(plugin.at(result), 2);
  EXPECT_EQ(substrings(handle), (std::vector<std::string>{"42", "42"}));
  EXPECT_EQ(call("regex_match_c", {str("none"), handle, result}), 0);
  EXPECT_EQ(plugin.at(result), 0);
  // A failed match clears the pairs of the earlier one, so stale results cannot be read back.
  EXPECT_TRUE(substrings(handle).empty());
  EXPECT_EQ(call("regex_match_c", {str("9"), handle, result}), 2) << "the handle stays valid";
}

TEST_F(MatchNatives, MatchAllWithAHandleCountsEveryPair) {
  const cell handle = compile("(a)");
  const cell result = ref(-1);
  // Three matches of two pairs each, the whole match and its group, give 6.
  EXPECT_EQ(call("regex_match_all_c", {str("aaa"), handle, result}), 6);
  EXPECT_EQ(plugin.at(result), 6);
  EXPECT_EQ(substrings(handle), (std::vector<std::string>{"a", "a", "a", "a", "a", "a"}));
}

TEST_F(MatchNatives, MatchingErrorWithAHandleKeepsThePattern) {
  const cell handle = compileEx("(a+)+$");
  const cell result = ref(-1);
  const std::string deep = std::string(30, 'a') + "b";
  EXPECT_EQ(call("regex_match_all_c", {str(deep), handle, result}), -2);
  EXPECT_EQ(plugin.at(result), PCRE_ERROR_MATCHLIMIT);
  EXPECT_EQ(call("regex_match_c", {str(deep), handle, result}), -2);
  // Unlike the natives that create a handle, these keep the slot after an error, so the same
  // handle still matches "aa" and records 2 pairs.
  EXPECT_EQ(call("regex_match_c", {str("aa"), handle, result}), 2);
}

TEST_F(MatchNatives, InvalidHandleLeavesTheResultCellAlone) {
  // The return value 0 also stands for no match; the untouched 55 is what tells an invalid handle
  // apart.
  const cell result = ref(55);
  EXPECT_EQ(call("regex_match_c", {str("a"), 0, result}), 0);
  EXPECT_EQ(call("regex_match_all_c", {str("a"), 3, result}), 0);
  EXPECT_EQ(plugin.at(result), 55);
  EXPECT_EQ(logText(), (std::vector<std::string>{"[REGEX] Invalid regex handle 0",
                                                 "[REGEX] Invalid regex handle 3"}));
}

// More groups took part than the offset vector holds: still a match, of 50 pairs.
TEST_F(MatchNatives, PatternWithSixtyGroupsMatchesWithFiftyPairs) {
  std::string pattern;
  for (int i = 0; i < 60; i++) pattern += "(a)";
  const std::string subject(60, 'a');
  const cell result = ref();
  const cell handle = match(subject, pattern, result);
  EXPECT_EQ(handle, 1);
  EXPECT_EQ(plugin.at(result), 50);
  EXPECT_EQ(call("regex_match_c", {str(subject), handle, result}), 50);
  // The doubled subject holds two matches of 60 letters, each cut to 50 pairs, so 100 in all.
  EXPECT_EQ(call("regex_match_all_c", {str(subject + subject), handle, result}), 100);
  const cell all = matchAll(subject, pattern, result);
  // The first handle was not freed, so this call takes the next slot.
  EXPECT_EQ(all, 2);
  EXPECT_EQ(plugin.at(result), 50);
}

TEST_F(MatchNatives, SubjectsLongerThanTheHostsBufferAreCutByTheHost) {
  const cell handle = compile("b$");
  const cell result = ref();
  // The "b" lies one character past the limit and is cut off, so "b$" finds nothing. The shorter
  // subject below has exactly the limit's length and keeps its "b".
  const std::string longSubject = std::string(REGEX_MAX_STRING_LENGTH, 'a') + "b";
  EXPECT_EQ(call("regex_match_c", {str(longSubject), handle, result}), 0);
  const std::string shorter = std::string(REGEX_MAX_STRING_LENGTH - 1, 'a') + "b";
  EXPECT_EQ(call("regex_match_c", {str(shorter), handle, result}), 1);
}

// A cell that is not a character (here 256) comes out of the host as a NUL byte inside
// the text it copies: the subject ends there, for every native that matches.
TEST_F(MatchNatives, ASubjectEndsAtItsFirstNulByte) {
  const cell subject = arr(6);
  // The cells are written directly because str() takes a string of bytes, which cannot hold the
  // value 256.
  cell* cells = plugin.resolve(subject, 6, "subject");
  const cell text[] = {'a', 'b', 256, 'c', 'd', 0};
  for (int i = 0; i < 6; i++) cells[i] = text[i];
  const cell result = ref();
  // Three views of the same cut: "b$" matches only if the subject ends after "ab", "c" only if
  // text past the NUL is seen, and "." counts the characters, 2.
  const cell end = compile("b$");
  const cell beyond = compile("c");
  const cell every = compile(".");
  EXPECT_EQ(call("regex_match_c", {subject, end, result}), 1);
  EXPECT_EQ(call("regex_match_c", {subject, beyond, result}), 0);
  EXPECT_EQ(call("regex_match_all_c", {subject, every, result}), 2);
  EXPECT_EQ(call("regex_match_all_c", {subject, beyond, result}), 0);
  EXPECT_EQ(call("regex_match", {subject, str("c"), result, arr(64), 63}), 0);
  // The return value is a handle here, so the check asks only for a valid one and does not depend
  // on which slot is free.
  EXPECT_GE(call("regex_match", {subject, str("^ab$"), result, arr(64), 63}), 1);
  EXPECT_GE(call("regex_match_all", {subject, str("."), 0, arr(64), 63, result}), 1);
  EXPECT_EQ(plugin.at(result), 2);
}

}  // namespace
