// The time bound of one native call's matching: no call may hold the host's thread for
// long, whatever the pattern and the subject.
//
// The engine's match limit counts steps, and a step costs anything from a few
// instructions to a scan of the whole subject, so steps cannot bound time. The bound is
// CPU time instead. A pattern whose work at one start position may grow with the
// subject (a repeat, a back reference, \X, a subroutine call; GuardNeed) runs, on
// subjects long enough for that to matter, from a second compile of it with callouts
// (guarded_pattern.h): at its start, at the branches of its groups, before its back
// references, and between and after its repeats. Each callout counts down a counter,
// and when the counter runs out the bound reads a cheap clock, then the thread's CPU
// clock to confirm (time_bound_run.h).
// The engine calls of one operation (a global match, a replace, the anchored retries
// after empty matches) share one deadline, set when the operation starts. A call that
// would run past the bound ends with PCRE_ERROR_MATCHLIMIT, as the engine's own limit
// ends it. The plain compile, without callouts, stays the warm path: a callout costs
// (a no-op one makes a 16 KB global match of ([a-z])(\d) 3.3 times slower), and so does
// a clock (14 ns for the cycle counter, 53 ns for the monotonic clock, 0.93 us for the
// thread's CPU clock).
//
// The answer of a call that runs past the bound depends on the machine's speed; every
// call that ends well within it gives the engine's own answer.
#ifndef REGEX_TIME_BOUND_H
#define REGEX_TIME_BOUND_H

#include <stdint.h>

// The CPU time one native call's matching may take, in microseconds. Measured on the
// module's target (i386, Debian's PCRE 8.39, this project's build machine): the guarded
// compile runs up to about 6 times slower than the plain one on back references tried at
// every step of a repeat ((\w{2,})\1 over a 16 KB chat log: 2.1 ms against 0.37 ms for
// the JIT alone), 1.0 to 2.5 times on the rest of the workloads that need it, and a call
// ends at most 0.4 ms past the bound (every stall measured ended between 15.01 and
// 15.39 ms). 15 ms keeps every call the engine ends in 5 ms but the heaviest back
// reference loops out of reach of the bound, and every call under 20 ms.
#define REGEX_TIME_BOUND_US 15000

// Callouts between two reads of the cheap clock. A callout costs about 14 ns and a
// read of the monotonic clock about 53 ns: one read in 8 callouts adds under 7 ns a
// callout. The work between two callouts may be a scan of the whole subject (\X+ over
// 16 KB of combining accents takes about 0.3 ms at each start position), so the clock
// is read at least every 8 start positions, repeats or back references.
#define REGEX_TIME_BOUND_TICKS 8
// Where the callouts since the last read took more than this many nanoseconds each, the
// next callout reads the clock again.
#define REGEX_TIME_BOUND_SPARSE_NS 2000

// The engine's match limit at one start position of a guarded call, and of a plain call
// of a pattern whose work at a position cannot grow: only a backstop (the engine's own
// default). It cannot bound time, so it is not lowered: one of its steps may cost a pass
// over the subject (^[a-z]*[a-z]*[a-z]*= on 16 KB reaches it after 18 s in the
// interpreter, 5.2 s in the JIT, whose steps count differently again). The callouts
// bound the time instead, and every step of backtracking passes one
// (guarded_pattern.h); it is far above the 40,959 steps (\w+s?)*$ needs at one
// position of a 110-byte line under PCRE_NEWLINE_ANY.
#define REGEX_TIME_BOUND_POSITION_LIMIT 10000000UL

// A guarded compile that has a callout at its start only, though the pattern's work at
// one position may grow (GuardedPattern::startOnly), leaves the engine's limit to bound
// each position: this many steps times subject bytes, since a step may cost a pass over
// the subject, up to about 0.75 ns a byte ((.*?\X){4420}\w over 16 KB of combining
// accents: 12 us a step; (?:\S?){6304}\S{6304}, 2.6 us a step at that length). The clock
// is read at the start of every position, so a call ends at most one position's work,
// some 2.5 ms, past the bound; the limit rises fourfold while the time the last call took
// says the next fits. Never below REGEX_TIME_BOUND_START_ONLY_LEAST (at 16 KB, 183
// steps) nor above REGEX_TIME_BOUND_POSITION_LIMIT.
#define REGEX_TIME_BOUND_START_ONLY_WORK 3000000UL
#define REGEX_TIME_BOUND_START_ONLY_LEAST 100UL

// Patterns whose work at one start position can grow with the subject run from their
// guarded compile on subjects of at least this many bytes; shorter subjects run the
// plain compile under REGEX_TIME_BOUND_PLAIN_LIMIT steps a position, and a call that
// reaches it runs again, guarded (at most 257 positions of 1,000 steps before it does;
// the bound counts from the guarded run, as it does not from the plain call, which
// would cost a clock read on the warm path).
// Chat lines and commands (up to about 200 bytes) stay on the plain compile, the warm
// path. So do PCRE_FIRSTLINE patterns, whose global match is quadratic only on long
// subjects.
#define REGEX_TIME_BOUND_GUARD_LENGTH 256
#define REGEX_TIME_BOUND_PLAIN_LIMIT 1000UL
// The other patterns run guarded, with a callout at their start only, where the ways
// through their alternatives times their length times the subject's length passes this
// (about 2 to 6 ms of the interpreter's work at worst): a 200-word alternation over 16 KB
// does, ([a-z])(\d) over 16 KB does not.
#define REGEX_TIME_BOUND_FLAT_WORK 2000000UL

// What the bound uses, and what tests and fuzz targets may change: the instrumented
// module file exports it (REGEX_TIME_BOUND_SYMBOL), and the module's unit tests reach
// it through timeBoundControl(). The defaults are the production values.
struct TimeBoundControl {
  // The CPU time one native call may take, in nanoseconds.
  uint64_t boundNanoseconds;
  // The thread's CPU time in nanoseconds: what the bound is of. Read when an operation
  // starts and when the cheap clock says that the bound may have passed.
  uint64_t (*cpuNanoseconds)();
  // A cheap clock in nanoseconds (the monotonic clock), read every `ticks` callouts;
  // wall time is never less than the thread's CPU time, so it cannot miss the bound, and
  // the CPU clock confirms before a call fails, so that time the thread spent preempted
  // does not count. Null: the CPU clock is read every `ticks` callouts instead (what a
  // test that injects a clock does, so that its clock alone decides).
  uint64_t (*cheapNanoseconds)();
  // Callouts between two reads of the cheap clock.
  uint32_t ticks;
  // Subjects of at least this many bytes run from the guarded compile, whatever the
  // pattern (0: every call does, as tests of the guarded path want); the pattern's own
  // length of guard applies where it is lower. The production value is the highest.
  uint32_t guardFromLength;
  // Since the module was loaded: operations that ran guarded, and calls the bound ended.
  unsigned long guardedOperations;
  unsigned long timeouts;
};

// The module's control; unit tests and fuzz targets (which link the pattern objects)
// change it directly. A variable, not a call, since every match reads it.
extern TimeBoundControl g_timeBoundControl __attribute__((visibility("hidden")));
inline TimeBoundControl& timeBoundControl() { return g_timeBoundControl; }
// Back to the production values (the counts are kept).
void resetTimeBoundControl();

// The production clocks.
uint64_t threadCpuNanoseconds();
uint64_t monotonicNanoseconds();

// Exported by the instrumented module file under this name.
#define REGEX_TIME_BOUND_SYMBOL "ZORVEN_TestTimeBound"
typedef TimeBoundControl* (*REGEX_TIME_BOUND_FN)();

#endif
