// The work budget's limits against a plain computation of the same rules: every limit
// by division, every count of possible starts by a walk over the subject, call by call
// along random operations. The budget avoids divisions and walks where it can; it must
// give the same limits, and where a single call takes a lower bound, the bound may not exceed the
// budget's limit.
#include "match_budget.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>

namespace {

struct Plain {
  Plain(const MatchStarts& starts, const std::string& subject, bool jit)
      : starts(starts), subject(subject) {
    calls = {jit ? REGEX_BUDGET_JIT_PER_CALL : REGEX_BUDGET_INTERPRETER_PER_CALL,
             jit ? REGEX_BUDGET_JIT_TOTAL : REGEX_BUDGET_INTERPRETER_TOTAL, 0};
    retries = {REGEX_BUDGET_INTERPRETER_PER_CALL, REGEX_BUDGET_RETRY_TOTAL, 0};
    const unsigned long n = subject.size();
    if (starts.backReferences && n > REGEX_BUDGET_BACKREFERENCE_LENGTH) {
      for (Pool* p : {&calls, &retries}) {
        p->perCall = p->perCall / n * REGEX_BUDGET_BACKREFERENCE_LENGTH;
        p->left = p->left / n * REGEX_BUDGET_BACKREFERENCE_LENGTH;
      }
    }
  }
  static bool lineBreak(unsigned char c) {
    return c == '\n' || c == '\r' || c == 0x0B || c == 0x0C || c == 0x85 || c == 0xE2;
  }
  // The positions in [from, to) where a match may start; a first byte is looked for in
  // the subject only, never in its terminator.
  unsigned long startsIn(int from, int to) const {
    if (to <= from) return 0;
    const unsigned char* s = reinterpret_cast<const unsigned char*>(subject.c_str());
    const int last = std::min(to, static_cast<int>(subject.size()));
    unsigned long n = 0;
    switch (starts.kind) {
      case MatchStarts::Anchored:
        return 1;
      case MatchStarts::FirstByte:
        for (int i = from; i < last; i++) n += s[i] == starts.byte || s[i] == starts.otherCase;
        return n;
      case MatchStarts::LineStart:
        for (int i = from; i < to - 1; i++) n += lineBreak(s[i]);
        return 1 + n;
      default:
        return static_cast<unsigned long>(to - from);
    }
  }
  // L for the k-th call: L halved at each power of two that k has reached.
  static unsigned long halved(unsigned long perCall, unsigned long k) {
    for (unsigned long p = 2; p <= k; p *= 2) perCall /= 2;
    return perCall;
  }
  unsigned long limitFor(int start, bool anchored) {
    lastLimit = 0;
    Pool* pool = anchored ? &retries : &calls;
    pool->calls++;
    const int length = static_cast<int>(subject.size());
    const unsigned long perCall = halved(pool->perCall, pool->calls);
    if (anchored || starts.kind == MatchStarts::Anchored) {
      const unsigned long positions = static_cast<unsigned long>(length - start) + 1;
      const unsigned long share = pool->left / positions;
      // L / 4^j, j as for the halving.
      unsigned long limit = halved(perCall, pool->calls);
      if (share > limit) limit = share;
      if (limit > pool->left) limit = pool->left;
      pool->left -= limit;
      return limit;
    }
    unsigned long positions = startsIn(start, length + 1);
    if (positions == 0) positions = 1;
    const unsigned long limit = std::min(perCall, pool->left / positions);
    lastLimit = limit;
    return limit;
  }
  void matched(int start, int end) {
    if (lastLimit == 0) return;
    unsigned long positions = startsIn(start, end);
    if (positions == 0) positions = 1;
    const unsigned long used =
        positions > calls.left / lastLimit ? calls.left : positions * lastLimit;
    calls.left -= used;
    lastLimit = 0;
  }

  struct Pool {
    unsigned long perCall, left, calls;
  };
  MatchStarts starts;
  std::string subject;
  Pool calls, retries;
  unsigned long lastLimit = 0;
};

MatchStarts randomStarts(std::mt19937& rng) {
  MatchStarts s;
  s.kind = static_cast<MatchStarts::Kind>(rng() % 4);
  s.byte = "ahx\n\0"[rng() % 5];
  s.otherCase = rng() % 2 ? s.byte : static_cast<unsigned char>(s.byte ^ 0x20);
  s.backReferences = rng() % 4 == 0;
  return s;
}

std::string randomSubject(std::mt19937& rng) {
  static const unsigned long lengths[] = {0, 1, 5, 21, 22, 23, 60, 300, 2000, 16383};
  const unsigned long n = lengths[rng() % 10];
  std::string s(n, 'b');
  for (char& c : s) c = "abhxAHX\n\r "[rng() % 10];
  return s;
}

TEST(MatchBudget, LimitsAreThoseOfThePlainRules) {
  std::mt19937 rng(20261221);
  for (int op = 0; op < 3000; op++) {
    const MatchStarts starts = randomStarts(rng);
    const std::string subject = randomSubject(rng);
    const bool jit = rng() % 2;
    const int length = static_cast<int>(subject.size());
    MatchBudget budget(starts, subject.c_str(), length, jit);
    Plain plain(starts, subject, jit);
    // A global loop: calls from rising offsets, some matching, some anchored retries.
    int start = 0;
    for (int call = 0; call < 200 && start <= length; call++) {
      const bool anchored = rng() % 5 == 0;
      const unsigned long expected = plain.limitFor(start, anchored);
      ASSERT_EQ(budget.limitFor(start, anchored), expected)
          << "operation " << op << ", call " << call << " from " << start;
      if (!anchored && rng() % 2) {
        const int end = start + static_cast<int>(rng() % (length - start + 1));
        plain.matched(start, end);
        budget.matched(start, end);
        start = end == start ? start + 1 : end;
      } else {
        start += 1 + static_cast<int>(rng() % 40);
      }
    }
  }
}

TEST(MatchBudget, ASingleCallsLowerBoundAndItsExactLimit) {
  std::mt19937 rng(7);
  int estimates = 0;
  for (int op = 0; op < 3000; op++) {
    const MatchStarts starts = randomStarts(rng);
    const std::string subject = randomSubject(rng);
    const bool jit = rng() % 2;
    const int length = static_cast<int>(subject.size());
    Plain plain(starts, subject, jit);
    const unsigned long exact = plain.limitFor(0, false);
    bool estimated = false;
    const unsigned long bound = MatchBudget::singleCallLimit(starts, length, jit, &estimated);
    if (estimated) {
      estimates++;
      EXPECT_LE(bound, exact);
    } else {
      EXPECT_EQ(bound, exact);
    }
    MatchBudget budget(starts, subject.c_str(), length, jit);
    EXPECT_EQ(budget.limitFor(0, false), exact);
  }
  EXPECT_GT(estimates, 100) << "the bound was taken";
}

}  // namespace
