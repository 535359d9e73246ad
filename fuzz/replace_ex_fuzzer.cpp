// UTIL_ReplaceEx on random texts, searches, replacements and buffer sizes.
//
// Input: u8 room (free bytes after the text, so that maxLen = text length + 1 + room),
// u8 options (bit 0: case-sensitive), then the texts subject, search and replacement,
// NUL-separated.
//
// Postconditions: nothing is written past the buffer or read before it; the text still
// ends inside the buffer; the result is null or points into it. The outcome is also
// compared with a model built on std::string: the first occurrence replaced, the tail
// cut from its front when the buffer is short, or the replacement cut at the end of the
// buffer and trimmed only by bytes of an unfinished UTF-8 sequence.
#include <ctype.h>
#include <stdint.h>

#include <string>

#include "fuzz_check.h"
#include "fuzz_input.h"
#include "guarded_buffer.h"
#include "utils.h"

namespace {

bool sameBytes(const std::string& a, size_t at, const std::string& b, bool caseSensitive) {
  for (size_t i = 0; i < b.size(); i++) {
    const unsigned char x = static_cast<unsigned char>(a[at + i]);
    const unsigned char y = static_cast<unsigned char>(b[i]);
    if (caseSensitive ? x != y : tolower(x) != tolower(y)) return false;
  }
  return true;
}

// Where the first occurrence lies, or npos; the empty search text matches at 0.
size_t findFirst(const std::string& text, const std::string& search, bool caseSensitive) {
  if (text.size() < search.size()) return std::string::npos;
  for (size_t p = 0; p + search.size() <= text.size(); p++) {
    if (sameBytes(text, p, search, caseSensitive)) return p;
  }
  return std::string::npos;
}

void checkUnchanged(const char* buffer, const std::string& subject) {
  FUZZ_CHECK(subject == buffer, "nothing replaced, but the text changed");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzInput in(data, size);
  const size_t room = in.u8();
  const bool caseSensitive = in.u8() & 1;
  const std::string subject = in.text();
  const std::string search = in.text();
  const std::string replace = in.text();
  const size_t maxLen = subject.size() + 1 + room;

  // Bytes past the terminator are not part of the text: fill them with something that
  // is neither a NUL nor a letter a search would find.
  GuardedBuffer buffer(maxLen, 0xEE);
  char* text = buffer.data();
  memcpy(text, subject.c_str(), subject.size() + 1);

  char* result = UTIL_ReplaceEx(text, maxLen, search.c_str(), search.size(), replace.c_str(),
                                replace.size(), caseSensitive);

  FUZZ_CHECK(buffer.guardIntact(), "wrote past the buffer of %zu bytes", maxLen);
  const size_t textLen = strnlen(text, maxLen);
  FUZZ_CHECK(textLen < maxLen, "the text no longer ends inside its %zu bytes", maxLen);
  FUZZ_CHECK(!result || (result >= text && result < text + maxLen),
             "result %p outside the buffer [%p, +%zu)", static_cast<void*>(result),
             static_cast<void*>(text), maxLen);
  const std::string after(text, textLen);

  if (maxLen == 1) {
    const bool equal = search.empty();  // the text is empty here
    if (equal && replace.empty()) {
      FUZZ_CHECK(result == text, "one-byte case: expected the subject itself");
    } else {
      FUZZ_CHECK(!result, "one-byte case: expected null");
    }
    checkUnchanged(text, subject);
    return 0;
  }
  const size_t p = subject.empty() ? std::string::npos : findFirst(subject, search, caseSensitive);
  if (p == std::string::npos) {
    FUZZ_CHECK(!result, "no occurrence, but a result");
    checkUnchanged(text, subject);
    return 0;
  }
  FUZZ_CHECK(result, "an occurrence at %zu was not replaced", p);

  const std::string head = subject.substr(0, p);
  const std::string tail = subject.substr(p + search.size());
  const size_t fits = maxLen - 1;
  if (replace.size() <= search.size() || subject.size() - search.size() + replace.size() <= fits) {
    FUZZ_CHECK(after == head + replace + tail, "replacement that fits came out wrong");
    FUZZ_CHECK(result == text + p + replace.size(), "result not just past the replacement");
  } else if (p + replace.size() < fits) {
    // The tail loses its first bytes; its end stays.
    const size_t keep = fits - p - replace.size();
    FUZZ_CHECK(after == head + replace + tail.substr(tail.size() - keep),
               "tail cut did not keep the end of the text");
    FUZZ_CHECK(result == text + p + replace.size(), "result not just past the replacement");
  } else {
    const std::string full = head + replace.substr(0, fits - p);
    FUZZ_CHECK(full.compare(0, after.size(), after) == 0, "cut replacement is not a prefix");
    FUZZ_CHECK(result == text + textLen, "cut replacement: result not at the terminator");
    const std::string dropped = full.substr(after.size());
    for (size_t i = 1; i < dropped.size(); i++) {
      FUZZ_CHECK(static_cast<unsigned char>(dropped[i]) & 0x80,
                 "the trim dropped a whole character");
    }
    FUZZ_CHECK(dropped.empty() || (static_cast<unsigned char>(dropped.back()) & 0x80),
               "the trim dropped a complete text end");
  }
  return 0;
}
