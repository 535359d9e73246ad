// Replace builds its result in one pass while the text fits its buffer and splices
// match by match when it must be cut. Both must give the same text and count for every
// input: random patterns, subjects, templates, flags and buffer sizes, the one-pass
// result against the splice path's. With REGEX_FORMAT_CUT_AT_END the one pass builds
// what fits and counts the rest, and the plain path splices the whole text in a buffer
// of its own and cuts it: both must give the text the same call gives with room to
// spare, cut at the buffer's end.
#include <gtest/gtest.h>
#include <pcre.h>

#include <random>
#include <string>
#include <vector>

#include "CRegEx.h"
#include "regex_engine_access.h"

struct RegExReplacePaths {
  static int splice(RegEx& r, char* text, size_t textMaxLen, const std::string& tmpl, int flags) {
    return r.replaceText(text, textMaxLen, tmpl.c_str(), tmpl.size(), flags, false);
  }
  // Whether the one-pass path alone finishes this replace, i.e. takes no fallback.
  static bool finishesInOnePass(RegEx& r, char* text, size_t textMaxLen, const std::string& tmpl,
                                int flags) {
    if (!r.parseTemplate(tmpl.c_str(), tmpl.size()) || r.MatchAll(text) != 1) return false;
    return r.replaceInOnePass(text, textMaxLen, tmpl.c_str(), flags, strlen(text)) >= 0;
  }
};

