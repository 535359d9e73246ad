#include "match_budget.h"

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
    : starts_(starts),
      subject_(reinterpret_cast<const unsigned char*>(subject)),
      length_(length),
      calls_{jit ? kJit.perCall : kInterpreter.perCall, jit ? kJit.perCall : kInterpreter.perCall,
             jit ? kJit.total : kInterpreter.total, 0, 2},
      retries_{kInterpreter.perCall, kInterpreter.perCall, REGEX_BUDGET_RETRY_TOTAL, 0, 2},
      lastLimit_(0),
      cursor_(0),
      cursorCount_(0),
      total_(-1) {
  if (starts.backReferences && length > REGEX_BUDGET_BACKREFERENCE_LENGTH) {
    const unsigned long n = static_cast<unsigned long>(length);
    Pool* const pools[] = {&calls_, &retries_};
    for (Pool* pool : pools) {
      pool->perCall = pool->perCall / n * REGEX_BUDGET_BACKREFERENCE_LENGTH;
      pool->squared = pool->perCall;
      pool->left = pool->left / n * REGEX_BUDGET_BACKREFERENCE_LENGTH;
    }
  }
}

bool MatchBudget::marked(unsigned char c) const {
  return starts_.kind == MatchStarts::LineStart ? isLineBreak(c)
                                                : (c == starts_.byte || c == starts_.otherCase);
}

unsigned long MatchBudget::markedBefore(int to) {
  // Counts to the subject's end once, when first asked.
  if (to >= length_) {
    if (total_ < 0) {
      unsigned long n = 0;
      for (int i = 0; i < length_; i++) {
        if (marked(subject_[i])) n++;
      }
      total_ = static_cast<long>(n);
    }
    return static_cast<unsigned long>(total_);
  }
  // Otherwise the calls of one operation ask at rising offsets: the cursor moves on.
  if (to < cursor_) {
    cursor_ = 0;
    cursorCount_ = 0;
  }
  for (; cursor_ < to; cursor_++) {
    if (marked(subject_[cursor_])) cursorCount_++;
  }
  return cursorCount_;
}

unsigned long MatchBudget::startsIn(int from, int to) {
  if (to <= from) {
    return 0;
  }
  switch (starts_.kind) {
    case MatchStarts::Anchored:
      return 1;
    case MatchStarts::FirstByte: {
      const unsigned long before = markedBefore(from);  // first: the cursor moves on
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

unsigned long MatchBudget::singlePosition(Pool* pool, int start) {
  pool->count();
  const unsigned long positions = static_cast<unsigned long>(length_ - start) + 1;
  const unsigned long share = pool->left / positions;
  // About L / k^2 adds up to at most 2 L over all the calls, which leaves most of P to
  // be shared alike among the positions.
  unsigned long limit = pool->squared;
  if (share > limit) limit = share;
  if (limit > pool->left) limit = pool->left;
  pool->left -= limit;
  return limit;
}

unsigned long MatchBudget::shareOfWhatIsLeft(int start, unsigned long limit) {
  // Counting the positions costs a pass over the subject, once per operation.
  unsigned long positions = startsIn(start, length_ + 1);
  if (positions == 0) positions = 1;
  const unsigned long share = calls_.left / positions;
  return share < limit ? share : limit;
}
