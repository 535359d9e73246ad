// A read-only view of the results of a pattern object's last global match, for the
// replacer: the subject copy, the flat list of pairs and the pair count of each match
// (the layout CRegEx.h describes), and what a replacement needs of the pattern: its
// group names and whether it runs in UTF-8 mode. Valid until the object's next match
// or clear.
#ifndef REGEX_MATCH_VIEW_H
#define REGEX_MATCH_VIEW_H

#include <stddef.h>
#include <stdint.h>

#include "CRegEx.h"

struct MatchView {
  const RegEx* pattern;  // for the group of a name, RegEx::GroupForName
  const char* subject;
  size_t subjectLength;
  const RegEx::RegExSub* pairs;
  size_t pairCount;
  const uint32_t* counts;  // the pairs of each match, in subject order
  size_t matches;
  bool utf8;

  // The whole-match pair of the match whose pairs start at flat index `baseIndex`.
  const RegEx::RegExSub& whole(size_t baseIndex) const { return pairs[baseIndex]; }
};

#endif
