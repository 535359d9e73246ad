// The work budget of one match operation: how much backtracking each of its engine
// calls may do, so that no native call holds the host's thread for long.
//
// The engine reports no work, and counts its match limit afresh at every start position
// it tries, so the budget is set up front from what each call may try. The operation has
// a budget P, and what is left of it, R:
//   - a call that may try several start positions gets, at each of them, at most L / k
//     units (the engine's match limit; k counts the operation's calls) and at most R / c,
//     c being the positions it may try; when it matches, its limit is charged for every
//     position up to its match's end;
//   - a call that tries one position (an anchored pattern) gets the larger of L / k^2
//     and R / c, c being the positions left, but never more than R, and is charged its
//     limit.
// So a global loop of many calls, or one call over a long subject, stays within about
// P + L (1 + ln k), and a first call may still spend L at a single position. The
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

  // The match limit of the next engine call, from `start` (anchored: the retry at
  // `start`, which tries only there, in the interpreter).
  unsigned long limitFor(int start, bool anchored);
  // The last call, from `start`, found a match that ends at `end`.
  void matched(int start, int end);

 private:
  struct Pool {
    unsigned long perCall;  // L
    unsigned long left;     // R, what is left of P
    unsigned long calls;    // k so far
  };
  unsigned long singlePosition(Pool* pool, int start);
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

#endif
