#include <gtest/gtest.h>
#include <string.h>

#include <string>
#include <vector>

#include "utils.h"

namespace {

std::string bytes(std::initializer_list<unsigned char> list) {
  return std::string(list.begin(), list.end());
}

// Only a character the end cuts short goes; bytes that form no character stay.
TEST(WholeCharsLength, DropsOnlyACharacterTheEndCutsShort) {
  struct Row {
    std::string text;
    size_t length;
  } rows[] = {
      {"", 0},
      {"abc", 3},
      {bytes({0x41, 0xC3}), 1},
      {bytes({0x41, 0xC3, 0xA9}), 3},
      {bytes({0x41, 0xE2, 0x82}), 1},
      {bytes({0x41, 0xF0, 0x9F, 0x98}), 1},
      {bytes({0x41, 0xF0, 0x9F, 0x98, 0x80}), 5},
      {bytes({0xF0}), 0},
      {bytes({0x41, 0x80}), 2},                    // a stray continuation byte
      {bytes({0x84, 0x84, 0x84, 0x84, 0x84}), 5},  // stray bytes up to the start
      {bytes({0xC3, 0xA9, 0x80}), 3},              // a run longer than announced
      {bytes({0xE2, 0x80, 0x80, 0x80}), 4},        // the same
  };
  for (const Row& row : rows) {
    EXPECT_EQ(UTIL_WholeCharsLength(row.text.data(), row.text.size()), row.length)
        << testing::PrintToString(row.text);
  }
}

TEST(CheckValidChar, CountsTheBytesOfAnIncompleteLastSequence) {
  struct Row {
    std::string text;
    int drop;
  } rows[] = {
      {bytes({0x41, 0xC3}), 1},                    // lone lead byte
      {bytes({0x41, 0xC3, 0xA9}), 0},              // complete 2-byte sequence
      {bytes({0x41, 0xE2, 0x82}), 2},              // 3-byte sequence cut after 2
      {bytes({0x41, 0xE2, 0x82, 0xAC}), 0},        // complete 3-byte sequence
      {bytes({0x41, 0xF0, 0x9F, 0x98}), 3},        // 4-byte sequence cut after 3
      {bytes({0x41, 0xF0, 0x9F, 0x98, 0x80}), 0},  // complete 4-byte sequence
      {bytes({0x41, 0xF8, 0x80, 0x80, 0x80}), 0},  // 0xF8 counts as a 4-byte lead
      {bytes({0x41, 0x80}), 2},                    // stray continuation: dropped with the char
      {bytes({0x41, 0xC3, 0xA9, 0x80}), 3},        // run longer than announced
      {bytes({0x41, 0xE2, 0x82, 0xAC, 0x80}), 4},  // run longer than announced
      {bytes({0x41}), 1},                          // single-byte last byte
      // The walk stops at the buffer's first byte: a run reaching it is dropped whole.
      {bytes({0x80}), 1},
      {bytes({0xA9, 0xA9, 0xA9}), 3},
      {bytes({0xC3, 0xA9}), 0},
  };
  for (const Row& row : rows) {
    const char* first = row.text.data();
    EXPECT_EQ(UTIL_CheckValidChar(first + row.text.size() - 1, first), row.drop)
        << testing::PrintToString(row.text);
  }
}

TEST(Strncopy, CopiesAtMostCountMinusOneAndTerminates) {
  struct Row {
    const char* src;
    size_t count;
    const char* result;
    size_t copied;
  } rows[] = {{"hello", 1, "", 0},
              {"hello", 2, "h", 1},
              {"hello", 5, "hell", 4},
              {"hello", 6, "hello", 5},
              {"hello", 10, "hello", 5},
              {"", 1, "", 0},
              {"", 7, "", 0}};
  for (const Row& row : rows) {
    char dest[16];
    memset(dest, 'z', sizeof(dest));
    EXPECT_EQ(strncopy(dest, row.src, row.count), row.copied) << row.src << " " << row.count;
    EXPECT_STREQ(dest, row.result);
    EXPECT_EQ(dest[row.copied + 1], 'z') << "wrote past the terminator";
  }
  char untouched[4] = {'a', 'b', 'c', 0};
  EXPECT_EQ(strncopy(untouched, "hello", 0), 0u);
  EXPECT_STREQ(untouched, "abc");
}

// UTIL_ReplaceEx on a copy of `text` at the start of a buffer of maxLen bytes, followed
// by guard bytes that must stay untouched. Returns the result's offset or -1 for null.
struct Splice {
  std::string text;
  long result;
};
Splice splice(const std::string& text, size_t maxLen, const std::string& search,
              const std::string& replace, bool caseSensitive = true) {
  std::vector<char> buffer(maxLen + 8, '#');
  memcpy(buffer.data(), text.c_str(), text.size() + 1);
  char* out = UTIL_ReplaceEx(buffer.data(), maxLen, search.c_str(), search.size(), replace.c_str(),
                             replace.size(), caseSensitive);
  for (size_t i = maxLen; i < buffer.size(); i++) {
    EXPECT_EQ(buffer[i], '#') << "wrote past the buffer at " << i;
  }
  EXPECT_LT(strnlen(buffer.data(), maxLen + 1), maxLen) << "text not terminated in the buffer";
  return Splice{buffer.data(), out ? out - buffer.data() : -1};
}

TEST(ReplaceEx, SplicesByLengthCaseIntoATwelveByteBuffer) {
  struct Row {
    std::string replace;
    std::string text;
    long result;
  } rows[] = {
      {"D", "AADCCC", 3},
      {"DDD", "AADDDCCC", 5},
      {"DDDD", "AADDDDCCC", 6},
      {"DDDDDDD", "AADDDDDDDCC", 9},      // tail cut
      {"DDDDDDDDDD", "AADDDDDDDDD", 11},  // replacement cut: result is the terminator
      {"DDDDDDDD" + bytes({0xC3, 0xA9}), "AADDDDDDDD", 10},     // lone C3 dropped
      {"DDDDDDD" + bytes({0xE2, 0x82, 0xAC}), "AADDDDDDD", 9},  // E2 82 dropped
      {"DDDDDD" + bytes({0xE2, 0x82, 0xAC}), "AADDDDDD" + bytes({0xE2, 0x82, 0xAC}), 11},
  };
  for (const Row& row : rows) {
    const Splice s = splice("AABBBCCC", 12, "BBB", row.replace);
    EXPECT_EQ(s.text, row.text) << testing::PrintToString(row.replace);
    EXPECT_EQ(s.result, row.result) << testing::PrintToString(row.replace);
  }
}

TEST(ReplaceEx, MoreCases) {
  struct Row {
    std::string text;
    size_t maxLen;
    std::string search, replace;
    bool caseSensitive;
    std::string after;
    long result;
  } rows[] = {
      {"AABBBCCC", 9, "BBB", "DDDD", true, "AADDDDCC", 6},
      {"AABBBCCC", 9, "CCC", "DDDD", true, "AABBBDDD", 8},
      // A tail cut drops the bytes right after the match.
      {"AABBBxyz", 12, "BBB", "DDDDDDD", true, "AADDDDDDDyz", 9},
      {"AABBBCCC", 12, "bbb", "D", false, "AADCCC", 3},
      {"AABBBCCC", 12, "bbb", "D", true, "AABBBCCC", -1},
      {"abc", 8, "", "X", true, "Xabc", 1},
      {"", 8, "", "X", true, "", -1},
      {"", 1, "", "", true, "", 0},
      {"", 1, "", "X", true, "", -1},
      {"abcabc", 10, "c", "XY", true, "abXYabc", 4},  // only the first occurrence
      {"abc", 8, "abcd", "X", true, "abc", -1},
      {"abc", 8, "x", "X", true, "abc", -1},
  };
  for (const Row& row : rows) {
    const Splice s = splice(row.text, row.maxLen, row.search, row.replace, row.caseSensitive);
    EXPECT_EQ(s.text, row.after) << row.text << " / " << row.search << " -> " << row.replace;
    EXPECT_EQ(s.result, row.result) << row.text << " / " << row.search << " -> " << row.replace;
  }
}

// The trim of a cut replacement never looks before the first byte it was given, even
// when every byte from there on is a continuation byte.
TEST(ReplaceEx, TrimOfACutReplacementStaysInsideTheBuffer) {
  const std::string continuation = bytes({0xA9, 0xA9, 0xA9, 0xA9, 0xA9});
  std::vector<char> buffer(16, '#');
  buffer[0] = static_cast<char>(0xC3);  // a lead byte before the subject must not be read
  char* subject = buffer.data() + 1;
  subject[0] = 'x';
  subject[1] = '\0';
  char* out = UTIL_ReplaceEx(subject, 4, "x", 1, continuation.c_str(), continuation.size(), true);
  EXPECT_EQ(out, subject);
  EXPECT_EQ(subject[0], '\0');
  EXPECT_EQ(buffer[0], static_cast<char>(0xC3));
}

// Every test build checks the preconditions the header documents (the plain one too:
// its unit tests link the pattern objects with assertions on): a call that breaks one
// stops at the assertion instead of reading or writing past a buffer.
TEST(PreconditionDeathTest, ABrokenPreconditionStopsTheCall) {
#ifdef NDEBUG
  GTEST_SKIP() << "assertions are compiled out of this build";
#else
  char text[8] = "abc";
  EXPECT_DEATH(UTIL_ReplaceEx(text, 0, "b", 1, "x", 1, true), "maxLen >= 1");
  EXPECT_DEATH(UTIL_ReplaceEx(text, 3, "b", 1, "x", 1, true), "strnlen");  // no room for "abc"
  EXPECT_DEATH(UTIL_ReplaceEx(text, 8, "bc", 1, "x", 1, true), "search\\[searchLen\\]");
  EXPECT_DEATH(UTIL_ReplaceEx(text, 8, "b", 1, "xy", 1, true), "replace\\[replaceLen\\]");
  EXPECT_DEATH(UTIL_CheckValidChar(text, text + 1), "c >= first");
#endif
}

}  // namespace