namespace {

struct Pattern {
  const char* text;
  int options;
};

// Layouts that matter to the splice path: empty matches at the start, between
// characters and at the end, groups that take no part, names and duplicate names,
// case-folded matches, \K reporting matches out of order, and UTF-8.
const Pattern kPatterns[] = {
    {"b", 0},
    {"(a)|(b)", 0},
    {"x*", 0},
    {"a*", 0},
    {"^", 0},
    {"$", 0},
    {"b|$", 0},
    {"(?<n>a)(b)?", 0},
    {"(?<n>a)|(?<n>b)", PCRE_DUPNAMES},
    {"(?J)(?<n>a)|(?<n>b)", 0},
    {"(?<n>b)?(?<n>1)?(?<first>a)", PCRE_DUPNAMES},
    {"\\w+", 0},
    {"(a+)(b*)", 0},
    {"A", PCRE_CASELESS},
    {"(?<=\\Ka)", 0},
    {"(?<=\\K.)", 0},
    {"(?=ab\\K)", 0},
    {"a|(?<=\\Ka)b", 0},
    {"[ab]{2}", 0},
    {"(\\d)(?:a|$)", 0},
    {".", PCRE_UTF8},
    {"(b)|\xC3\xA9", PCRE_UTF8},
    {"\\b", 0},
    {"(?<first>[ab])(?<second>1)?", 0},
};

// How much of the subject a buffer of textMaxLen bytes holds.
size_t heldBy(size_t textMaxLen, const std::string& subject) {
  return subject.size() < textMaxLen ? subject.size() : textMaxLen - 1;
}

std::string pick(std::mt19937& rng, const std::vector<std::string>& tokens, size_t maxTokens) {
  std::string out;
  const size_t n = rng() % (maxTokens + 1);
  for (size_t i = 0; i < n; i++) out += tokens[rng() % tokens.size()];
  return out;
}

// A random pattern of the pool's building blocks; some do not compile and are skipped.
std::string randomPattern(std::mt19937& rng) {
  static const std::vector<std::string> tokens = {"a", "b", "1",   ".",   "(", ")", "|",    "*",
                                                  "+", "?", "\\d", "\\b", "$", "^", "(?<g>"};
  return pick(rng, tokens, 6);
}

TEST(ReplacePaths, OnePassGivesTheSplicePathsResult) {
  std::mt19937 rng(20261220);
  const std::vector<std::string> subjectParts = {"a", "b", "A", "B", "1", " ", "ab", "\xC3\xA9"};
  const std::vector<std::string> templateParts = {
      "$", "\\", "&",  "`",    "'",  "+",  "_",        "{",  "}",  "0",  "1",           "2",
      "a", "X",  "YZ", "${n}", "$1", "$2", "${first}", "$&", "$'", "$`", "\xE2\x82\xAC"};
  int onePass = 0, fallback = 0, jitted = 0;
  const int kCases = 50000;
  for (int c = 0; c < kCases; c++) {
    RegEx r;
    std::string pattern;
    int options = 0;
    if (c % 4 == 3) {
      pattern = randomPattern(rng);
    } else {
      const Pattern& p = kPatterns[rng() % (sizeof kPatterns / sizeof kPatterns[0])];
      pattern = p.text;
      options = p.options;
    }
    if (!r.Compile(pattern.c_str(), options)) continue;
    const std::string subject = pick(rng, subjectParts, 12);
    const std::string tmpl = pick(rng, templateParts, 5);
    const int flags = static_cast<int>(rng() % 4);
    // The text the call gives with room to spare: buffers around its length make the
    // last piece of a replacement fill the room left exactly, or miss it by one.
    // Each of at most length + 1 matches gives at most a subject per template character.
    const size_t most = subject.size() + 1;
    std::vector<char> roomy(most * most * (tmpl.size() + 1) + 64);
    memcpy(roomy.data(), subject.c_str(), subject.size() + 1);
    r.Replace(roomy.data(), roomy.size(), tmpl.c_str(), tmpl.size(), flags);
    const size_t unbounded = strlen(roomy.data());
    const size_t sizes[] = {1,
                            2,
                            subject.size(),
                            subject.size() + 1,
                            subject.size() + 2,
                            1 + rng() % (3 * subject.size() + 20),
                            unbounded,
                            unbounded + 1,
                            unbounded + 2};
    const size_t size = sizes[rng() % 9];
    const size_t textMaxLen = size ? size : 1;

    auto run = [&](bool splice, std::vector<char>* buffer, int flags) {
      buffer->assign(textMaxLen + 8, '#');
      const size_t n = heldBy(textMaxLen, subject);
      memcpy(buffer->data(), subject.data(), n);
      (*buffer)[n] = '\0';
      const int rc = splice
                         ? RegExReplacePaths::splice(r, buffer->data(), textMaxLen, tmpl, flags)
                         : r.Replace(buffer->data(), textMaxLen, tmpl.c_str(), tmpl.size(), flags);
      for (size_t i = textMaxLen; i < buffer->size(); i++) {
        EXPECT_EQ((*buffer)[i], '#') << "wrote past the buffer";
      }
      return rc;
    };
    const std::string input = "pattern " + pattern + ", subject '" + subject + "', template '" +
                              tmpl + "', flags " + std::to_string(flags) + ", textMaxLen " +
                              std::to_string(textMaxLen);
    std::vector<char> fast, slow, probe;
    const int fastRc = run(false, &fast, flags);
    const int slowRc = run(true, &slow, flags);
    ASSERT_EQ(fastRc, slowRc) << input;
    ASSERT_STREQ(fast.data(), slow.data()) << input;
    // The engine path: the same replace with the pattern in the interpreter, where the
    // module runs it under the JIT.
    if (RegExEngineAccess::usesJit(r)) {
      RegEx interpreted;
      ASSERT_EQ(RegExEngineAccess::compile(interpreted, pattern.c_str(), options,
                                           RegExEngineAccess::Path::Interpreter),
                1);
      std::vector<char> plain(textMaxLen + 8, '#');
      memcpy(plain.data(), subject.data(), heldBy(textMaxLen, subject));
      plain[heldBy(textMaxLen, subject)] = '\0';
      ASSERT_EQ(interpreted.Replace(plain.data(), textMaxLen, tmpl.c_str(), tmpl.size(), flags),
                fastRc)
          << input << ", interpreter";
      ASSERT_STREQ(plain.data(), fast.data()) << input << ", interpreter";
      jitted++;
    }

    // Cut at the end: the same subject, as the buffer holds it, replaced with room to
    // spare, then cut, less a character the cut leaves short (for a UTF-8 pattern): a
    // lead byte among the last four with fewer bytes after it than it announces.
    std::vector<char> whole(roomy.size());
    const size_t kept = heldBy(textMaxLen, subject);
    memcpy(whole.data(), subject.data(), kept);
    whole[kept] = '\0';
    const int wholeRc = r.Replace(whole.data(), whole.size(), tmpl.c_str(), tmpl.size(), flags);
    size_t cutLen = strlen(whole.data());
    if (cutLen >= textMaxLen) {
      cutLen = textMaxLen - 1;
      for (size_t back = 1; (options & PCRE_UTF8) && back <= 4 && back <= cutLen; back++) {
        const unsigned char c = static_cast<unsigned char>(whole[cutLen - back]);
        if ((c & 0xC0) == 0x80) continue;
        const size_t announced = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
        if (announced > back) cutLen -= back;
        break;
      }
    }
    const std::string expected(whole.data(), cutLen);
    const int cutFlags = flags | REGEX_FORMAT_CUT_AT_END;
    std::vector<char> cutFast, cutSlow;
    ASSERT_EQ(run(false, &cutFast, cutFlags), wholeRc) << input << ", cut at the end";
    ASSERT_EQ(cutFast.data(), expected) << input << ", cut at the end";
    ASSERT_EQ(run(true, &cutSlow, cutFlags), wholeRc) << input << ", cut at the end, spliced";
    ASSERT_EQ(cutSlow.data(), expected) << input << ", cut at the end, spliced";

    probe.assign(fast.size(), '\0');
    const size_t n = heldBy(textMaxLen, subject);
    memcpy(probe.data(), subject.data(), n);
    if (RegExReplacePaths::finishesInOnePass(r, probe.data(), textMaxLen, tmpl, flags)) {
      onePass++;
    } else if (slowRc > 0) {
      fallback++;
    }
  }
  // Both paths must have been taken often, or the comparison proves little.
  EXPECT_GT(onePass, kCases / 10) << fallback << " fell back";
  EXPECT_GT(fallback, kCases / 20) << onePass << " in one pass";
  EXPECT_GT(jitted, kCases / 2) << "patterns the module runs under the JIT";
}

}  // namespace
