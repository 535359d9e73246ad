// regex_quote and REGEX_FORMAT_CUT_AT_END through the module file: a quoted text is a
// pattern that matches exactly that text under any consistent options, and a word
// filter's replace that outgrows its buffer replaces every match and loses nothing but
// the end.
#include <pcre.h>

#include <random>

#include "module_fixture.h"

namespace {

class QuoteAndCut : public ModuleTest {
 protected:
  // regex_quote into an array of maxLen + 1 cells; its result in `rc`.
  std::string quote(const std::string& text, cell maxLen = -1, cell* rc = nullptr) {
    const cell buffer = arr(host::cellsForMaxLength(maxLen), 'z');
    const cell written = call("regex_quote", {str(text), buffer, maxLen});
    if (rc) *rc = written;
    return plugin.readString(buffer);
  }
};

TEST_F(QuoteAndCut, EscapesEveryAsciiCharacterButLettersDigitsAndUnderscore) {
  struct Row {
    std::string text, quoted;
  } rows[] = {
      {"", ""},
      {"Player_01", "Player_01"},
      {"a+)+(", "a\\+\\)\\+\\("},
      {"\\E\\Q#x y", "\\\\E\\\\Q\\#x\\ y"},
      {"$^.*?[]{}|/-", "\\$\\^\\.\\*\\?\\[\\]\\{\\}\\|\\/\\-"},
      {"\t\n\r\x01\x1F\x7F", "\\x09\\x0A\\x0D\\x01\\x1F\\x7F"},
      {"caf\xC3\xA9 \xE2\x82\xAC", "caf\xC3\xA9\\ \xE2\x82\xAC"},
      {"\xFF\xA9\xC3", "\xFF\xA9\xC3"},  // not UTF-8: the bytes as they are
  };
  for (const Row& row : rows) {
    cell rc = 0;
    EXPECT_EQ(quote(row.text, -1, &rc), row.quoted);
    EXPECT_EQ(rc, static_cast<cell>(row.quoted.size()));
  }
}

TEST_F(QuoteAndCut, ACutNeverSplitsAnEscapeOrACharacter) {
  const std::string text = "a.\xC3\xA9\xE2\x82\xAC\x01z";
  struct Row {
    cell maxLen;
    std::string quoted;
  } rows[] = {
      {0, ""},
      {1, "a"},
      {2, "a"},
      {3, "a\\."},
      {4, "a\\."},
      {5, "a\\.\xC3\xA9"},
      {7, "a\\.\xC3\xA9"},
      {8, "a\\.\xC3\xA9\xE2\x82\xAC"},
      {11, "a\\.\xC3\xA9\xE2\x82\xAC"},
      {12, "a\\.\xC3\xA9\xE2\x82\xAC\\x01"},
      {13, "a\\.\xC3\xA9\xE2\x82\xAC\\x01z"},
      {-1, "a\\.\xC3\xA9\xE2\x82\xAC\\x01z"},
      {1 << 20, "a\\.\xC3\xA9\xE2\x82\xAC\\x01z"},
  };
  for (const Row& row : rows) {
    cell rc = 0;
    EXPECT_EQ(quote(text, row.maxLen, &rc), row.quoted) << row.maxLen;
    EXPECT_EQ(rc, static_cast<cell>(row.quoted.size())) << row.maxLen;
  }
  // A text whose quoted form passes 16383 characters is cut there, between escapes.
  cell rc = 0;
  EXPECT_EQ(quote(std::string(9000, '.'), -1, &rc), [] {
    std::string s;
    for (int i = 0; i < 8191; i++) s += "\\.";
    return s;
  }());
  EXPECT_EQ(rc, 16382);
}

// Random texts of metacharacters, escapes, white space, comments, line breaks and high
// bytes: the quoted text, compiled with each option set, matches the text itself from
// its first byte to its last, and not the text with its punctuation changed.
TEST_F(QuoteAndCut, QuotedTextMatchesItselfLiterallyUnderConsistentOptions) {
  const int kBytes[] = {0,
                        PCRE_CASELESS,
                        PCRE_EXTENDED,
                        PCRE_EXTENDED | PCRE_MULTILINE | PCRE_DOTALL,
                        PCRE_EXTENDED | PCRE_NEWLINE_CR,
                        PCRE_EXTENDED | PCRE_NEWLINE_ANY | PCRE_BSR_ANYCRLF,
                        PCRE_EXTENDED | PCRE_NEWLINE_CRLF | PCRE_CASELESS,
                        PCRE_EXTRA | PCRE_UNGREEDY | PCRE_DOLLAR_ENDONLY,
                        PCRE_JAVASCRIPT_COMPAT | PCRE_NO_AUTO_CAPTURE,
                        PCRE_ANCHORED | PCRE_FIRSTLINE | PCRE_DUPNAMES};
  const int kUtf8[] = {PCRE_UTF8, PCRE_UTF8 | PCRE_EXTENDED | PCRE_NEWLINE_ANY,
                       PCRE_UTF8 | PCRE_UCP | PCRE_CASELESS | PCRE_EXTENDED,
                       PCRE_UTF8 | PCRE_JAVASCRIPT_COMPAT | PCRE_BSR_UNICODE | PCRE_EXTRA};
  // Escapes, comments, white space and verbs, and UTF-8 characters among them NEL, NBSP,
  // LINE SEPARATOR and BOM, which a newline convention or extended mode might see.
  std::vector<std::string> pieces = {"\\E",
                                     "\\Q",
                                     "(?#",
                                     "#",
                                     " ",
                                     "(*CR)",
                                     "\\",
                                     "\r\n",
                                     "a",
                                     "Z",
                                     "_",
                                     "0",
                                     "\xC3\xA9",
                                     "\xC2\x85",
                                     "\xC2\xA0",
                                     "\xE2\x80\xA8",
                                     "\xF0\x9F\x98\x80",
                                     "\xEF\xBB\xBF"};

  for (int c = 1; c < 0x80; c++) pieces.push_back(std::string(1, static_cast<char>(c)));
  std::mt19937 rng(13);
  auto randomText = [&](bool utf8) {
    std::string text;
    for (size_t n = 1 + rng() % 12; n > 0; n--) {
      text += utf8 || rng() % 4 ? pieces[rng() % pieces.size()]
                                : std::string(1, static_cast<char>(0x80 + rng() % 0x80));
    }
    return text;
  };
  // Offsets of the first match of `pattern` in `subject`, or (-1, -1).
  auto firstMatch = [&](const std::string& pattern, int options, const std::string& subject) {
    const cell handle = compileEx(pattern, options);
    EXPECT_GT(handle, 0) << testing::PrintToString(pattern) << ", options " << options;
    const cell start = ref(-1), end = ref(-1);
    if (call("regex_match_c", {str(subject), handle, ref()}) > 0) {
      call("regex_substr_offset", {handle, 0, start, end});
    }
    std::pair<cell, cell> found(plugin.at(start), plugin.at(end));
    call("regex_free", {ref(handle)});
    return found;
  };
  for (int i = 0; i < 400; i++) {
    plugin.reset();
    const bool utf8 = i % 2 == 0;
    const std::string text = randomText(utf8);
    const std::string pattern = quote(text);
    std::string changed = text;
    for (char& ch : changed) {
      if ((ch >= 0x21 && ch < 0x30) || ch == '\\' || ch == '#' || ch == ' ') ch = '%';
    }
    for (int options : kBytes) {
      SCOPED_TRACE(testing::PrintToString(text) + ", options " + std::to_string(options));
      const std::pair<cell, cell> whole(0, static_cast<cell>(text.size()));
      EXPECT_EQ(firstMatch(pattern, options, text), whole);
      if (changed != text) {
        EXPECT_EQ(firstMatch(pattern, options, changed), std::make_pair(-1, -1));
      }
    }
    for (int options : kUtf8) {
      if (!utf8) break;
      SCOPED_TRACE(testing::PrintToString(text) + ", UTF-8 options " + std::to_string(options));
      EXPECT_EQ(firstMatch(pattern, options, text),
                std::make_pair(0, static_cast<cell>(text.size())));
    }
  }
  EXPECT_TRUE(host.log().empty());
}

TEST_F(QuoteAndCut, WordFilterReplacesEveryMatchAndCutsAtTheEnd) {
  const cell bad = compile("bad");
  struct Row {
    cell flags;
    std::string text;
    cell rc;
  } rows[] = {
      // Each splice keeps the end of the text: the second match no longer stands where
      // it was and is not replaced.
      {0, "say *****ad word", 1},     {4, "say ***** ***** ", 2}, {4 | 1, "**********", 2},
      {4 | 2, "say ***** bad wo", 1}, {4 | 2 | 1, "*****", 1},
  };
  for (const Row& row : rows) {
    const Replaced r = replace(bad, "say bad bad word", 16, "*****", row.flags);
    EXPECT_EQ(r.text, row.text) << "flags " << row.flags;
    EXPECT_EQ(r.rc, row.rc) << "flags " << row.flags;
    EXPECT_EQ(r.resultCell, -77);
  }
  // The text fits: the flag changes nothing.
  EXPECT_EQ(replace(bad, "say bad bad word", 63, "*****", 4).text, "say ***** ***** word");
  // A subject longer than the maximum is cut before matching, as without the flag.
  EXPECT_EQ(replace(bad, "say bad bad word", 7, "*****", 4).text, "say ***");
  EXPECT_EQ(replace(bad, "say bad bad word", 7, "*****", 4).rc, 1);
}

TEST_F(QuoteAndCut, CutAtTheEndCountsAsWithRoomToSpare) {
  struct Row {
    const char* pattern;
    int options;
    const char* subject;
    cell maxLen;
    const char* tmpl;
    cell flags;
    const char* text;
    cell rc;
  } rows[] = {
      // With its buffer full, a splice counts an empty match at the end with an empty
      // replacement; with room to spare nothing counts it.
      {"x*", 0, "ab", 2, "", 0, "ab", 3},
      {"x*", 0, "ab", 2, "", 4, "ab", 2},
      {"b", 0, "abcb", 5, "XYZ", 0, "aXYZb", 1},
      {"b", 0, "abcb", 5, "XYZ", 4, "aXYZc", 2},
      {"b|$", 0, "abc", 4, "XY", 4, "aXYc", 2},
      // A UTF-8 pattern's cut drops a character the cut left incomplete; others keep
      // the bytes.
      {"b", PCRE_UTF8, "abab", 5, "\303\251", 4, "a\303\251a", 2},
      {"b", 0, "abab", 5, "\303\251", 4, "a\303\251a\303", 2},
      {"b", PCRE_UTF8, "abab", 6, "\303\251", 4, "a\303\251a\303\251", 2},
      // Overlapping matches (\K) are replaced as the splice path replaces them.
      {"a|(?<=\\Ka)b", 0, "abab", 63, "<$&>", 0, "<a>b<ab>", 2},
      {"a|(?<=\\Ka)b", 0, "abab", 5, "<$&>", 4, "<a>b<", 2},
      // Built whole and then cut: the same character rule.
      {"a|(?<=\\Ka)b", PCRE_UTF8, "abab", 7, "\303\251$&", 4, "\303\251\303\251ab", 4},
      {"a|(?<=\\Ka)b", 0, "abab", 7, "\303\251$&", 4, "\303\251\303\251ab\303", 4},
      {"a|(?<=\\Ka)b", PCRE_UTF8, "abab", 8, "\303\251$&", 4, "\303\251\303\251ab\303\251", 4},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.pattern) + " on " + row.subject + ", maximum " +
                 std::to_string(row.maxLen) + ", flags " + std::to_string(row.flags));
    const cell handle = compileEx(row.pattern, row.options);
    const Replaced r = replace(handle, row.subject, row.maxLen, row.tmpl, row.flags);
    EXPECT_EQ(r.text, row.text);
    EXPECT_EQ(r.rc, row.rc);
  }
  // Overlapping matches whose uncut text would pass what the module builds whole fail
  // as out of memory, the text left as it was.
  std::string pairs;
  for (int i = 0; i < 8000; i++) pairs += "ab";
  const Replaced huge = replace(compileEx("a|(?<=\\Ka)b"), pairs, REGEX_MAX_STRING_LENGTH, "$_$_",
                                REGEX_FORMAT_CUT_AT_END);
  EXPECT_EQ(huge.rc, -2);
  EXPECT_EQ(huge.resultCell, PCRE_ERROR_NOMEMORY);
  EXPECT_TRUE(huge.text == pairs);
}

}  // namespace
