// The replacement engine's paths (replacer.h).
#include "replacer.h"

#include <assert.h>
#include <stdint.h>
#include <string.h>

#include "caseless_finder.h"

void TemplateReplacement::writeOne(const ReplacementSource* self, BoundedWriter& out,
                                   const MatchView& view, size_t, size_t baseIndex, size_t count) {
  const TemplateReplacement& source = *static_cast<const TemplateReplacement*>(self);
  const ReplaceTemplate& pieces = source.mPieces;
  assert(count >= 1 && baseIndex + count <= view.pairCount);
  const char* subject = view.subject;
  const size_t subjectLength = view.subjectLength;
  // A recorded pair's text, as GetSubstring copies it (an unset group gives nothing).
  auto pair = [&](size_t flat) {
    if (flat < view.pairCount) {
      const RegEx::RegExSub& p = view.pairs[flat];
      if (p.end > p.start) {
        return out.write(subject + p.start, static_cast<size_t>(p.end - p.start));
      }
    }
    return true;
  };
  for (const ReplaceTemplate::Piece& piece : pieces) {
    bool whole = true;
    // Groups and text first: most templates hold nothing else.
    if (piece.kind == ReplaceTemplate::Piece::Group) {
      // Nothing when this match recorded no pair for it.
      whole = piece.value < count ? pair(baseIndex + piece.value) : true;
    } else if (piece.kind == ReplaceTemplate::Piece::Text) {
      whole = out.write(source.mText + piece.value, piece.length);
    } else {
      const RegEx::RegExSub& match = view.whole(baseIndex);
      const size_t matchStart = match.start < 0 ? 0 : static_cast<size_t>(match.start);
      const size_t matchEnd = match.end < 0 ? 0 : static_cast<size_t>(match.end);
      switch (piece.kind) {
        case ReplaceTemplate::Piece::Last:
          whole = pair(baseIndex + count - 1);
          break;
        case ReplaceTemplate::Piece::Before:
          whole = out.write(subject, matchStart < subjectLength ? matchStart : subjectLength);
          break;
        case ReplaceTemplate::Piece::After:
          if (matchEnd < subjectLength) {
            whole = out.write(subject + matchEnd, subjectLength - matchEnd);
          }
          break;
        case ReplaceTemplate::Piece::Subject:
          whole = out.write(subject, subjectLength);
          break;
        case ReplaceTemplate::Piece::Name: {
          const int n = groupForTemplateName(*view.pattern, source.mText + piece.value,
                                             piece.length, baseIndex, count);
          if (n > 0) whole = pair(baseIndex + static_cast<size_t>(n));
          break;
        }
        default:
          break;
      }
    }
    if (!whole) break;
  }
}

int Replacer::replace(char* text, size_t textMaxLen, int flags, ReplacePaths paths) const {
  assert(textMaxLen >= 1);
  if (mView.matches == 0) {
    if (flags & REGEX_FORMAT_NOCOPY) {
      BoundedWriter(text, textMaxLen - 1).finish(false);
    }
    return 0;
  }
  if (paths == ReplacePaths::OnePassFirst) {
    const int total = onePass(text, textMaxLen, flags);
    if (total >= 0) {
      return total;
    }
    // Something must be cut, or matches overlap: the text goes back to what it was, and
    // the splice path makes the result.
    memcpy(text, mView.subject, mView.subjectLength + 1);
  }
  if (flags & REGEX_FORMAT_CUT_AT_END) {
    return wholeThenCut(text, textMaxLen, flags);
  }
  return splice(text, textMaxLen, flags);
}

