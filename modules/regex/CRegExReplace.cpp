// The replacement engine: a global match, then one replacement per match built from the
// template and spliced into the caller's bounded buffer.
//
// Template language, read left to right; "$" and "\" (E below) open a reference:
//   EE -> E (the first of the two)     E& -> whole match      E` -> text before it
//   E' -> text after it                E+ -> last pair of the match
//   E_ -> whole subject                En, Enn, E{n}, E{nn} -> group n
//   E{name} -> named group             E at the end -> E     Ex -> x for any other x
// Where several groups share a name, E{name} is the lowest-numbered of them that took
// part in the match, and nothing when none did. A number at or beyond the pattern's group count
// comes out literally; a group beyond the pairs of this match gives nothing; a name the pattern
// lacks gives E and "{" and the rest is read again as template text. Every reference reads the
// subject copy, so all of them see the text as it was before this call changed it.
#include <assert.h>
#include <ctype.h>
#include <string.h>

#include "CRegEx.h"
#include "ascii.h"
#include "caseless_finder.h"
#include "utils.h"

namespace {
// A group name holds at most 32 characters; a longer one names no group.
const size_t kMaxGroupName = 32;

// Copies n bytes. Most pieces of a replacement and most gaps between matches are a few
// bytes long, where the call to memcpy costs more than the copy itself.
inline void copyBytes(char* to, const char* from, size_t n) {
  if (n > 16) {
    memcpy(to, from, n);
    return;
  }
  for (size_t i = 0; i < n; i++) {
    to[i] = from[i];
  }
}

}  // namespace

// Reads the template once, for every match of the replace: runs of text, and references
// to what a match gives. What a reference stands for that does not depend on the match is
// decided here: a number at or beyond the pattern's group count and a name the pattern
// lacks are text. False when there is no memory for the pieces.
bool RegEx::parseTemplate(const char* replace, size_t replaceLen) {
  mTemplate.clear();
  auto at = [&](size_t k) -> char { return k < replaceLen ? replace[k] : '\0'; };
  auto add = [&](TemplatePiece::Kind kind, size_t value, size_t length) {
    // A run of text goes on where the last one ended.
    if (kind == TemplatePiece::Text && !mTemplate.empty()) {
      TemplatePiece& last = mTemplate.back();
      if (last.kind == TemplatePiece::Text && last.value + last.length == value) {
        last.length += length;
        return true;
      }
    }
    return mTemplate.append(TemplatePiece{kind, value, length});
  };
  // A group number: text when the pattern has no such group.
  auto group = [&](int n, size_t refAt, size_t refLen) {
    return n >= mNumSubpatterns ? add(TemplatePiece::Text, refAt, refLen)
                                : add(TemplatePiece::Group, static_cast<size_t>(n), 0);
  };

  size_t i = 0;
  while (i < replaceLen) {
    const char c = replace[i];
    if (c != '$' && c != '\\') {
      if (!add(TemplatePiece::Text, i, 1)) return false;
      i++;
      continue;
    }
    const char next = at(i + 1);
    bool stored = true;
    switch (next) {
      case '\0':
        stored = add(TemplatePiece::Text, i, 1);
        i++;
        break;
      case '$':
      case '\\':
        stored = add(TemplatePiece::Text, i, 1);
        i += 2;
        break;
      case '&':
        stored = add(TemplatePiece::Group, 0, 0);
        i += 2;
        break;
      case '`':
        stored = add(TemplatePiece::Before, 0, 0);
        i += 2;
        break;
      case '\'':
        stored = add(TemplatePiece::After, 0, 0);
        i += 2;
        break;
      case '+':
        stored = add(TemplatePiece::Last, 0, 0);
        i += 2;
        break;
      case '_':
        stored = add(TemplatePiece::Subject, 0, 0);
        i += 2;
        break;
      case '{':
        break;
      default:
        if (isDigit(next)) {
          int n = next - '0';
          size_t used = 2;
          if (isDigit(at(i + 2))) {
            n = n * 10 + (at(i + 2) - '0');
            used = 3;
          }
          stored = group(n, i, used);
          i += used;
        } else {
          stored = add(TemplatePiece::Text, i + 1, 1);
          i += 2;
        }
        break;
    }
    if (!stored) return false;
    if (next != '{') continue;

    // A brace reference: E{n}, E{nn} or E{name}.
    const char first = at(i + 2);
    if (isDigit(first)) {
      int n = first - '0';
      size_t j = i + 3;
      if (isDigit(at(j))) {
        n = n * 10 + (at(j) - '0');
        j++;
      }
      if (at(j) == '}') {
        stored = group(n, i, j + 1 - i);
        i = j + 1;
      } else {
        stored = add(TemplatePiece::Text, i,
                     j - i);  // E, "{" and the digits; what follows is read as usual
        i = j;
      }
      if (!stored) return false;
      continue;
    }
    const char* nameStart = replace + i + 2;
    const char* close =
        first == '\0' ? nullptr
                      : static_cast<const char*>(memchr(nameStart, '}', replaceLen - (i + 2)));
    const size_t nameLen = close ? static_cast<size_t>(close - nameStart) : 0;
    if (!close || nameLen > kMaxGroupName) {
      if (!add(TemplatePiece::Text, i, 2)) return false;
      i += 2;
      continue;
    }
    // A name the pattern lacks gives E and "{", and the name and "}" are read again as
    // template text.
    if (groupForTemplateName(nameStart, nameLen, 0, 0) < 0) {
      if (!add(TemplatePiece::Text, i, 2)) return false;
      i += 2;
      continue;
    }
    if (!add(TemplatePiece::Name, i + 2, nameLen)) return false;
    i = static_cast<size_t>(close - replace) + 1;
  }
  return true;
}

