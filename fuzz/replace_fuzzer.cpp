// RegEx::Replace with patterns from a pool or random ones, random subjects, templates,
// flags and buffer sizes.
//
// Input: u8 mode (bits 0-1: replace flags; bit 2: random pattern instead of the pool;
// bit 3: compile from the option word instead of flag letters; bit 4: the replace flag
// REGEX_FORMAT_CUT_AT_END), u8 pool index, u32
// compile options, u16 textMaxLen selector, then the texts pattern (used when random),
// flag letters, subject and template, NUL-separated.
//
// Postconditions: nothing is read or written outside the text's textMaxLen bytes, the
// text ends inside them, the result is -1, 0 or a count no larger than the number of
// matches, and a failed or empty run leaves the text as it was (cut to fit, between
// characters in UTF-8 mode). With a literal template, no flags and room to spare the
// result is also compared with the text rebuilt from the recorded matches. (With the
// text filling its buffer, the empty match at its end counts: the one-byte case of the
// splice.) With a literal template and REGEX_FORMAT_CUT_AT_END alone the result is that
// rebuilt text cut to fit, less a UTF-8 character the cut left short, and the count is
// the rebuilt text's.
//
// Then the splice path alone, on the text as the buffer holds it and the flags without
// REGEX_FORMAT_CUT_AT_END, against the plain splice of replace_paths_access.h: the same
// count and the same text, nothing written past the buffer.
#include <pcre.h>
#include <stdint.h>

#include <string>

#include "CRegEx.h"
#include "fuzz_check.h"
#include "fuzz_input.h"
#include "guarded_buffer.h"
#include "regex_test_access.h"
#include "replace_paths_access.h"
#include "utils.h"

