// A replacement template, read once for every match of a replace. "$" and "\" (E
// below) open a reference:
//   EE -> E (the first of the two)     E& -> whole match      E` -> text before it
//   E' -> text after it                E+ -> last pair of the match
//   E_ -> whole subject                En, Enn, E{n}, E{nn} -> group n
//   E{name} -> named group             E at the end -> E     Ex -> x for any other x
// Where several groups share a name, E{name} is the lowest-numbered of them that took
// part in the match, and nothing when none did. A number at or beyond the pattern's
// group count comes out literally; a group beyond the pairs of a match gives nothing; a
// name the pattern lacks gives E and "{" and the rest is read again as template text.
#ifndef REGEX_REPLACE_TEMPLATE_H
#define REGEX_REPLACE_TEMPLATE_H

#include <stddef.h>

#include "Vector.h"

class RegEx;

class ReplaceTemplate {
 public:
  // One piece: a run of the template's text (`value` its offset, `length` its size),
  // group `value` of the match, its last pair, the text before or after it, the whole
  // subject, or the group of the name at offset `value` of the template (`length`
  // bytes) that took part in the match.
  struct Piece {
    enum Kind : unsigned char { Text, Group, Last, Before, After, Subject, Name };
    Kind kind;
    size_t value;
    size_t length;
  };

  // A group name holds at most this many characters; a longer one names no group.
  static const size_t kMaxGroupName = 32;

  // Reads `length` bytes of `text` (which must outlive the pieces' use) for matches of
  // `pattern`. What a reference stands for that does not depend on the match is decided
  // here: a number at or beyond the pattern's group count and a name the pattern lacks
  // are text. False when there is no memory for the pieces.
  bool parse(const char* text, size_t length, const RegEx& pattern);

  // The pieces point into the text they were read from (Text and Name pieces hold
  // offsets), which the pattern object does not keep: every handle holds the pieces'
  // storage, so it holds nothing else of the template.
  const Piece* begin() const { return mPieces.begin(); }
  const Piece* end() const { return mPieces.end(); }
  // Empties the pieces, keeping storage for up to `keep` of them.
  void release(size_t keep) { mPieces.release(keep); }

 private:
  struct Reading;
  bool add(Piece::Kind kind, size_t value, size_t length);
  // Group n, or the reference's own text when the pattern has no such group.
  bool addGroup(const Reading& r, int n, size_t refAt, size_t refLength);
  // The brace form at offset i (E then "{"): stores what it gives and moves *i past
  // what it read. False when there is no memory.
  bool parseBrace(const Reading& r, size_t* i);

  Vector<Piece> mPieces;
};

// The group a name of a template (`length` bytes at `name`, at most kMaxGroupName)
// stands for in the match whose pairs are the `count` from flat index `baseIndex`, as
// RegEx::GroupForName gives it.
int groupForTemplateName(const RegEx& pattern, const char* name, size_t length, size_t baseIndex,
                         size_t count);

#endif
