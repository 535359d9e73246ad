// The byte the guarded compile's operations look for: which patterns have one, that the
// UTF-8 check says "well-formed" only of what the engine accepts, and that looking for
// it gives the engine's answers.
#include <gtest/gtest.h>
#include <pcre.h>

#include <random>
#include <string>

#include "CRegEx.h"
#include "required_byte.h"

namespace {

RequiredByte requiredOf(const char* pattern, int options, bool studyChangesAnswers = false) {
  const char* error = nullptr;
  int offset = 0;
  pcre* re = pcre_compile(pattern, options, &error, &offset, nullptr);
  EXPECT_NE(re, nullptr) << pattern;
  if (!re) return {};
  const RequiredByte r = requiredByteOf(re, (options & PCRE_UTF8) != 0, studyChangesAnswers);
  pcre_free(re);
  return r;
}

TEST(RequiredByte, OnlyABytePerCaseIsLookedFor) {
  struct Row {
    const char* pattern;
    int options;
    int byte;
    int other;
  } rows[] = {
      {"\\b(\\b.*\\b^1)\\b", 0, '1', -1},
      {"a.*=", 0, '=', -1},
      {"(?i)ab", 0, 'b', 'B'},
      {"(?i)ak", PCRE_UTF8, -1, -1},  // K and U+212A
      {"(?i)as", PCRE_UTF8, -1, -1},  // S and U+017F
      {"(?i)as", 0, 's', 'S'},
      {"ab", PCRE_UTF8, 'b', 'B'},  // the case the engine records is not asked
      {"a\\x{e9}", PCRE_UTF8, -1, -1},
      {"a\xe9", 0, -1, -1},
      {"a", 0, -1, -1},  // only a first character
      {"\\w+", 0, -1, -1},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.pattern);
    const RequiredByte r = requiredOf(row.pattern, row.options);
    EXPECT_EQ(r.byte, row.byte);
    EXPECT_EQ(r.other, row.other);
  }
  EXPECT_EQ(requiredOf("a.*=(*COMMIT)", 0, true).byte, -1);
}

// Whatever it calls well-formed, the engine takes.
TEST(RequiredByte, WellFormedUtf8IsWhatTheEngineAccepts) {
  const char* error = nullptr;
  int offset = 0;
  pcre* re = pcre_compile("x", PCRE_UTF8, &error, &offset, nullptr);
  ASSERT_NE(re, nullptr);
  std::mt19937 random(7);
  const unsigned char pieces[] = {0x41, 0x80, 0xBF, 0xC0, 0xC1, 0xC2, 0xDF, 0xE0, 0xED,
                                  0xEF, 0xF0, 0xF4, 0xF5, 0xF8, 0xFE, 0xFF, 0x9F, 0xA0};
  int wellFormed = 0;
  for (int i = 0; i < 200000; i++) {
    std::string s;
    const int length = 1 + static_cast<int>(random() % 6);
    for (int k = 0; k < length; k++) s += static_cast<char>(pieces[random() % sizeof(pieces)]);
    int ovector[3];
    const int rc = pcre_exec(re, nullptr, s.data(), static_cast<int>(s.size()), 0, 0, ovector, 3);
    const bool engineTakes = rc != PCRE_ERROR_BADUTF8;
    if (wellFormedUtf8(s.data(), static_cast<int>(s.size()))) {
      wellFormed++;
      EXPECT_TRUE(engineTakes) << testing::PrintToString(s);
    }
  }
  pcre_free(re);
  EXPECT_GT(wellFormed, 1000);
  EXPECT_TRUE(wellFormedUtf8("caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80", 14));
  EXPECT_FALSE(wellFormedUtf8("\xED\xA0\x80", 3));      // a surrogate
  EXPECT_FALSE(wellFormedUtf8("\xE0\x80\x80", 3));      // overlong
  EXPECT_FALSE(wellFormedUtf8("\xF4\x90\x80\x80", 4));  // past U+10FFFF
}

// From the guarded compile (every call, whatever the length), the search gives the
// engine's answers: no match where the byte is missing, the UTF-8 error of an
// ill-formed subject, and every match where it is there.
TEST(RequiredByte, TheGuardedCompileGivesTheEnginesAnswers) {
  struct Row {
    const char* pattern;
    int options;
    std::string subject;
    int rc;  // of MatchAll
  } rows[] = {
      {"\\b(\\b.*\\b^1)\\b", 0, std::string(3000, 'a'), 0},
      {"(\\w+)=", 0, std::string(3000, 'a'), 0},
      {"(\\w+)=", 0, std::string(3000, 'a') + "=", 1},
      {"(?i)(\\w+)b", 0, std::string(3000, 'a') + "B", 1},
      {"(\\w+)=", PCRE_UTF8, std::string(3000, 'a') + "\xC3", -1},  // the engine's UTF-8 error
      {"(\\w+)=", PCRE_UTF8, std::string(3000, 'a') + "\xC3\xA9", 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.pattern);
    RegEx r;
    ASSERT_TRUE(r.Compile(row.pattern, row.options));
    EXPECT_EQ(r.MatchAll(row.subject.c_str()), row.rc);
    if (row.rc < 0) {
      EXPECT_EQ(r.mErrorOffset, PCRE_ERROR_BADUTF8);
    }
    EXPECT_EQ(r.Match(row.subject.c_str()), row.rc);
  }
}

}  // namespace