// Splicing each replacement into the text moves the text's tail once per match, which
// costs matches x text length. While every intermediate text fits its buffer, the splice
// path's result is simply the subject with each match replaced, so this builds it in one
// pass straight into the caller's buffer: the gaps come from the subject copy and each
// replacement is built in place. With REGEX_FORMAT_CUT_AT_END the text is that same
// result cut at the end of the buffer: what fits is built, the rest only counted.
int Replacer::onePass(char* text, size_t textMaxLen, int flags) const {
  const bool noCopy = (flags & REGEX_FORMAT_NOCOPY) != 0;
  const bool firstOnly = (flags & REGEX_FORMAT_FIRSTONLY) != 0;
  const bool cutAtEnd = (flags & REGEX_FORMAT_CUT_AT_END) != 0;
  const char* subject = mView.subject;
  const size_t subjectLen = mView.subjectLength;
  const size_t limit = textMaxLen - 1;  // characters the text may hold
  BoundedWriter out(text, limit);
  size_t copied = 0;  // the subject is in the output up to here
  size_t total = 0;
  size_t baseIndex = 0;
  for (size_t k = 0; k < mView.matches; k++) {
    const size_t count = mView.counts[k];
    const size_t start = static_cast<size_t>(mView.whole(baseIndex).start);
    const size_t end = static_cast<size_t>(mView.whole(baseIndex).end);
    size_t tail = 0;  // the rest of the subject, which must still fit after this match
    if (!noCopy) {
      if (start < copied) {
        return kNotInOnePass;
      }
      const size_t gap = start - copied;
      tail = subjectLen - end;
      if (!cutAtEnd && out.length() + gap + tail > limit) {
        return kNotInOnePass;
      }
      out.write(subject + copied, gap);
      copied = end;
    }
    bool empty = false;
    if (!out.cut()) {
      const size_t before = out.length();
      write(out, k, baseIndex, count);
      if (!cutAtEnd && out.length() + tail >= limit) {
        return kNotInOnePass;
      }
      empty = out.length() == before && !out.cut();
    } else if (!noCopy && start == subjectLen) {
      // Past the cut only the count goes on, and only for an empty match at the end
      // does it depend on the replacement: whether it is empty.
      empty = measure(1, k, baseIndex, count) == 0;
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
    out.write(subject + copied, subjectLen - copied);  // cut only when cutting at the end
  }
  out.finish(mView.utf8);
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
int Replacer::splice(char* text, size_t textMaxLen, int flags) const {
  const bool firstOnly = (flags & REGEX_FORMAT_FIRSTONLY) != 0;
  const char* subject = mView.subject;
  const size_t subjectLen = mView.subjectLength;
  const size_t limit = textMaxLen - 1;  // characters the text may hold
  const size_t matches = mView.matches;
  size_t total = 0;
  size_t baseIndex = 0;

  if (flags & REGEX_FORMAT_NOCOPY) {
    // The replacements alone, one after the other, each cut to the room left.
    BoundedWriter out(text, limit);
    for (size_t k = 0; k < matches; k++) {
      const size_t count = mView.counts[k];
      write(out, k, baseIndex, count);
      total++;
      if (firstOnly) break;
      baseIndex += count;
    }
    out.finish(false);
    return static_cast<int>(total);
  }

  // The work buffer is taken before the text is touched, so a failure leaves it as it was.
  char* piece = new char[textMaxLen + 1];
  if (!piece) {
    return kNoMemory;
  }
  size_t k = 0;
  // The first `length` bytes of the match's replacement, at `at` of the text.
  auto writeReplacement = [&](size_t at, size_t length, size_t count) {
    BoundedWriter built(piece, length);
    write(built, k, baseIndex, count);
    assert(built.length() == length);
    memcpy(text + at, piece, length);
  };

  // While aligned: the text is what `out` wrote followed by subject[copied, subjectLen).
  BoundedWriter out(text, limit);
  size_t copied = 0;
  bool finished = false;
  for (; k < matches; k++) {
    const size_t count = mView.counts[k];
    const RegEx::RegExSub& whole = mView.whole(baseIndex);
    if (whole.start < static_cast<int>(copied) || whole.end < whole.start) break;
    const size_t start = static_cast<size_t>(whole.start);
    const size_t end = static_cast<size_t>(whole.end);
    const size_t searchLen = end - start;
    const size_t length = out.length() + (subjectLen - copied);
    // The bytes the match's replacement builds: its length.
    const size_t browsed = measure(textMaxLen, k, baseIndex, count);
    // Where the splice lands; the match's text stands there.
    const size_t point = out.length() + (start - copied);
    bool counted = true;
    if (browsed > searchLen && browsed - searchLen > limit - length) {
      break;  // a cut: from here the text is spliced in place
    }
    if (searchLen == 0 && browsed == 0 && start == subjectLen) {
      // An empty match with an empty replacement at the end of the text replaces
      // nothing, except in a full buffer (room for the terminator only).
      counted = point == limit;
    }
    out.write(subject + copied, start - copied);
    write(out, k, baseIndex, count);  // fits: the text with it fits
    copied = end;
    if (counted) total++;
    if (firstOnly && total > 0) {
      finished = true;
      break;
    }
    baseIndex += count;
  }
  const size_t outLen = out.length();
  out.write(subject + copied, subjectLen - copied);
  size_t length = out.finish(false);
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
    const RegEx::RegExSub& one = mView.whole(flat);
    flat += mView.counts[j];
    forward = one.end >= one.start && mView.whole(flat).start >= one.end;
  }
  for (; k < matches; k++) {
    const size_t count = mView.counts[k];
    const RegEx::RegExSub& whole = mView.whole(baseIndex);
    const size_t searchLen =
        whole.end > whole.start ? static_cast<size_t>(whole.end - whole.start) : 0;
    const char* search = subject + whole.start;
    // The bytes the match's replacement builds: its length.
    const size_t browsed = measure(textMaxLen, k, baseIndex, count);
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
int Replacer::wholeThenCut(char* text, size_t textMaxLen, int flags) const {
  // One byte more than the longest text, so that the buffer is never full: a full
  // buffer would count an empty match with an empty replacement at the end.
  uint64_t size = static_cast<uint64_t>(mView.subjectLength) + 2;
  size_t baseIndex = 0;
  for (size_t k = 0; k < mView.matches && size <= REGEX_MAX_WHOLE_TEXT; k++) {
    size += measure(REGEX_MAX_WHOLE_TEXT, k, baseIndex, mView.counts[k]);
    baseIndex += mView.counts[k];
  }
  char* whole = size <= REGEX_MAX_WHOLE_TEXT ? new char[static_cast<size_t>(size)] : nullptr;
  if (!whole) {
    return kNoMemory;
  }
  memcpy(whole, mView.subject, mView.subjectLength + 1);
  const int total = splice(whole, static_cast<size_t>(size), flags & ~REGEX_FORMAT_CUT_AT_END);
  if (total >= 0) {
    BoundedWriter out(text, textMaxLen - 1);
    out.write(whole, strlen(whole));
    out.finish(mView.utf8);
  }
  delete[] whole;
  return total;
}

size_t fitText(char* text, size_t textMaxLen, bool utf8) {
  BoundedWriter out(text, textMaxLen - 1);
  out.keep(strnlen(text, textMaxLen));
  return out.finish(utf8);
}

int replaceWithTemplate(RegEx& pattern, ReplaceTemplate& pieces, char* text, size_t textMaxLen,
                        const char* tmpl, size_t tmplLength, int flags, ReplacePaths paths) {
  if (textMaxLen == 0) {
    pattern.ClearMatch();
    return 0;
  }
  const size_t textLen = fitText(text, textMaxLen, pattern.IsUtf8());
  if (!pieces.parse(tmpl, tmplLength, pattern)) {
    pattern.ClearMatch();
    pattern.mErrorOffset = PCRE_ERROR_NOMEMORY;
    return -1;
  }
  if (pattern.MatchAll(text, textLen) == -1) {
    return -1;
  }
  return replaceMatches(pattern, text, textMaxLen, textLen, TemplateReplacement(pieces, tmpl),
                        flags, paths);
}

int replaceMatches(RegEx& pattern, char* text, size_t textMaxLen, size_t textLen,
                   const ReplacementSource& source, int flags, ReplacePaths paths) {
  const int total =
      Replacer(pattern.Results(textLen), source).replace(text, textMaxLen, flags, paths);
  if (total < 0) {
    // The results go with the failure, as they do when a match fails.
    pattern.ClearMatch();
    pattern.mErrorOffset = PCRE_ERROR_NOMEMORY;
    return -1;
  }
  return total;
}