namespace {

struct PoolPattern {
  const char* pattern;
  int options;
};
const PoolPattern kPool[] = {
    {"b", 0},
    {"a*", 0},
    {"x*", 0},
    {"", 0},
    {"(a)|(b)", 0},
    {"(a)(b)?(c)?", 0},
    {"(?<foo>a)(?<bar>b)?", 0},
    {"(?<n>a)|(?<n>b)", PCRE_DUPNAMES},
    {"\\b", 0},
    {"$", PCRE_MULTILINE},
    {"^", PCRE_MULTILINE},
    {"(?=ab\\K)", 0},
    {"(?<=\\Ka)", 0},
    {"(?<=\\K.)", 0},
    {".", PCRE_UTF8},
    {"x*", PCRE_UTF8},
    {"\\X", PCRE_UTF8 | PCRE_UCP},
    {"\\C", PCRE_UTF8},
    {"(a|b)*c", 0},
    {"(a+)+$", 0},
    {"B+", PCRE_CASELESS},
    {"(((((((((((a)))))))))))", 0},
    {"([ab])(?:\\1)*", 0},
    {"(?<a>.)(?<b>.)?(?<c>.)?(?<d>.)?(?<e>.)?(?<f>.)?(?<g>.)?(?<h>.)?(?<i>.)?(?<j>.)?", 0},
};
const size_t kPoolSize = sizeof(kPool) / sizeof(kPool[0]);

// The cost of a call grows with matches x template length; texts of a few hundred
// bytes reach every cut, and the sequence fuzzer drives the 16383-byte sizes.
const size_t kMaxText = 1024;

// Small sizes most of the time, so that cuts happen; 1 and sizes below the text's come
// up often.
size_t textMaxLenFrom(uint16_t selector, size_t subjectLen) {
  switch (selector >> 14) {
    case 0:
      return 1 + (selector & 0x0F);
    case 1:
      return subjectLen + 1 > (selector & 0x3F) ? subjectLen + 1 - (selector & 0x3F) : 1;
    case 2:
      return subjectLen + 1 + (selector & 0xFF);
    default:
      return 1 + (selector & (kMaxText - 1));
  }
}

bool literalTemplate(const std::string& t) {
  return t.find('$') == std::string::npos && t.find('\\') == std::string::npos;
}

// The text rebuilt from the recorded matches: each whole match replaced by `tmpl`. An
// empty match at the end of the text with an empty template is not counted.
std::string rebuilt(const std::string& subject, const RegEx& r, const std::string& tmpl,
                    int* count) {
  const auto pairs = RegExTestAccess::pairs(r);
  const auto counts = RegExTestAccess::counts(r);
  std::string out;
  size_t at = 0, flat = 0;
  *count = 0;
  for (unsigned c : counts) {
    const size_t start = static_cast<size_t>(pairs[flat].first);
    const size_t end = static_cast<size_t>(pairs[flat].second);
    out += subject.substr(at, start - at) + tmpl;
    at = end;
    flat += c;
    if (!(start == end && tmpl.empty() && start == subject.size())) ++*count;
  }
  return out + subject.substr(at);
}

// Whether every match starts at or after the end of the one before (\K can make them
// overlap, and the rebuilt text then means nothing).
bool inOrder(const RegEx& r) {
  const auto pairs = RegExTestAccess::pairs(r);
  const auto counts = RegExTestAccess::counts(r);
  int end = 0;
  size_t flat = 0;
  for (unsigned c : counts) {
    if (pairs[flat].first < end) return false;
    end = pairs[flat].second;
    flat += c;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzInput in(data, size);
  const uint8_t mode = in.u8();
  const PoolPattern& pooled = kPool[in.u8() % kPoolSize];
  const int options = static_cast<int>(in.u32());
  const uint16_t sizeSelector = in.u16();
  const std::string randomPattern = in.text();
  const std::string letters = in.text();
  const std::string subject = in.longText().substr(0, kMaxText);
  const std::string tmpl = in.longText().substr(0, kMaxText);
  const int flags = (mode & 3) | ((mode & 16) ? REGEX_FORMAT_CUT_AT_END : 0);

  RegEx r;
  int compiled;
  if (mode & 4) {
    compiled = (mode & 8) ? r.Compile(randomPattern.c_str(), options)
                          : r.Compile(randomPattern.c_str(), letters.c_str());
  } else {
    compiled = r.Compile(pooled.pattern, pooled.options);
  }
  if (!compiled) {
    FUZZ_CHECK(r.isFree(false, false), "a failed compile left the object in use");
    return 0;
  }

  const size_t textMaxLen = textMaxLenFrom(sizeSelector, subject.size());
  GuardedBuffer buffer(textMaxLen, 0xEE);
  char* text = buffer.data();
  // A subject that does not fit fills the whole buffer without a terminator, as a
  // plugin string longer than its declared room lies in the host's larger buffer.
  const size_t stored = subject.size() < textMaxLen ? subject.size() + 1 : textMaxLen;
  memcpy(text, subject.c_str(), stored);
  // What the text is cut to when it does not fit: in UTF-8 mode without a character
  // the cut would split.
  std::string before = subject.substr(0, textMaxLen - 1);
  unsigned long compiledOptions = 0;
  pcre_fullinfo(RegExTestAccess::compiled(r), nullptr, PCRE_INFO_OPTIONS, &compiledOptions);
  if (subject.size() >= textMaxLen && (compiledOptions & PCRE_UTF8)) {
    before.resize(UTIL_WholeCharsLength(before.data(), before.size()));
  }

  const int rc = r.Replace(text, textMaxLen, tmpl.c_str(), tmpl.size(), flags);

  FUZZ_CHECK(buffer.guardIntact(), "wrote past textMaxLen %zu", textMaxLen);
  const size_t textLen = strnlen(text, textMaxLen);
  FUZZ_CHECK(textLen < textMaxLen, "the text fills all %zu bytes", textMaxLen);
  const std::string after(text, textLen);
  FUZZ_CHECK(rc >= -1, "result %d", rc);
  if (rc == -1) {
    FUZZ_CHECK(r.mErrorOffset < 0 && r.mErrorOffset != PCRE_ERROR_NOMATCH,
               "engine error without an engine code (%d)", r.mErrorOffset);
    FUZZ_CHECK(after == before, "a failed replace changed the text");
    return 0;
  }
  const int matches = static_cast<int>(RegExTestAccess::counts(r).size());
  FUZZ_CHECK(rc <= matches, "%d replacements for %d matches", rc, matches);
  if (matches == 0 && !(flags & REGEX_FORMAT_NOCOPY)) {
    FUZZ_CHECK(after == before, "no match, but the text changed");
  }
  if (flags == 0 && literalTemplate(tmpl) && matches > 0 &&
      before.size() + static_cast<size_t>(matches) * tmpl.size() + 1 < textMaxLen) {
    int expectedCount = 0;
    const std::string expected = rebuilt(before, r, tmpl, &expectedCount);
    FUZZ_CHECK(after == expected, "literal replace with room to spare came out wrong");
    FUZZ_CHECK(rc == expectedCount, "%d replacements, expected %d", rc, expectedCount);
  }
  if (flags == REGEX_FORMAT_CUT_AT_END && literalTemplate(tmpl) && matches > 0 && inOrder(r)) {
    int expectedCount = 0;
    std::string expected = rebuilt(before, r, tmpl, &expectedCount);
    if (expected.size() >= textMaxLen) expected.resize(textMaxLen - 1);
    // What the UTF-8 rule drops is a lead byte and at most two bytes after it.
    const bool prefix =
        after.size() <= expected.size() && expected.compare(0, after.size(), after) == 0;
    const size_t dropped = prefix ? expected.size() - after.size() : 0;
    FUZZ_CHECK(prefix && (dropped == 0 || (dropped <= 3 && static_cast<unsigned char>(
                                                               expected[after.size()]) >= 0xC0)),
               "a literal replace cut at the end is not the rebuilt text cut");
    FUZZ_CHECK(rc == expectedCount, "%d replacements cut at the end, expected %d", rc,
               expectedCount);
  }

  const int spliceFlags = flags & (REGEX_FORMAT_NOCOPY | REGEX_FORMAT_FIRSTONLY);
  GuardedBuffer spliced(textMaxLen, 0xEE), reference(textMaxLen, 0xEE);
  memcpy(spliced.data(), before.c_str(), before.size() + 1);
  memcpy(reference.data(), before.c_str(), before.size() + 1);
  if (RegExReplacePaths::prepare(r, spliced.data(), tmpl)) {
    const int referenceRc =
        RegExReplacePaths::referencePath(r, reference.data(), textMaxLen, tmpl, spliceFlags);
    const int splicedRc =
        RegExReplacePaths::splicePath(r, spliced.data(), textMaxLen, tmpl, spliceFlags);
    FUZZ_CHECK(spliced.guardIntact(), "the splice path wrote past textMaxLen %zu", textMaxLen);
    FUZZ_CHECK(splicedRc == referenceRc, "the splice path made %d replacements, the plain one %d",
               splicedRc, referenceRc);
    FUZZ_CHECK(strcmp(spliced.data(), reference.data()) == 0,
               "the splice path's text is not the plain splice's (flags %d, textMaxLen %zu)",
               spliceFlags, textMaxLen);
  }
  return 0;
}
