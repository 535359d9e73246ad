#include "match_budget.h"

#include <stdint.h>

namespace {
struct Units {
  unsigned long perCall;  // L: the first call's limit at one position
  unsigned long total;    // P: what the calls trying several positions share
};
const Units kInterpreter = {REGEX_BUDGET_INTERPRETER_PER_CALL, REGEX_BUDGET_INTERPRETER_TOTAL};
const Units kJit = {REGEX_BUDGET_JIT_PER_CALL, REGEX_BUDGET_JIT_TOTAL};

bool isLineBreak(unsigned char c) {
  // Every byte that ends a line under some newline convention, or begins one that does
  // (U+2028 and U+2029 in UTF-8): counting too many only lowers the limits.
  return c == '\n' || c == '\r' || c == 0x0B || c == 0x0C || c == 0x85 || c == 0xE2;
}

unsigned char otherAsciiCase(unsigned char c) {
  if (c >= 'a' && c <= 'z') return static_cast<unsigned char>(c - 'a' + 'A');
  if (c >= 'A' && c <= 'Z') return static_cast<unsigned char>(c - 'A' + 'a');
  return c;
}
}  // namespace

MatchStarts MatchStarts::of(const pcre* re) {
  MatchStarts starts;
  unsigned long options = 0;
  int flags = 0;
  int backReferences = 0;
  starts.backReferences =
      pcre_fullinfo(re, nullptr, PCRE_INFO_BACKREFMAX, &backReferences) != 0 || backReferences > 0;
  if (pcre_fullinfo(re, nullptr, PCRE_INFO_OPTIONS, &options) == 0 && (options & PCRE_ANCHORED)) {
    starts.kind = Anchored;
    return starts;
  }
  if (pcre_fullinfo(re, nullptr, PCRE_INFO_FIRSTCHARACTERFLAGS, &flags) != 0) {
    return starts;
  }
  if (flags == 2) {
    starts.kind = LineStart;
  } else if (flags == 1) {
    uint32_t first = 0;
    // A byte above 127 may be the first of a character that has other cases with other
    // first bytes: such patterns are counted as starting anywhere.
    if (pcre_fullinfo(re, nullptr, PCRE_INFO_FIRSTCHARACTER, &first) == 0 && first < 128) {
      starts.kind = FirstByte;
      starts.byte = static_cast<unsigned char>(first);
      // The other case counts too: the pattern may match the first letter caselessly.
      starts.otherCase = otherAsciiCase(starts.byte);
    }
  }
  return starts;
}

MatchBudget::MatchBudget(const MatchStarts& starts, const char* subject, int length, bool jit)
    : starts_(starts), subject_(reinterpret_cast<const unsigned char*>(subject)), length_(length),
      calls_{jit ? kJit.perCall : kInterpreter.perCall, jit ? kJit.total : kInterpreter.total, 0},
      retries_{kInterpreter.perCall, REGEX_BUDGET_RETRY_TOTAL, 0}, lastLimit_(0), cursor_(0),
      cursorCount_(0), toEndCount_(-1) {
  if (starts.backReferences && length > REGEX_BUDGET_BACKREFERENCE_LENGTH) {
    const unsigned long n = static_cast<unsigned long>(length);
    Pool* const pools[] = {&calls_, &retries_};
    for (Pool* pool : pools) {
      pool->perCall = pool->perCall / n * REGEX_BUDGET_BACKREFERENCE_LENGTH;
      pool->left = pool->left / n * REGEX_BUDGET_BACKREFERENCE_LENGTH;
    }
  }
}

bool MatchBudget::marked(unsigned char c) const {
  return starts_.kind == MatchStarts::LineStart ? isLineBreak(c)
                                                : (c == starts_.byte || c == starts_.otherCase);
}

unsigned long MatchBudget::markedBefore(int to) {
  if (to < cursor_) {
    cursor_ = 0;
    cursorCount_ = 0;
  }
  for (; cursor_ < to; cursor_++) {
    if (marked(subject_[cursor_])) cursorCount_++;
  }
  return cursorCount_;
}

unsigned long MatchBudget::markedToEnd() {
  if (toEndCount_ < 0) {
    // A first byte may be the NUL after the subject; a line starts after a break before
    // the end.
    const int end = starts_.kind == MatchStarts::LineStart ? length_ : length_ + 1;
    unsigned long count = 0;
    for (int i = 0; i < end; i++) {
      if (marked(subject_[i])) count++;
    }
    toEndCount_ = static_cast<long>(count);
  }
  return static_cast<unsigned long>(toEndCount_);
}

unsigned long MatchBudget::startsIn(int from, int to) {
  if (to <= from) {
    return 0;
  }
  switch (starts_.kind) {
    case MatchStarts::Anchored:
      return 1;
    case MatchStarts::FirstByte: {
      const unsigned long before = markedBefore(from);
      return markedBefore(to) - before;
    }
    case MatchStarts::LineStart: {
      // The start offset, and each position after a line break.
      const unsigned long before = markedBefore(from);
      return 1 + markedBefore(to - 1) - before;
    }
    case MatchStarts::Anywhere:
    default:
      return static_cast<unsigned long>(to - from);
  }
}

unsigned long MatchBudget::startsFrom(int from) {
  switch (starts_.kind) {
    case MatchStarts::FirstByte:
      return markedToEnd() - markedBefore(from);
    case MatchStarts::LineStart:
      return 1 + markedToEnd() - markedBefore(from);
    default:
      return startsIn(from, length_ + 1);
  }
}

unsigned long MatchBudget::singlePosition(Pool* pool, int start) {
  const unsigned long positions = static_cast<unsigned long>(length_ - start) + 1;
  // L / k^2 adds up to at most 1.65 L over all the calls, which leaves most of P to be
  // shared alike among the positions.
  unsigned long limit = 0;
  if (pool->calls == 1) {
    limit = pool->perCall;
  } else if (pool->calls < 65536) {
    limit = pool->perCall / (pool->calls * pool->calls);
  }
  // The share of what is left, R / c, where it is the larger: the products stand for
  // the quotients, a division costing many of them.
  if (pool->left >= static_cast<uint64_t>(limit + 1) * positions) limit = pool->left / positions;
  if (limit > pool->left) limit = pool->left;
  pool->left -= limit;
  return limit;
}

unsigned long MatchBudget::limitAmongFewer(int start, unsigned long limit) {
  // Counting the positions costs a pass over the subject; it is skipped where the share
  // of what is left could not be the lower limit anyway.
  return limit < share(1) ? share(startsFrom(start)) : limit;
}

void MatchBudget::matchedAmongFewer(int start, int end) {
  unsigned long positions = startsIn(start, end);
  if (positions == 0) positions = 1;
  const uint64_t used = static_cast<uint64_t>(positions) * lastLimit_;
  calls_.left = used >= calls_.left ? 0 : calls_.left - static_cast<unsigned long>(used);
  lastLimit_ = 0;
}
