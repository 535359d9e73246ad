// Reading a replacement template into pieces: a table of the references of one
// character after the opening one, and the brace form, E{n} or E{name}, apart.
#include "replace_template.h"

#include <assert.h>
#include <string.h>

#include "CRegEx.h"
#include "ascii.h"
#include "utils.h"

namespace {
// What E followed by one of these characters gives. E followed by E is E itself.
struct ShortReference {
  char after;
  ReplaceTemplate::Piece::Kind kind;
};
const ShortReference kShortReferences[] = {
    {'$', ReplaceTemplate::Piece::Text},    {'\\', ReplaceTemplate::Piece::Text},
    {'&', ReplaceTemplate::Piece::Group},   {'`', ReplaceTemplate::Piece::Before},
    {'\'', ReplaceTemplate::Piece::After},  {'+', ReplaceTemplate::Piece::Last},
    {'_', ReplaceTemplate::Piece::Subject},
};

const ShortReference* shortReference(char after) {
  for (const ShortReference& reference : kShortReferences) {
    if (reference.after == after) return &reference;
  }
  return nullptr;
}
}  // namespace

int groupForTemplateName(const RegEx& pattern, const char* name, size_t length, size_t baseIndex,
                         size_t count) {
  assert(length <= ReplaceTemplate::kMaxGroupName);
  char terminated[ReplaceTemplate::kMaxGroupName + 1];
  strncopy(terminated, name, length + 1);
  return pattern.GroupForName(terminated, baseIndex, count);
}

bool ReplaceTemplate::add(Piece::Kind kind, size_t value, size_t length) {
  // A run of text goes on where the last one ended.
  if (kind == Piece::Text && !mPieces.empty()) {
    Piece& last = mPieces.back();
    if (last.kind == Piece::Text && last.value + last.length == value) {
      last.length += length;
      return true;
    }
  }
  return mPieces.append(Piece{kind, value, length});
}

// What one parse reads: the template's text and the pattern it is read for.
struct ReplaceTemplate::Reading {
  const char* text;
  size_t length;
  const RegEx& pattern;
  char at(size_t k) const { return k < length ? text[k] : '\0'; }
};

bool ReplaceTemplate::addGroup(const Reading& r, int n, size_t refAt, size_t refLength) {
  return n > r.pattern.CaptureCount() ? add(Piece::Text, refAt, refLength)
                                      : add(Piece::Group, static_cast<size_t>(n), 0);
}

bool ReplaceTemplate::parse(const char* text, size_t length, const RegEx& pattern) {
  mPieces.clear();
  const Reading r{text, length, pattern};
  size_t i = 0;
  while (i < length) {
    const char c = text[i];
    if (c != '$' && c != '\\') {
      if (!add(Piece::Text, i, 1)) return false;
      i++;
      continue;
    }
    const char next = r.at(i + 1);
    bool stored = true;
    if (next == '\0') {
      // E at the end of the template is E.
      stored = add(Piece::Text, i, 1);
      i++;
    } else if (next == '{') {
      stored = parseBrace(r, &i);
    } else if (const ShortReference* reference = shortReference(next)) {
      stored = reference->kind == Piece::Text ? add(Piece::Text, i, 1) : add(reference->kind, 0, 0);
      i += 2;
    } else if (isDigit(next)) {
      int n = next - '0';
      size_t used = 2;
      if (isDigit(r.at(i + 2))) {
        n = n * 10 + (r.at(i + 2) - '0');
        used = 3;
      }
      stored = addGroup(r, n, i, used);
      i += used;
    } else {
      // Ex gives x.
      stored = add(Piece::Text, i + 1, 1);
      i += 2;
    }
    if (!stored) return false;
  }
  return true;
}

bool ReplaceTemplate::parseBrace(const Reading& r, size_t* pos) {
  const size_t i = *pos;
  const char first = r.at(i + 2);
  if (isDigit(first)) {
    int n = first - '0';
    size_t j = i + 3;
    if (isDigit(r.at(j))) {
      n = n * 10 + (r.at(j) - '0');
      j++;
    }
    if (r.at(j) == '}') {
      *pos = j + 1;
      return addGroup(r, n, i, j + 1 - i);
    }
    // E, "{" and the digits; what follows is read as usual.
    *pos = j;
    return add(Piece::Text, i, j - i);
  }
  const char* nameStart = r.text + i + 2;
  const char* close = first == '\0'
                          ? nullptr
                          : static_cast<const char*>(memchr(nameStart, '}', r.length - (i + 2)));
  const size_t nameLength = close ? static_cast<size_t>(close - nameStart) : 0;
  // No closing brace, a name too long or a name the pattern lacks: E and "{", and what
  // follows is read again as template text.
  if (!close || nameLength > kMaxGroupName ||
      groupForTemplateName(r.pattern, nameStart, nameLength, 0, 0) < 0) {
    *pos = i + 2;
    return add(Piece::Text, i, 2);
  }
  *pos = static_cast<size_t>(close - r.text) + 1;
  return add(Piece::Name, i + 2, nameLength);
}
