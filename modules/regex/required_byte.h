// A byte every match of a pattern holds, and the search for it over one operation.
//
// The engine records a character that any match must hold after its first (its
// "required character"). The JIT looks for it before it tries a start; with callouts in
// the pattern it no longer does (\b(\b.*\b^1)\b over 16 KB without a "1": 0.14 ms alone,
// 360 ms with one callout at the start), and the interpreter does only within the last
// 1,000 bytes. So the guarded compile's operations look for it themselves: from a start
// where it lies nowhere further on, no match begins, and the answer is the engine's "no
// match". Only where it is one byte in the subject whatever the case may be: an ASCII
// character (a letter in both its cases, but not k or s in UTF-8 mode, whose other cases
// include U+212A and U+017F); and not for a pattern with (*ACCEPT) or (*COMMIT), whose
// answers the engine's start-up data already change (GuardNeed::studyChangesAnswers).
#ifndef REGEX_REQUIRED_BYTE_H
#define REGEX_REQUIRED_BYTE_H

#include <pcre.h>

struct RequiredByte {
  int byte = -1;   // -1: none to look for
  int other = -1;  // its other case, or -1
};

// The byte to look for in the matches of `re` (compiled in UTF-8 mode when `utf8`).
RequiredByte requiredByteOf(const pcre* re, bool utf8, bool studyChangesAnswers);

// Whether `length` bytes at `text` are well-formed UTF-8: code points up to U+10FFFF in
// their shortest form, no surrogates. What the engine accepts, or less.
bool wellFormedUtf8(const char* text, int length);

// The search over the starts of one operation, which only grow.
class RequiredByteSearch {
 public:
  RequiredByteSearch(RequiredByte required, const char* subject, int length, bool utf8)
      : required_(required), subject_(subject), length_(length), utf8_(utf8) {}

  // Whether a match may begin at `start` or later. `checksUtf8`: the engine call checks
  // the subject's UTF-8 first, whose error then is its answer, so an ill-formed subject
  // is left to it.
  bool mayMatchFrom(int start, bool checksUtf8);

 private:
  RequiredByte required_;
  const char* subject_;
  int length_;
  bool utf8_;
  int found_ = -1;       // where the byte was found last
  bool absent_ = false;  // from a start at or before the present one on
};

#endif
