// Text utilities for NUL-terminated byte strings in caller-owned, fixed-size buffers.
// Sizes count bytes including the terminator; lengths count characters without it.
#ifndef REGEX_UTILS_H
#define REGEX_UTILS_H

#include <stddef.h>

// The number of bytes to drop from the end of a cut text so that it does not end inside
// a UTF-8 sequence: 0 when the text ends with a complete sequence. `c` is the text's last
// byte and callers pass only bytes with the top bit set (any other byte gives 1).
// `first` is the first byte of the buffer: the backward walk never looks before it, and
// a run of continuation bytes that reaches it is dropped whole.
int UTIL_CheckValidChar(const char* c, const char* first);

// The length of text[0, length) without a UTF-8 character that the end cuts short: a
// lead byte among the last four bytes that announces more bytes than follow it is
// dropped with them. Other bytes, valid or not, are kept.
size_t UTIL_WholeCharsLength(const char* text, size_t length);

// Copies `src` into `dest`, a buffer of `count` bytes, always terminating it (except
// for count 0, which writes nothing). Returns the number of characters copied.
size_t strncopy(char* dest, const char* src, size_t count);

// Replaces the first occurrence of `search` at or after `subject` with `replace`, in
// place, within the `maxLen` bytes from `subject` to the end of its buffer. Returns the
// position just past the replacement as inserted, or null when nothing was replaced.
// When the buffer is too small the text is cut: first the bytes of the tail right after
// the match, then the replacement itself, which is never left ending inside a UTF-8
// sequence.
//
// Preconditions: maxLen >= 1 and the string at `subject` is shorter than maxLen;
// `search` holds no NUL in its searchLen bytes and is NUL-terminated (when maxLen is 1
// the whole strings are compared); `replace` holds replaceLen bytes and then a NUL.
char* UTIL_ReplaceEx(char* subject, size_t maxLen, const char* search, size_t searchLen,
                     const char* replace, size_t replaceLen, bool caseSensitive);

// Writes into `dest` (maxLen + 1 bytes) a pattern that matches `text` literally under
// any options: every ASCII character other than a letter, a digit or "_" is escaped, a
// control character as \xhh, any other with a backslash; bytes 0x80 and above are
// copied as they are, so a valid UTF-8 text stays valid. Stops before an escape or a
// UTF-8 sequence that would not fit whole. Returns the number of characters written.
size_t UTIL_QuotePattern(char* dest, size_t maxLen, const char* text);

#endif