int RegEx::groupForTemplateName(const char* name, size_t length, size_t baseIndex,
                                size_t count) const {
  assert(length <= kMaxGroupName);
  char terminated[kMaxGroupName + 1];
  strncopy(terminated, name, length + 1);
  return GroupForName(terminated, baseIndex, count);
}

inline __attribute__((always_inline)) RegEx::PieceText RegEx::pieceText(const TemplatePiece& piece,
                                                                        const char* replace,
                                                                        size_t baseIndex,
                                                                        size_t count,
                                                                        size_t subjectLen) const {
  // A recorded pair's text, as GetSubstring copies it (an unset group gives nothing),
  // without the call: group references are most of the work of common templates.
  auto pair = [&](size_t flat) {
    if (flat < mSubStrings.length()) {
      const RegExSub& p = mSubStrings[flat];
      if (p.end > p.start) {
        return PieceText{subject + p.start, static_cast<size_t>(p.end - p.start)};
      }
    }
    return PieceText{nullptr, 0};
  };
  // Groups and text first: most templates hold nothing else.
  if (piece.kind == TemplatePiece::Group) {
    // Nothing when this match recorded no pair for it.
    return piece.value < count ? pair(baseIndex + piece.value) : PieceText{nullptr, 0};
  }
  if (piece.kind == TemplatePiece::Text) {
    return PieceText{replace + piece.value, piece.length};
  }
  const RegExSub& whole = mSubStrings[baseIndex];
  const size_t wholeStart = whole.start < 0 ? 0 : static_cast<size_t>(whole.start);
  const size_t wholeEnd = whole.end < 0 ? 0 : static_cast<size_t>(whole.end);
  switch (piece.kind) {
    case TemplatePiece::Last:
      return pair(baseIndex + count - 1);
    case TemplatePiece::Before:
      return PieceText{subject, wholeStart < subjectLen ? wholeStart : subjectLen};
    case TemplatePiece::After:
      return wholeEnd < subjectLen ? PieceText{subject + wholeEnd, subjectLen - wholeEnd}
                                   : PieceText{nullptr, 0};
    case TemplatePiece::Subject:
      return PieceText{subject, subjectLen};
    case TemplatePiece::Name: {
      const int n = groupForTemplateName(replace + piece.value, piece.length, baseIndex, count);
      return n > 0 ? pair(baseIndex + static_cast<size_t>(n)) : PieceText{nullptr, 0};
    }
    default:
      return PieceText{nullptr, 0};
  }
}

// Builds the replacement for the match whose pairs start at flat index `baseIndex` into
// `out`, which holds outMax + 1 bytes, from the template's pieces: at most outMax
// characters, every piece cut to the room left, then a NUL. Returns whether anything was
// cut. A null `out` only counts the characters, up to outMax.
bool RegEx::buildReplacement(char* out, size_t outMax, size_t* outLen, const char* replace,
                             size_t baseIndex, size_t count, size_t subjectLen) {
  assert(count >= 1 && baseIndex + count <= mSubStrings.length());
  size_t built = 0;
  bool cut = false;
  for (const TemplatePiece& piece : mTemplate) {
    PieceText text = pieceText(piece, replace, baseIndex, count, subjectLen);
    if (text.length > outMax - built) {
      text.length = outMax - built;
      cut = true;
    }
    if (out) copyBytes(out + built, text.chars, text.length);
    built += text.length;
    if (cut) break;
  }
  if (out) out[built] = '\0';
  *outLen = built;
  return cut;
}

