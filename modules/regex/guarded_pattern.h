// The second compile of a pattern that the time bound needs: the plugin's text with
// callouts put in, so that a long match looks at the clock.
//
// The text is the one the plain compile reads, with its workarounds' edits and options
// (engine_workarounds.h), so that both give the same answers.
//
// A callout at the start of the pattern (after its leading (*...) items) runs at each
// start position the engine tries; the engine keeps its start optimisations (anchoring,
// first character, minimum length) with it. Within one position the callouts are where
// backtracking passes: at the start of every branch of a group that may be passed more
// than once or has alternatives (conditions and lookbehinds aside), after every "|",
// before every back reference and \X, before every repeated item that follows a repeat of
// variable count in its branch (a*a*a*b, x.*..* backtrack without passing a group), and
// just after a repeat of variable count that a long text follows. So every step of
// backtracking passes one, and the work between two is at most about one pass over the
// subject. A callout matches nothing and is no group: the compiled pattern has the
// groups, numbers and names of the plugin's, and matches what it matches.
//
// Callouts cost (a no-op one makes a 16 KB global match of ([a-z])(\d) 3.3 times slower),
// so the module matches from this compile only where the work at one start position may
// grow with the subject (GuardNeed::mayGrow) and the subject is long, and builds it on
// the first such call.
#ifndef REGEX_GUARDED_PATTERN_H
#define REGEX_GUARDED_PATTERN_H

#include <pcre.h>
#include <stddef.h>
#include <stdint.h>

// The number of the module's callouts; a plugin's own callouts run the same function.
#define REGEX_GUARD_CALLOUT 255
// The two callouts of a leading repeat's skip: at the start of its branch, where a try
// that an earlier failed one shows must fail is refused, and just after the repeat,
// where the try sees how far the repeat's run of characters reached (guarded_pattern.cpp,
// LeadSkipVisitor). Lead k of a pattern has REGEX_LEAD_START_CALLOUT - 2k and
// REGEX_LEAD_END_CALLOUT - 2k. Plugins' own callouts keep them out: a pattern with any
// has no skip.
#define REGEX_LEAD_START_CALLOUT 254
#define REGEX_LEAD_END_CALLOUT 253
#define REGEX_MAX_LEADS 8

// What a pattern's text says about the time its matches may take.
struct GuardNeed {
  // The work at one start position may grow with the subject, or be exponential in the
  // pattern: a repeat of variable or large count, a repeated group, a back reference, a
  // subroutine call, \X, or alternatives that multiply to many ways through it.
  bool mayGrow = false;
  // For the others, a bound of the work at one position: the ways through the
  // alternatives times the pattern's length. A long alternation of words over a long
  // subject costs milliseconds though no position costs much.
  uint32_t positionCost = 0;
  // (*COMMIT) or (*ACCEPT): the engine's study would change the answers (its start bits
  // skip positions where (*COMMIT) ends the match; its minimum length does not allow for
  // (*ACCEPT)).
  bool studyChangesAnswers = false;
};

// Reads `pattern` compiled with `options`.
GuardNeed guardNeedOf(const char* pattern, int options);

// The work at one position, from what the pattern's text gives and its groups: each
// engine call costs more with every group it records, and a global match may make two
// calls at every byte. Measured on 16 KB, the engine alone, a global match of the empty
// pattern, 5, 12 and 40 empty groups: 2.9, 7.3, 14 and 45 ms in the interpreter under
// PCRE_NEWLINE_ANYCRLF; 2.5, 5.8, 11.4 and 24-31 ms in the JIT ((*UCP), PCRE_DOTALL), 41 ms
// for 49; the module records every pair of each match on top of that.
inline uint32_t positionCostWithGroups(uint32_t positionCost, int groups) {
  const uint64_t cost = static_cast<uint64_t>(positionCost) * (1 + static_cast<uint64_t>(groups));
  return cost > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(cost);
}

struct GuardedPattern {
  pcre* re = nullptr;
  // The JIT's study, or the interpreter's (null when the engine had nothing to add).
  pcre_extra* study = nullptr;
  bool jit = false;
  // The engine's limit bounds each position, though the work at one position may grow:
  // the engine refused the text with every callout (a group of a large count repeats
  // its callouts with it, past the engine's size limit), so the callouts inside such
  // groups are left out, or all but the one at the start.
  bool startOnly = false;
  // PCRE_FIRSTLINE stays in the compile: the pattern has a backtracking verb, with which
  // the engine's own first-line rule can answer otherwise than a callout refusing the
  // later starts ((*SKIP:x)c| on "\r\r\r" under PCRE_NEWLINE_ANY: no match, where the
  // callout's rule matches the empty string at 0). A global match of it is not linear.
  bool keepsFirstLine = false;
  // The leading repeats with a skip (at most REGEX_MAX_LEADS).
  int leads = 0;
};

// Where a guarded compile has callouts: at the start only; at every branch and the
// other places above; or at those outside groups of a large count, and just after each
// such group (for a pattern whose groups of a large count repeat their callouts past the
// engine's size limit).
enum class GuardedCallouts { StartOnly, Everywhere, OutsideLargeGroups };

// Compiles `pattern` with `options` less PCRE_FIRSTLINE (the callout checks where a
// match may start instead, time_bound_run.h; not with a verb, keepsFirstLine), with a callout at
// its start, and elsewhere as `where` says; with the `workarounds` options the plain
// compile took (workaroundOptionsOf); for the JIT when `jit`, else studied for the
// interpreter when `study` (as the plain compile is: where the study would change an answer,
// neither is). Null when it cannot be had (no memory, or a pattern that grows past the engine's
// limits): the calls then stay on the plain compile.
GuardedPattern* compileGuarded(const char* pattern, int options, int workarounds,
                               GuardedCallouts where, bool jit, bool study);
void releaseGuarded(GuardedPattern* guarded);

#endif
