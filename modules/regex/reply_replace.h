// The last step of regex_replace_fn: the matched text with the matches the plugin
// replied to replaced by its replies. The replacer (replacer.h) takes a view of the
// replied matches alone, each with its reply as the text given for it, so that the
// result is built, cut and counted exactly as a template's would be, and the matches
// without a reply keep their text.
#ifndef REGEX_REPLY_REPLACE_H
#define REGEX_REPLY_REPLACE_H

#include <stddef.h>
#include <stdint.h>

#include "CRegEx.h"
#include "Vector.h"
#include "replacer.h"

// A reply of the plugin's: for match `match` of the pattern's results, the `length`
// bytes at `offset` of the replies' text.
struct MatchReply {
  uint32_t match;
  uint32_t offset;
  uint32_t length;
};

// The lists the view of the replied matches is built in, kept by the caller from one
// call to the next so that a call on a chat line allocates nothing.
struct ReplyScratch {
  Vector<RegEx::RegExSub> pairs;
  Vector<uint32_t> counts;
  Vector<ReplacementText> texts;
  void release(size_t keepItems) {
    pairs.release(keepItems);
    counts.release(keepItems);
    texts.release(keepItems);
  }
};

// After `pattern` matched a text of textLen characters globally (fitText, MatchAll),
// writes into `out` (outMaxLen >= 1 bytes) that text with each of the `count` replies,
// in match order, in place of its match, under the flags of a replace. The replacements
// made, or -1 when memory ran out (the results then cleared, PCRE_ERROR_NOMEMORY in the
// pattern's mErrorOffset, `out` not a result).
int replaceWithReplies(RegEx& pattern, char* out, size_t outMaxLen, size_t textLen,
                       const char* replyText, const MatchReply* replies, size_t count, int flags,
                       ReplyScratch* scratch);

#endif