int RegEx::Replace(char* text, size_t textMaxLen, const char* replace, size_t replaceLen,
                   int flags) {
  return replaceText(text, textMaxLen, replace, replaceLen, flags, true);
}

int RegEx::replaceText(char* text, size_t textMaxLen, const char* replace, size_t replaceLen,
                       int flags, bool onePass) {
  if (textMaxLen == 0) {
    ClearMatch();
    return 0;
  }
  const size_t textLen = cutToBuffer(text, textMaxLen);
  if (!parseTemplate(replace, replaceLen)) {
    ClearMatch();
    mErrorOffset = PCRE_ERROR_NOMEMORY;
    return -1;
  }
  if (MatchAll(text, textLen) == -1) {
    return -1;
  }
  return writeReplaced(text, textMaxLen, replace, flags, textLen, onePass);
}

size_t RegEx::cutToBuffer(char* text, size_t textMaxLen) const {
  // A caller that declared less room than its string holds has the string cut to fit;
  // in UTF-8 mode between characters, so that the cut leaves valid text valid.
  size_t textLen = strnlen(text, textMaxLen);
  if (textLen == textMaxLen) {
    textLen = keepWholeCharacters(text, textMaxLen - 1);
    text[textLen] = '\0';
  }
  return textLen;
}

int RegEx::MatchForReplace(char* text, size_t textMaxLen) {
  assert(textMaxLen > 0);
  return MatchAll(text, cutToBuffer(text, textMaxLen));
}

int RegEx::writeReplaced(char* text, size_t textMaxLen, const char* replace, int flags,
                         size_t textLen, bool onePass) {
  if (mMatchesSubs.empty()) {
    if (flags & REGEX_FORMAT_NOCOPY) {
      text[0] = '\0';
    }
    return 0;
  }
  if (onePass) {
    const int total = replaceInOnePass(text, textMaxLen, replace, flags, textLen);
    if (total >= 0) {
      return total;
    }
    // Something must be cut, or matches overlap: the text goes back to what it was, and
    // the splice path makes the result.
    memcpy(text, subject, textLen + 1);
  }
  if (flags & REGEX_FORMAT_CUT_AT_END) {
    return replaceWholeThenCut(text, textMaxLen, replace, flags, textLen);
  }
  return replaceBySplicing(text, textMaxLen, replace, flags, textLen);
}

