// The one way a replace writes its output. A BoundedWriter appends to a buffer of
// limit + 1 bytes (the last for the terminator), cuts what does not fit at the bound,
// and counts what it kept; with a null buffer it only counts, up to the same bound. On
// finishing, a text that was cut can lose the UTF-8 character the cut left incomplete,
// so that a cut leaves valid text valid. Every piece of a replacement, every gap of the
// subject between matches and every cut of a whole text goes through one, so the bound
// is worked out in one place.
#ifndef REGEX_BOUNDED_WRITER_H
#define REGEX_BOUNDED_WRITER_H

#include <stddef.h>
#include <string.h>

#include "utils.h"

class BoundedWriter {
 public:
  // `out` holds limit + 1 bytes, or is null for a writer that only counts.
  BoundedWriter(char* out, size_t limit) : mOut(out), mLimit(limit), mLength(0), mCut(false) {}

  // Appends n bytes of `from`, as many as fit. False when any were cut: the writer is
  // then full.
  bool write(const char* from, size_t n) {
    n = fit(n);
    if (mOut) copyBytes(mOut + mLength, from, n);
    mLength += n;
    return !mCut;
  }
  // Counts n bytes that are already in place at the writer's end (a text being cut
  // where it stands), as many as fit. False when any were cut.
  bool keep(size_t n) {
    mLength += fit(n);
    return !mCut;
  }
  // Ends the text with its terminator (a counting writer writes none). With
  // `wholeCharacters`, a text that was cut first loses a UTF-8 character the cut left
  // incomplete at its end. Returns the length.
  size_t finish(bool wholeCharacters) {
    if (mCut && wholeCharacters && mOut) mLength = UTIL_WholeCharsLength(mOut, mLength);
    if (mOut) mOut[mLength] = '\0';
    return mLength;
  }

  size_t length() const { return mLength; }
  size_t room() const { return mLimit - mLength; }
  // Whether anything was cut.
  bool cut() const { return mCut; }

 private:
  size_t fit(size_t n) {
    if (n > mLimit - mLength) {
      mCut = true;
      return mLimit - mLength;
    }
    return n;
  }
  // Most pieces of a replacement and most gaps between matches are a few bytes long,
  // where the call to memcpy costs more than the copy itself.
  static void copyBytes(char* to, const char* from, size_t n) {
    if (n > 16) {
      memcpy(to, from, n);
      return;
    }
    for (size_t i = 0; i < n; i++) {
      to[i] = from[i];
    }
  }

  char* mOut;
  size_t mLimit;
  size_t mLength;
  bool mCut;
};

#endif
