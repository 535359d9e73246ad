/*
 * Takes from a compiled pattern's data one byte its matches need, then rules out starts with no
 * such byte ahead. mayMatchFrom remembers its last hit, or that none is left, between calls, so
 * starts must not decrease. The UTF-8 check runs only once the byte is absent.
 */
#include "required_byte.h"

#include <stdint.h>
#include <string.h>

RequiredByte requiredByteOf(const pcre* re, bool utf8, bool studyChangesAnswers) {
  RequiredByte required;
  int flags = 0;
  uint32_t value = 0;
  // A failed query or no recorded character leaves byte at -1, which makes mayMatchFrom answer
  // true for every start.
  if (studyChangesAnswers || pcre_fullinfo(re, nullptr, PCRE_INFO_REQUIREDCHARFLAGS, &flags) != 0 ||
      flags == 0 || pcre_fullinfo(re, nullptr, PCRE_INFO_REQUIREDCHAR, &value) != 0 ||
      value >= 0x80) {
    return required;
  }
  const int c = static_cast<int>(value);
  const int lower = c | 0x20;
  if (lower >= 'a' && lower <= 'z') {
    if (utf8 && (lower == 'k' || lower == 's')) return required;
    // Bit 0x20 alone separates the ASCII cases: 'A' 0x41 gives 'a' 0x61.
    required.other = c ^ 0x20;
  }
  required.byte = c;
  return required;
}

bool wellFormedUtf8(const char* text, int length) {
  const unsigned char* s = reinterpret_cast<const unsigned char*>(text);
  for (int i = 0; i < length;) {
    const unsigned c = s[i];
    if (c < 0x80) {
      i++;
      continue;
    }
    const int size = c >= 0xC2 && c <= 0xDF   ? 2
                     : c >= 0xE0 && c <= 0xEF ? 3
                     : c >= 0xF0 && c <= 0xF4 ? 4
                                              : 0;
    if (size == 0 || size > length - i) return false;
    // Keeps the lead byte's payload bits: for size 3, 0x3F >> 2 is 0x0F.
    uint32_t point = c & (0x3Fu >> (size - 1));
    for (int k = 1; k < size; k++) {
      const unsigned b = s[i + k];
      if ((b & 0xC0) != 0x80) return false;
      point = point << 6 | (b & 0x3F);
    }
    // E0 80 80 decodes to 0, below 0x800, so it is rejected as overlong.
    if ((size == 3 && point < 0x800) || (size == 4 && (point < 0x10000 || point > 0x10FFFF)) ||
        (point >= 0xD800 && point <= 0xDFFF)) {
      return false;
    }
    i += size;
  }
  return true;
}

bool RequiredByteSearch::mayMatchFrom(int start, bool checksUtf8) {
  // A hit at or past this start still lies ahead, so no new scan is needed.
  if (required_.byte < 0 || found_ >= start) return true;
  if (!absent_) {
    const size_t rest = static_cast<size_t>(length_ - start);
    const char* from = subject_ + start;
    const void* one = memchr(from, required_.byte, rest);
    const void* other = required_.other >= 0 ? memchr(from, required_.other, rest) : nullptr;
    if (one || other) {
      const char* at = static_cast<const char*>(!one ? other : !other || one < other ? one : other);
      found_ = static_cast<int>(at - subject_);
      return true;
    }
    absent_ = true;
  }
  return checksUtf8 && utf8_ && !wellFormedUtf8(subject_, length_);
}
