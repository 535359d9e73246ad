// A replace whose replacements come from the plugin, one per match it replied to: the
// replies are given to the replace paths as the text of group 1 of matches of their own,
// so that the result is built, cut and counted exactly as a template's would be.
#include <assert.h>
#include <string.h>

#include "CRegEx.h"

int RegEx::ReplaceWithReplies(char* out, size_t outMaxLen, const char* source, const Reply* replies,
                              size_t count, int flags, ReplyScratch* scratch) {
  assert(subject && outMaxLen > 0 && count > 0);
  const size_t subjectLen = strlen(subject);
  assert(memcmp(source, subject, subjectLen + 1) == 0);
  // The replied matches alone, each as two pairs: the match, and its reply in `source`.
  Vector<RegExSub>& pairs = scratch->pairs;
  Vector<uint32_t>& counts = scratch->counts;
  pairs.clear();
  counts.clear();
  RegExSub* pair = pairs.extend(2 * count);
  uint32_t* two = counts.extend(count);
  if (!pair || !two) {
    ClearMatch();
    mErrorOffset = PCRE_ERROR_NOMEMORY;
    return -1;
  }
  size_t match = 0;
  size_t flat = 0;  // the first pair of match `match`
  for (size_t i = 0; i < count; i++) {
    const Reply& reply = replies[i];
    assert(reply.match >= match && reply.match < mMatchesSubs.length());
    for (; match < reply.match; match++) flat += mMatchesSubs[match];
    pair[2 * i] = mSubStrings[flat];
    pair[2 * i + 1].start = static_cast<int>(reply.offset);
    pair[2 * i + 1].end = static_cast<int>(reply.offset + reply.length);
    two[i] = 2;
  }
  mTemplate.clear();
  if (!mTemplate.append(TemplatePiece{TemplatePiece::Group, 1, 0})) {
    ClearMatch();
    mErrorOffset = PCRE_ERROR_NOMEMORY;
    return -1;
  }
  // The paths read the subject copy and the results; for this call they read `source`,
  // which they only read, and the replied matches. The real results come back after.
  char* const copy = subject;
  subject = const_cast<char*>(source);
  mSubStrings.swap(pairs);
  mMatchesSubs.swap(counts);
  memcpy(out, source, subjectLen + 1);
  const int total = writeReplaced(out, outMaxLen, "", flags, subjectLen, true);
  mSubStrings.swap(pairs);
  mMatchesSubs.swap(counts);
  subject = copy;
  return total;
}
