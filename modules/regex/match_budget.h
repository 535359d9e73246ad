// The work budget of one match operation: how much backtracking each of its engine
// calls may do, so that no native call holds the host's thread for long.
//
// The engine reports no work, and counts its match limit afresh at every start position
// it tries, so the budget is set up front from what each call may try. The operation has
// a budget P, and what is left of it, R:
//   - a call that may try several start positions gets, at each of them, at most about
//     L / k units (the engine's match limit; k counts the operation's calls: L halved
//     each time k reaches a power of two, which needs no division) and at most R / c,
//     c being the positions it may try; when it matches, its limit is charged for every
//     position up to its match's end;
//   - a call that tries one position (an anchored pattern) gets the larger of about
//     L / k^2 and R / c, c being the positions left, but never more than R, and is
//     charged its limit.
// So a global loop of many calls, or one call over a long subject, stays within about
// P + L (1 + log2 k), and a first call may still spend L at a single position. The
// anchored retries after empty matches, which the interpreter runs on either path, have
// a budget of their own, shared in the same way. All of it depends only on the pattern,
// the subject and the call, never on a clock, so a match gives the same answer every
// time. The units are the engine's own (one per step of backtracking): L and P differ
// for the interpreter and the JIT, which counts fewer of them and makes each faster.
// Work the engine does within one unit is not bounded this way, except that a pattern
// with back references, where one unit compares up to the whole subject, has its units
// scaled down by the subject's length.
#ifndef REGEX_MATCH_BUDGET_H
#define REGEX_MATCH_BUDGET_H

#include <assert.h>
#include <pcre.h>
#include <stdint.h>

// L and P of the interpreter and of the JIT, in the engine's units (one per step of
// backtracking). Measured on the module's target (i386, Debian's PCRE 8.39) with
// catastrophic backtracking such as (a+)+$: the interpreter runs 60 to 110 million
// units a second, the JIT 250 to 550 million while counting half as many for the same
// work. These keep the worst case of one operation under about 50 ms of either engine
// (the worst inputs found end within a few milliseconds; the worst-case report in
// bench/ prints them) and give every legitimate workload of the tests and benchmarks
// room many times over: none needs more than a few hundred units at a position.
#define REGEX_BUDGET_INTERPRETER_PER_CALL 150000UL
#define REGEX_BUDGET_INTERPRETER_TOTAL 3000000UL
#define REGEX_BUDGET_JIT_PER_CALL 450000UL
#define REGEX_BUDGET_JIT_TOTAL 10000000UL
// P of the anchored retries after empty matches, run by the interpreter.
#define REGEX_BUDGET_RETRY_TOTAL 3000000UL
// Subjects longer than this scale the units of a pattern with back references down.
#define REGEX_BUDGET_BACKREFERENCE_LENGTH 256

// P / c for subjects of up to this many bytes (chat lines and commands), looked up: the
// division would hold up the engine call, which waits for its limit.
#define REGEX_BUDGET_TABLE_LENGTH 256

struct ShareTable {
  unsigned long of[REGEX_BUDGET_TABLE_LENGTH + 2];
  constexpr explicit ShareTable(unsigned long total) : of() {
    for (unsigned long c = 1; c < REGEX_BUDGET_TABLE_LENGTH + 2; c++) of[c] = total / c;
  }
};
inline constexpr ShareTable kJitShares{REGEX_BUDGET_JIT_TOTAL};
inline constexpr ShareTable kInterpreterShares{REGEX_BUDGET_INTERPRETER_TOTAL};

// Where the engine may start a match, as it reports for a compiled pattern.
struct MatchStarts {
  enum Kind {
    Anywhere,   // at every position
    Anchored,   // only at the start offset
    FirstByte,  // only where the subject holds `byte` or `otherCase`
    LineStart,  // at the start offset and after a line break
  };
  Kind kind = Anywhere;
  unsigned char byte = 0;
  unsigned char otherCase = 0;
  // A back reference compares as much of the subject as its group matched, within one
  // unit: the units of such a pattern are scaled down with the subject's length.
  bool backReferences = false;

  static MatchStarts of(const pcre* re);
};

class MatchBudget {
 public:
  // The engine that runs the operation's unanchored calls; its anchored retries after
  // an empty match always run in the interpreter.
  MatchBudget(const MatchStarts& starts, const char* subject, int length, bool jit);