// The fast path. Splicing each replacement into the text moves the text's tail once per
// match, which costs matches x text length. While every intermediate text fits its
// buffer, the splice path's result is simply the subject with each match replaced, so
// this builds it in one pass straight into the caller's buffer: the gaps come from the
// subject copy and each replacement is built in place. Returns -1, with the text
// half-written, as soon as a replacement would have to be cut (or exactly fills the
// room left, which cannot be told apart from a cut), or when a match overlaps the one
// before it (\K); the splice path then decides.
//
// With REGEX_FORMAT_CUT_AT_END the text is that same result cut at the end of the
// buffer: what fits is built, the rest only counted, and only overlapping matches are
// left to the splice path.
int RegEx::replaceInOnePass(char* text, size_t textMaxLen, const char* replace, int flags,
                            size_t subjectLen) {
  const bool noCopy = (flags & REGEX_FORMAT_NOCOPY) != 0;
  const bool firstOnly = (flags & REGEX_FORMAT_FIRSTONLY) != 0;
  const bool cutAtEnd = (flags & REGEX_FORMAT_CUT_AT_END) != 0;
  const size_t limit = textMaxLen - 1;  // characters the text may hold
  size_t outLen = 0;
  size_t copied = 0;  // the subject is in the output up to here
  size_t total = 0;
  size_t baseIndex = 0;
  bool cut = false;  // cut at the end: the text is full and the rest is only counted
  const size_t matches = mMatchesSubs.length();
  for (size_t k = 0; k < matches; k++) {
    const size_t count = mMatchesSubs[k];
    const size_t start = static_cast<size_t>(mSubStrings[baseIndex].start);
    const size_t end = static_cast<size_t>(mSubStrings[baseIndex].end);
    size_t room = limit - outLen;
    if (!noCopy) {
      if (start < copied) {
        return -1;
      }
      size_t gap = start - copied;
      const size_t tail = subjectLen - end;
      if (cutAtEnd) {
        if (gap > room) {
          gap = room;
          cut = true;
        }
      } else if (outLen + gap + tail > limit) {
        // The rest of the subject must still fit after this replacement.
        return -1;
      }
      copyBytes(text + outLen, subject + copied, gap);
      outLen += gap;
      copied = end;
      room = cutAtEnd ? limit - outLen : limit - outLen - tail;
    }
    size_t browsed = 0;
    bool empty = false;
    if (!cut) {
      cut = buildReplacement(text + outLen, room, &browsed, replace, baseIndex, count, subjectLen);
      if (!cutAtEnd && browsed >= room) {
        return -1;
      }
      outLen += browsed;
      empty = browsed == 0 && !cut;
    } else if (!noCopy && start == subjectLen) {
      // Past the cut only the count goes on, and only for an empty match at the end
      // does it depend on the replacement: whether it is empty.
      char probe[2];
      buildReplacement(probe, 1, &browsed, replace, baseIndex, count, subjectLen);
      empty = browsed == 0;
    }
    // What a splice counts: every match, except an empty match with an empty replacement
    // at the end of the text.
    if (noCopy || !empty || end > start || start < subjectLen) {
      total++;
    }
    if (firstOnly && total > 0) {
      break;
    }
    baseIndex += count;
  }
  if (!noCopy) {
    size_t tail = subjectLen - copied;
    if (tail > limit - outLen) {  // only when cutting at the end
      tail = limit - outLen;
      cut = true;
    }
    memcpy(text + outLen, subject + copied, tail);
    outLen += tail;
  }
  if (cut) {
    outLen = keepWholeCharacters(text, outLen);
  }
  text[outLen] = '\0';
  return static_cast<int>(total);
}

