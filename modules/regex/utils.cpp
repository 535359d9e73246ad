#include "utils.h"

#include <assert.h>
#include <string.h>
#include <strings.h>

#include "ascii.h"

namespace {
inline bool isContinuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

// The sequence length a lead byte announces; 0 for a single-byte character.
inline int announcedLength(unsigned char byte) {
  if (byte >= 0xF0) return 4;
  if (byte >= 0xE0) return 3;
  if (byte >= 0xC0) return 2;
  return 0;
}
}  // namespace

int UTIL_CheckValidChar(const char* c, const char* first) {
  assert(c && first && c >= first);
  if (!isContinuation(static_cast<unsigned char>(*c))) {
    return 1;
  }
  const char* runStart = c;
  while (runStart > first && isContinuation(static_cast<unsigned char>(runStart[-1]))) {
    runStart--;
  }
  const int runLength = static_cast<int>(c - runStart) + 1;
  if (runStart == first) {
    return runLength;
  }
  const int count = runLength + 1;  // the byte before the run, through c
  return announcedLength(static_cast<unsigned char>(runStart[-1])) == count ? 0 : count;
}

size_t UTIL_WholeCharsLength(const char* text, size_t length) {
  assert(text || length == 0);
  size_t lead = length;  // back over at most three continuation bytes
  while (lead > 0 && length - lead < 3 &&
         isContinuation(static_cast<unsigned char>(text[lead - 1]))) {
    lead--;
  }
  if (lead == 0) {
    return length;
  }
  const size_t present = length - lead + 1;
  const int announced = announcedLength(static_cast<unsigned char>(text[lead - 1]));
  return static_cast<size_t>(announced) > present ? lead - 1 : length;
}

size_t strncopy(char* dest, const char* src, size_t count) {
  if (count == 0) {
    return 0;
  }
  assert(dest && src);
  size_t n = 0;
  while (n < count - 1 && src[n] != '\0') {
    dest[n] = src[n];
    n++;
  }
  dest[n] = '\0';
  return n;
}

char* UTIL_ReplaceEx(char* subject, size_t maxLen, const char* search, size_t searchLen,
                     const char* replace, size_t replaceLen, bool caseSensitive) {
  assert(subject && maxLen >= 1 && strnlen(subject, maxLen) < maxLen);
  assert(search && memchr(search, '\0', searchLen) == nullptr && search[searchLen] == '\0');
  assert(replace && replace[replaceLen] == '\0');
  const size_t textLen = strlen(subject);
  if (textLen < searchLen) {
    return nullptr;
  }

  // Room for the terminator only: the one replacement that fits is an empty text for a
  // whole string equal to the search text.
  if (maxLen == 1) {
    const int cmp = caseSensitive ? strcmp(subject, search) : strcasecmp(subject, search);
    if (cmp == 0 && replaceLen == 0) {
      *subject = '\0';
      return subject;
    }
    return nullptr;
  }

  if (textLen == 0) {
    return nullptr;
  }

  char* ptr = nullptr;
  size_t browsed = 0;
  for (; subject[browsed] != '\0' && browsed <= textLen - searchLen; browsed++) {
    const int cmp = caseSensitive ? strncmp(subject + browsed, search, searchLen)
                                  : strncasecmp(subject + browsed, search, searchLen);
    if (cmp == 0) {
      ptr = subject + browsed;
      break;
    }
  }
  if (!ptr) {
    return nullptr;
  }

  char* tail = ptr + searchLen;
  const size_t tailLen = textLen - browsed - searchLen + 1;  // with its terminator

  if (replaceLen == searchLen) {
    memcpy(ptr, replace, replaceLen);
    return ptr + replaceLen;
  }
  if (replaceLen < searchLen) {
    if (replaceLen > 0) {
      memcpy(ptr, replace, replaceLen);
    }
    memmove(ptr + replaceLen, tail, tailLen);
    return ptr + replaceLen;
  }

  const size_t room = maxLen - 1 - textLen;
  if (room >= replaceLen - searchLen) {
    memmove(ptr + replaceLen, tail, tailLen);
    memcpy(ptr, replace, replaceLen);
    return ptr + replaceLen;
  }
  if (browsed + replaceLen < maxLen - 1) {
    // Keep the end of the text: the tail bytes dropped are those right after the match.
    const size_t keep = maxLen - browsed - replaceLen;
    memmove(ptr + replaceLen, tail + (tailLen - keep), keep);
    memcpy(ptr, replace, replaceLen);
    return ptr + replaceLen;
  }

  // The replacement itself reaches the end of the buffer; the tail is lost.
  const size_t n = maxLen - 1 - browsed;
  strncopy(ptr, replace, n + 1);
  if (static_cast<unsigned char>(ptr[n - 1]) & 0x80) {
    // The sequence may have begun before the replacement; the walk stops at `subject`.
    char* end = ptr + n - UTIL_CheckValidChar(ptr + n - 1, subject);
    *end = '\0';
    return end;
  }
  return ptr + n;
}

size_t UTIL_QuotePattern(char* dest, size_t maxLen, const char* text) {
  assert(dest && text);
  static const char kHex[] = "0123456789ABCDEF";
  size_t written = 0;
  const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
  while (*p) {
    char escape[4];
    const char* piece = escape;
    size_t length = 0;
    size_t consumed = 1;
    if (*p >= 0x80) {
      // A lead byte and the continuation bytes it announces, or one stray byte, whole.
      const size_t announced = static_cast<size_t>(announcedLength(*p));
      while (consumed < announced && isContinuation(p[consumed])) {
        consumed++;
      }
      piece = reinterpret_cast<const char*>(p);
      length = consumed;
    } else if (isWordChar(*p)) {
      piece = reinterpret_cast<const char*>(p);
      length = 1;
    } else if (*p < 0x20 || *p == 0x7F) {
      // Keeps line breaks and other control characters out of the pattern itself, where
      // the newline conventions and extended mode's comments would see them.
      escape[0] = '\\';
      escape[1] = 'x';
      escape[2] = kHex[*p >> 4];
      escape[3] = kHex[*p & 0x0F];
      length = 4;
    } else {
      // A backslash before any other character is that character, also white space and
      // "#" in extended mode.
      escape[0] = '\\';
      escape[1] = static_cast<char>(*p);
      length = 2;
    }
    if (length > maxLen - written) {
      break;
    }
    memcpy(dest + written, piece, length);
    written += length;
    p += consumed;
  }
  dest[written] = '\0';
  return written;
}
