// Replace builds its result in one pass while the text fits its buffer and splices
// match by match when it must be cut. Both must give the same text and count for every
// input: random patterns, subjects, templates, flags and buffer sizes, the one-pass
// result against the splice path's. With REGEX_FORMAT_CUT_AT_END the one pass builds
// what fits and counts the rest, and the plain path splices the whole text in a buffer
// of its own and cuts it: both must give the text the same call gives with room to
// spare, cut at the buffer's end. Each match's replacement given as a text
// (GivenReplacements) instead of the template must give the same on both paths.
//
// The splice path itself works on the text in place and finds each match's text through
// an index; it must give what the plain splice (each replacement spliced with
// UTIL_ReplaceEx, the reference of replace_paths_access.h) gives, on short random inputs
// and on long chat logs whose rewritten text outgrows its buffer at any match.
#include <gtest/gtest.h>
#include <pcre.h>

#include <strings.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "CRegEx.h"
#include "caseless_finder.h"
#include "chat_log.h"
#include "regex_engine_access.h"
#include "replace_paths_access.h"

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

// The splice path and its plain reference on the same matches: the same count, the
// same text, nothing written past the buffer.
void expectSpliceAsReference(RegEx& r, const std::string& subject, const std::string& tmpl,
                             int flags, size_t textMaxLen, const std::string& input) {
  if (subject.size() >= textMaxLen) return;  // only a text that fits is spliced
  std::vector<char> spliced(textMaxLen + 8, '#'), reference(textMaxLen + 8, '#');
  memcpy(spliced.data(), subject.c_str(), subject.size() + 1);
  if (!RegExReplacePaths::prepare(r, spliced.data(), tmpl)) return;
  memcpy(reference.data(), subject.c_str(), subject.size() + 1);
  const int referenceRc =
      RegExReplacePaths::referencePath(r, reference.data(), textMaxLen, tmpl, flags);
  const int splicedRc = RegExReplacePaths::splicePath(r, spliced.data(), textMaxLen, tmpl, flags);
  for (size_t i = textMaxLen; i < spliced.size(); i++) {
    ASSERT_EQ(spliced[i], '#') << "wrote past the buffer: " << input;
  }
  ASSERT_EQ(splicedRc, referenceRc) << input;
  ASSERT_EQ(std::string(spliced.data()), std::string(reference.data())) << input;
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

    // The replace as a plugin calls it, its splice paths alone, or either with each
    // match's replacement given as a text.
    enum Run { Replace, Splice, Given, GivenSpliced };
    auto run = [&](Run how, std::vector<char>* buffer, int flags) {
      buffer->assign(textMaxLen + 8, '#');
      const size_t n = heldBy(textMaxLen, subject);
      memcpy(buffer->data(), subject.data(), n);
      (*buffer)[n] = '\0';
      char* text = buffer->data();
      const int rc =
          how == Splice         ? RegExReplacePaths::splice(r, text, textMaxLen, tmpl, flags)
          : how == Given        ? RegExReplacePaths::givenTexts(r, text, textMaxLen, tmpl, flags,
                                                                ReplacePaths::OnePassFirst)
          : how == GivenSpliced ? RegExReplacePaths::givenTexts(r, text, textMaxLen, tmpl, flags,
                                                                ReplacePaths::SpliceOnly)
                                : r.Replace(text, textMaxLen, tmpl.c_str(), tmpl.size(), flags);
      for (size_t i = textMaxLen; i < buffer->size(); i++) {
        EXPECT_EQ((*buffer)[i], '#') << "wrote past the buffer";
      }
      return rc;
    };
    const std::string input = "pattern " + pattern + ", subject '" + subject + "', template '" +
                              tmpl + "', flags " + std::to_string(flags) + ", textMaxLen " +
                              std::to_string(textMaxLen);
    std::vector<char> fast, slow, given, probe;
    const int fastRc = run(Replace, &fast, flags);
    const int slowRc = run(Splice, &slow, flags);
    ASSERT_EQ(fastRc, slowRc) << input;
    ASSERT_STREQ(fast.data(), slow.data()) << input;
    for (const Run how : {Given, GivenSpliced}) {
      ASSERT_EQ(run(how, &given, flags), fastRc) << input << ", given texts " << how;
      ASSERT_STREQ(given.data(), fast.data()) << input << ", given texts " << how;
    }
    expectSpliceAsReference(r, subject.substr(0, heldBy(textMaxLen, subject)), tmpl, flags,
                            textMaxLen, input);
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
    ASSERT_EQ(run(Replace, &cutFast, cutFlags), wholeRc) << input << ", cut at the end";
    ASSERT_EQ(cutFast.data(), expected) << input << ", cut at the end";
    ASSERT_EQ(run(Splice, &cutSlow, cutFlags), wholeRc) << input << ", cut at the end, spliced";
    ASSERT_EQ(cutSlow.data(), expected) << input << ", cut at the end, spliced";
    for (const Run how : {Given, GivenSpliced}) {
      ASSERT_EQ(run(how, &given, cutFlags), wholeRc) << input << ", cut at the end, given " << how;
      ASSERT_EQ(given.data(), expected) << input << ", cut at the end, given " << how;
    }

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

namespace {

// Long texts with many matches, spliced in buffers that the rewritten text outgrows at
// chosen matches: the first, one in the middle, the last, and one byte either side of
// each, the buffer of the text alone and random sizes; templates that grow the text,
// shrink it, grow it by UTF-8 sequences that a cut must not split, and empty matches
// whose replacements are inserted.
TEST(ReplacePaths, SpliceGivesThePlainSplicesResultOnLongTexts) {
  struct Case {
    const char* pattern;
    int options;
    const char* tmpl;
    bool chatSized;  // also on a 16 KB log (the plain splice takes long on those)
  };
  const Case kCases[] = {
      {"\\S+", 0, "$0!", true},
      {"\\w+", 0, "[$0]", true},
      {"\\w+", PCRE_CASELESS, "$0$0", false},
      {"(\\w)(\\w*)", 0, "$2$1$1", true},
      {"(\\w)(\\w*)", 0, "$1", false},
      {"\\w+|(\\s)", 0, "${1}x", false},
      {"[aeiou]+", 0, "\xC3\xA9\xC3\xA9", false},
      {"\\S+", PCRE_UTF8, "$0\xE2\x82\xAC", true},
      {"\\w+", PCRE_UTF8 | PCRE_UCP, "<$0>", false},
      {".", PCRE_UTF8, "$0$0", false},
      {"x*", 0, "-", false},
      {"\\b", 0, "|", false},
      {"(?=e\\K)", 0, "$0#", false},
      {"e|(?<=\\Ke)", 0, "EE", false},
      {"\\d+", 0, "NUMBER", false},
      {"(\\w)(\\w*)|( )", 0, "$2$1$1$1", true},
      {"(\\w+)|\\s+", 0, "${1}${1}", false},
      {"<\\w+>", 0, "$`", false},
  };
  std::mt19937 rng(20261221);
  int filled = 0, runs = 0;
  for (const Case& c : kCases) {
    for (size_t bytes : {size_t{600}, size_t{1800}, size_t{16362}}) {
      if (bytes > 10000 && !c.chatSized) continue;
      const bool utf8 = (c.options & PCRE_UTF8) != 0 || rng() % 2 == 0;
      const std::string log = chatLog(rng, bytes, utf8);
      RegEx r;
      ASSERT_EQ(r.Compile(c.pattern, c.options), 1) << c.pattern;
      std::vector<char> probe(log.begin(), log.end());
      probe.push_back('\0');
      if (!RegExReplacePaths::prepare(r, probe.data(), c.tmpl)) continue;
      // The growth after each match decides where a buffer of the text's size plus
      // `spare` fills: at the first match whose running growth passes `spare`.
      const std::vector<int64_t> growth =
          RegExReplacePaths::growth(r, 4 * log.size() + 64, c.tmpl, log.size());
      std::vector<int64_t> running(1, 0);
      for (int64_t g : growth) running.push_back(running.back() + g);
      std::vector<size_t> sizes = {log.size() + 1, log.size() + 2};
      for (size_t at : {size_t{1}, running.size() / 2, running.size() - 1}) {
        for (int64_t d = -1; d <= 1; d++) {
          const int64_t spare = running[at] + d;
          if (spare >= 0) sizes.push_back(log.size() + 1 + static_cast<size_t>(spare));
        }
      }
      sizes.push_back(log.size() + 1 + rng() % (log.size() / 4 + 1));
      // The long texts cost the plain splice matches x length: fewer sizes for them.
      if (bytes > 10000) sizes = {sizes[0], sizes[6], sizes.back()};
      for (size_t textMaxLen : sizes) {
        for (int flags : {0, REGEX_FORMAT_FIRSTONLY, REGEX_FORMAT_NOCOPY}) {
          if (flags != 0 && bytes > 10000) continue;
          const std::string input = std::string("pattern ") + c.pattern + ", template '" + c.tmpl +
                                    "', " + std::to_string(bytes) + " bytes, flags " +
                                    std::to_string(flags) + ", textMaxLen " +
                                    std::to_string(textMaxLen);
          expectSpliceAsReference(r, log, c.tmpl, flags, textMaxLen, input);
          if (HasFatalFailure()) return;
          std::vector<char> text(log.begin(), log.end());
          text.resize(textMaxLen, '\0');
          RegExReplacePaths::prepare(r, text.data(), c.tmpl);
          RegExReplacePaths::splicePath(r, text.data(), textMaxLen, c.tmpl, flags);
          if (strlen(text.data()) == textMaxLen - 1) filled++;
          runs++;
        }
      }
    }
  }
  // Many runs must have filled the buffer, where the splices stop landing on their
  // matches, or the comparison proves little.
  EXPECT_GT(filled, runs / 3) << runs << " runs";
}

}  // namespace

namespace {

// The finder under the splice path, alone: random texts rewritten in place and moved,
// searched from points that only go forward, for pieces of themselves in other cases
// and for texts they lack; every answer must be strncasecmp's first match.
TEST(CaselessFinder, FindsWhatAPlainCaselessSearchFinds) {
  std::mt19937 rng(5);
  const std::string alphabet = "abAB c\xC3\xA9.";
  int indexed = 0;
  for (int round = 0; round < 60; round++) {
    const size_t capacity = 700 + rng() % 3000;
    std::vector<char> text(capacity + 1, '\0');
    size_t length = capacity - rng() % 64;
    for (size_t i = 0; i < length; i++) text[i] = alphabet[rng() % alphabet.size()];
    CaselessFinder finder;
    size_t floor = 0;
    for (int op = 0; op < 400; op++) {
      const unsigned kind = rng() % 8;
      if (kind == 0 && length > floor) {
        // Bytes rewritten in place, the text growing by them at its end.
        const size_t at = floor + rng() % (length - floor);
        const size_t count = 1 + rng() % 8;
        for (size_t i = at; i < at + count && i < capacity; i++) {
          text[i] = alphabet[rng() % alphabet.size()];
        }
        length = std::max(length, std::min(at + count, capacity));
        text[length] = '\0';
        finder.rewritten(text.data(), length, at, std::min(count, capacity - at));
      } else if (kind == 1 && rng() % 8 == 0 && length > floor + 8) {
        // The rest of the text moved one or two bytes either way.
        const size_t at = floor + 4 + rng() % (length - floor - 4);
        const size_t by = 1 + rng() % 2;
        if (rng() % 2 && length + by <= capacity) {
          memmove(text.data() + at + by, text.data() + at, length - at);
          length += by;
        } else {
          memmove(text.data() + at - by, text.data() + at, length - at);
          length -= by;
        }
        text[length] = '\0';
        finder.moved();
      } else {
        if (rng() % 16 == 0 && length > floor) {
          floor += rng() % 32;
          finder.setFloor(floor);
        }
        // Often right at the floor, where what was dropped behind it ends.
        const size_t from =
            floor + (length > floor && rng() % 2 ? rng() % (length - floor) / 4 : 0);
        std::string search;
        if (rng() % 4 == 0) {
          for (size_t n = 1 + rng() % 6; n > 0; n--) search += alphabet[rng() % alphabet.size()];
        } else if (length > 0) {
          const size_t at = rng() % length;
          search.assign(text.data() + at, std::min<size_t>(1 + rng() % 7, length - at));
          for (char& c : search) {
            if (rng() % 2) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
          }
        }
        if (search.empty()) continue;
        size_t expected = CaselessFinder::kNotFound;
        for (size_t c = from; c + search.size() <= length; c++) {
          if (strncasecmp(text.data() + c, search.c_str(), search.size()) == 0) {
            expected = c;
            break;
          }
        }
        const size_t found = finder.find(text.data(), length, from, search.data(), search.size());
        ASSERT_EQ(found, expected) << "round " << round << ", operation " << op << ", from " << from
                                   << ", search '" << search << "'";
        if (found != expected) return;
        indexed += length > 512;
      }
    }
  }
  EXPECT_GT(indexed, 1000);
}

}  // namespace