// The splice path: each replacement is spliced into the text where its match stands
// now, and the cut rules of the splice make the result when the text outgrows its
// buffer. It gives what in-place search-and-replace gives, match by match: the
// replacement goes in at the first occurrence of the match's text, case folded, at or
// after the point where the match stands if every earlier replacement kept its full
// length; growing text that does not fit drops the bytes right after the replacement,
// and a replacement that reaches the end of the buffer is cut there, never inside a
// UTF-8 sequence. An empty match's replacement is inserted at that point and the text is
// cut at its end.
//
// Each step is done where it costs the least and gives the same bytes. While every
// splice lands where its match is and nothing is cut, the text is the output so far
// followed by the rest of the subject, which stays in the subject copy: nothing moves.
// From the first step that does not (a cut, or a match before the end of the last one)
// the text is written out once and each splice works on it in place, its length kept
// rather than measured; the search goes through an index of the text (CaselessFinder)
// instead of reading it to its end. Once the text fills its buffer, a growing
// replacement overwrites the bytes it drops, so the rest of the text stays where it is.
int RegEx::replaceBySplicing(char* text, size_t textMaxLen, const char* replace, int flags,
                             size_t subjectLen) {
  const bool firstOnly = (flags & REGEX_FORMAT_FIRSTONLY) != 0;
  const size_t limit = textMaxLen - 1;  // characters the text may hold
  const size_t matches = mMatchesSubs.length();
  size_t total = 0;
  size_t baseIndex = 0;

  if (flags & REGEX_FORMAT_NOCOPY) {
    // The replacements alone, one after the other, each cut to the room left.
    size_t length = 0;
    for (size_t k = 0; k < matches; k++) {
      const size_t count = mMatchesSubs[k];
      size_t built = 0;
      buildReplacement(text + length, limit - length, &built, replace, baseIndex, count,
                       subjectLen);
      length += built;
      total++;
      if (firstOnly) break;
      baseIndex += count;
    }
    text[length] = '\0';
    return static_cast<int>(total);
  }

  // The work buffer is taken before the text is touched, so a failure leaves it as it was.
  char* piece = new char[textMaxLen + 1];
  if (!piece) {
    ClearMatch();
    mErrorOffset = PCRE_ERROR_NOMEMORY;
    return -1;
  }
  // The first `length` bytes of the match's replacement, at `at` of the text.
  auto writeReplacement = [&](size_t at, size_t length, size_t count) {
    size_t built = 0;
    buildReplacement(piece, length, &built, replace, baseIndex, count, subjectLen);
    assert(built == length);
    memcpy(text + at, piece, length);
  };

  // While aligned: the text is text[0, outLen) followed by subject[copied, subjectLen).
  size_t outLen = 0;
  size_t copied = 0;
  size_t k = 0;
  bool finished = false;
  for (; k < matches; k++) {
    const size_t count = mMatchesSubs[k];
    const RegExSub& whole = mSubStrings[baseIndex];
    if (whole.start < static_cast<int>(copied) || whole.end < whole.start) break;
    const size_t start = static_cast<size_t>(whole.start);
    const size_t end = static_cast<size_t>(whole.end);
    const size_t searchLen = end - start;
    const size_t length = outLen + (subjectLen - copied);
    size_t browsed = 0;
    buildReplacement(nullptr, textMaxLen, &browsed, replace, baseIndex, count, subjectLen);
    // Where the splice lands; the match's text stands there.
    const size_t point = outLen + (start - copied);
    bool counted = true;
    if (browsed > searchLen && browsed - searchLen > limit - length) {
      break;  // a cut: from here the text is spliced in place
    }
    if (searchLen == 0 && browsed == 0 && start == subjectLen) {
      // An empty match with an empty replacement at the end of the text replaces
      // nothing, except in a full buffer (room for the terminator only).
      counted = point == limit;
    }
    copyBytes(text + outLen, subject + copied, start - copied);
    outLen += start - copied;
    writeReplacement(outLen, browsed, count);
    outLen += browsed;
    copied = end;
    if (counted) total++;
    if (firstOnly && total > 0) {
      finished = true;
      break;
    }
    baseIndex += count;
  }
  memcpy(text + outLen, subject + copied, subjectLen - copied);
  size_t length = outLen + (subjectLen - copied);
  text[length] = '\0';
  if (finished || k == matches) {
    delete[] piece;
    return static_cast<int>(total);
  }

  // In place. diffLength: the net length change of the earlier matches, assuming each
  // kept its full length.
  int64_t diffLength = static_cast<int64_t>(outLen) - static_cast<int64_t>(copied);
  CaselessFinder finder;
  // When every match starts at or after the end of the one before, the splice points
  // only go forward, and the finder may forget what lies behind the current one.
  bool forward = true;
  for (size_t j = k, flat = baseIndex; j + 1 < matches && forward; j++) {
    const RegExSub& one = mSubStrings[flat];
    flat += mMatchesSubs[j];
    forward = one.end >= one.start && mSubStrings[flat].start >= one.end;
  }
  for (; k < matches; k++) {
    const size_t count = mMatchesSubs[k];
    const RegExSub& whole = mSubStrings[baseIndex];
    const size_t searchLen =
        whole.end > whole.start ? static_cast<size_t>(whole.end - whole.start) : 0;
    const char* search = subject + whole.start;
    size_t browsed = 0;
    buildReplacement(nullptr, textMaxLen, &browsed, replace, baseIndex, count, subjectLen);
    const int64_t splice = diffLength + whole.start;

    if (searchLen == 0 && browsed > 0) {
      // An empty match: the replacement goes in at the splice point (or the nearest end
      // of the text), and the text is cut at its end.
      const size_t pos = splice < 0                              ? 0
                         : splice < static_cast<int64_t>(length) ? static_cast<size_t>(splice)
                                                                 : length;
      const size_t pieceKeep = browsed < limit - pos ? browsed : limit - pos;
      const size_t tail = length - pos;
      const size_t tailKeep = tail < limit - pos - pieceKeep ? tail : limit - pos - pieceKeep;
      if (tailKeep > 0 && pieceKeep > 0) {
        memmove(text + pos + pieceKeep, text + pos, tailKeep);
        finder.moved();
      }
      writeReplacement(pos, pieceKeep, count);
      length = pos + pieceKeep + tailKeep;
      text[length] = '\0';
      finder.rewritten(text, length, pos, pieceKeep);
      total++;
    } else if (splice >= 0 && splice <= static_cast<int64_t>(length)) {
      // A splice point past the text's end (after earlier cuts) replaces nothing.
      const size_t point = static_cast<size_t>(splice);
      const size_t after = length - point;  // the text from the splice point on
      bool replaced = false;
      if (after < searchLen) {
        // The match's text is longer than what is left.
      } else if (point == limit) {
        // Room for the terminator only: an empty text in place of an empty one.
        replaced = searchLen == 0 && browsed == 0;
      } else if (after > 0) {
        if (forward) finder.setFloor(point);
        const size_t at =
            searchLen == 0 ? point : finder.find(text, length, point, search, searchLen);
        if (at != CaselessFinder::kNotFound) {
          replaced = true;
          const size_t tailFrom = at + searchLen;
          const size_t tailLen = length - tailFrom;
          size_t written = browsed;
          bool moved = false;
          if (browsed <= searchLen) {
            writeReplacement(at, browsed, count);
            if (browsed < searchLen) {
              moved = tailLen > 0;
              memmove(text + at + browsed, text + tailFrom, tailLen);
              length -= searchLen - browsed;
            }
          } else if (limit - length >= browsed - searchLen) {
            moved = tailLen > 0;
            memmove(text + at + browsed, text + tailFrom, tailLen);
            writeReplacement(at, browsed, count);
            length += browsed - searchLen;
          } else if (at + browsed < limit) {
            // The end of the text is kept: the tail bytes dropped are those right after
            // the match. In a full buffer the kept ones do not move.
            const size_t keep = limit - at - browsed;
            if (length < limit) {
              moved = true;
              memmove(text + at + browsed, text + tailFrom + (tailLen - keep), keep);
            }
            writeReplacement(at, browsed, count);
            length = limit;
          } else {
            // The replacement reaches the end of the buffer and is cut there, not inside
            // a UTF-8 sequence; the walk back stops at the splice point.
            written = limit - at;
            writeReplacement(at, written, count);
            length = limit;
            if (static_cast<unsigned char>(text[length - 1]) & 0x80) {
              length -= UTIL_CheckValidChar(text + length - 1, text + point);
            }
          }
          text[length] = '\0';
          if (moved) {
            finder.moved();
          } else {
            finder.rewritten(text, length, at, written);
          }
        }
      }
      if (replaced) total++;
    }
    if (firstOnly && total > 0) break;
    baseIndex += count;
    diffLength += static_cast<int64_t>(browsed) - static_cast<int64_t>(searchLen);
  }
  delete[] piece;
  return static_cast<int>(total);
}