  // The match limit of the next engine call, from `start`, a position of the subject
  // or its end (anchored: the retry at `start`, which tries only there, in the
  // interpreter). Inline, with the one
  // multiplication that tells whether the positions must be counted: it is asked before
  // every engine call of a global match.
  unsigned long limitFor(int start, bool anchored) {
    assert(start >= 0 && start <= length_);
    lastLimit_ = 0;
    if (anchored) {
      return singlePosition(&retries_, start);
    }
    if (starts_.kind == MatchStarts::Anchored) {
      return singlePosition(&calls_, start);
    }
    calls_.count();
    unsigned long limit = calls_.perCall;
    // Every position from the start offset to the end of the subject, the end included,
    // could take the limit.
    const uint64_t most = static_cast<uint64_t>(length_ - start) + 1;
    if (static_cast<uint64_t>(limit) * most > calls_.left) {
      limit = shareOfWhatIsLeft(start, limit);
    }
    lastLimit_ = limit;
    return limit;
  }

  // The last call, from `start`, found a match that ends at `end`: its limit is charged
  // for each position up to there.
  void matched(int start, int end) {
    if (lastLimit_ == 0) {
      return;
    }
    unsigned long positions = starts_.kind == MatchStarts::Anywhere
                                  ? static_cast<unsigned long>(end > start ? end - start : 0)
                                  : startsIn(start, end);
    if (positions == 0) positions = 1;
    const uint64_t used = static_cast<uint64_t>(positions) * lastLimit_;
    calls_.left -= used > calls_.left ? calls_.left : static_cast<unsigned long>(used);
    lastLimit_ = 0;
  }

  // The limit of an operation of one engine call, from the start of the subject, as
  // the first limitFor of its budget gives it, without making the budget. Where that
  // limit needs a pass over the subject, to count where a match may start, this is a
  // lower bound of it instead (`estimated` then true): a call that ends without
  // reaching its match limit does the same under any higher one, so only a call that
  // stops at the bound has to run again, under its budget's limit.
  static unsigned long singleCallLimit(const MatchStarts& starts, int length, bool jit,
                                       bool* estimated);

 private:
  struct Pool {
    unsigned long perCall;  // L / 2^j, j the whole part of log2 k
    unsigned long squared;  // L / 4^j
    unsigned long left;     // R, what is left of P
    unsigned long calls;    // k so far
    unsigned long next;     // the k at which j grows
    void count() {
      if (++calls == next) {
        perCall >>= 1;
        squared >>= 2;
        next <<= 1;
      }
    }
  };
  unsigned long singlePosition(Pool* pool, int start);
  // The lower of `limit` and what is left shared among the positions from `start`.
  unsigned long shareOfWhatIsLeft(int start, unsigned long limit);
  // The positions in [from, to) where the engine may start a match.
  unsigned long startsIn(int from, int to);
  // Marked bytes (the first byte, or line breaks) in [0, to).
  unsigned long markedBefore(int to);
  bool marked(unsigned char c) const;

  MatchStarts starts_;
  const unsigned char* subject_;
  int length_;
  Pool calls_;               // the calls of the pattern's own engine
  Pool retries_;             // the anchored retries, in the interpreter
  unsigned long lastLimit_;  // the limit of the last call to be charged when it matches
  int cursor_;               // markedBefore's place and count
  unsigned long cursorCount_;
  long total_;  // marked bytes in the whole subject, -1 until counted
};

inline unsigned long MatchBudget::singleCallLimit(const MatchStarts& starts, int length, bool jit,
                                                  bool* estimated) {
  // The first call's L is the engine's whole limit.
  unsigned long perCall = jit ? REGEX_BUDGET_JIT_PER_CALL : REGEX_BUDGET_INTERPRETER_PER_CALL;
  unsigned long total = jit ? REGEX_BUDGET_JIT_TOTAL : REGEX_BUDGET_INTERPRETER_TOTAL;
  if (starts.backReferences && length > REGEX_BUDGET_BACKREFERENCE_LENGTH) {
    const unsigned long n = static_cast<unsigned long>(length);
    perCall = perCall / n * REGEX_BUDGET_BACKREFERENCE_LENGTH;
    total = total / n * REGEX_BUDGET_BACKREFERENCE_LENGTH;
  }
  const unsigned long positions = static_cast<unsigned long>(length) + 1;
  // A subject this short has P unscaled.
  const unsigned long share = length <= REGEX_BUDGET_TABLE_LENGTH
                                  ? (jit ? kJitShares : kInterpreterShares).of[positions]
                                  : total / positions;
  *estimated = false;
  if (starts.kind == MatchStarts::Anchored) {
    // One position: L, or P / c where that is larger, but never more than P.
    const unsigned long limit = share > perCall ? share : perCall;
    return limit > total ? total : limit;
  }
  if (share >= perCall) {
    return perCall;
  }
  *estimated = starts.kind == MatchStarts::FirstByte || starts.kind == MatchStarts::LineStart;
  return share;
}

#endif
