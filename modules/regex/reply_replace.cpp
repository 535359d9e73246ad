#include "reply_replace.h"

#include <assert.h>
#include <string.h>

int replaceWithReplies(RegEx& pattern, char* out, size_t outMaxLen, size_t textLen,
                       const char* replyText, const MatchReply* replies, size_t count, int flags,
                       ReplyScratch* scratch) {
  const MatchView all = pattern.Results(textLen);
  assert(outMaxLen > 0 && count > 0 && textLen < outMaxLen);
  // The results go with the failure, as they do when a match fails.
  auto noMemory = [&pattern] {
    pattern.ClearMatch();
    pattern.mErrorOffset = PCRE_ERROR_NOMEMORY;
    return -1;
  };
  scratch->pairs.clear();
  scratch->counts.clear();
  scratch->texts.clear();
  RegEx::RegExSub* pairs = scratch->pairs.extend(count);
  uint32_t* counts = scratch->counts.extend(count);
  ReplacementText* texts = scratch->texts.extend(count);
  if (!pairs || !counts || !texts) {
    return noMemory();
  }
  // Each replied match by its whole match alone: its replacement is the reply, so no
  // group of it is read.
  size_t match = 0;
  size_t flat = 0;  // the first pair of match `match`
  for (size_t i = 0; i < count; i++) {
    assert(replies[i].match >= match && replies[i].match < all.matches);
    for (; match < replies[i].match; match++) flat += all.counts[match];
    pairs[i] = all.whole(flat);
    counts[i] = 1;
    texts[i] = ReplacementText{replyText + replies[i].offset, replies[i].length};
  }
  MatchView replied = all;
  replied.pairs = pairs;
  replied.pairCount = count;
  replied.counts = counts;
  replied.matches = count;
  // The text as matched, which the host's buffer no longer holds once the callbacks ran.
  memcpy(out, all.subject, textLen + 1);
  const int total = Replacer(replied, GivenReplacements(texts))
                        .replace(out, outMaxLen, flags, ReplacePaths::OnePassFirst);
  return total < 0 ? noMemory() : total;
}