// A cut-at-end replace whose matches overlap (\K): the splice path finds each match in
// the text as the earlier splices left it, so it must see the whole text. It runs in a
// buffer that holds the uncut result, sized by counting every replacement (no text a
// splice makes is longer than the subject and all of them), and the result is then cut.
int RegEx::replaceWholeThenCut(char* text, size_t textMaxLen, const char* replace, int flags,
                               size_t subjectLen) {
  // One byte more than the longest text, so that the buffer is never full: a full
  // buffer would count an empty match with an empty replacement at the end.
  uint64_t size = static_cast<uint64_t>(subjectLen) + 2;
  size_t baseIndex = 0;
  for (size_t k = 0; k < mMatchesSubs.length() && size <= REGEX_MAX_WHOLE_TEXT; k++) {
    size_t length = 0;
    buildReplacement(nullptr, REGEX_MAX_WHOLE_TEXT, &length, replace, baseIndex, mMatchesSubs[k],
                     subjectLen);
    size += length;
    baseIndex += mMatchesSubs[k];
  }
  char* whole = size <= REGEX_MAX_WHOLE_TEXT ? new char[static_cast<size_t>(size)] : nullptr;
  if (!whole) {
    ClearMatch();
    mErrorOffset = PCRE_ERROR_NOMEMORY;
    return -1;
  }
  memcpy(whole, subject, subjectLen + 1);
  const int total = replaceBySplicing(whole, static_cast<size_t>(size), replace,
                                      flags & ~REGEX_FORMAT_CUT_AT_END, subjectLen);
  if (total >= 0) {
    size_t length = strlen(whole);
    if (length >= textMaxLen) {
      length = keepWholeCharacters(whole, textMaxLen - 1);
    }
    memcpy(text, whole, length);
    text[length] = '\0';
  }
  delete[] whole;
  return total;
}

size_t RegEx::keepWholeCharacters(const char* text, size_t length) const {
  return mUtf8 ? UTIL_WholeCharsLength(text, length) : length;
}
