// The module's limits and bounds in one place, each with the measurement behind it.
// Figures are of the module's target: i386, Debian's PCRE 8.39, this project's build
// machine.
//
// What one call may cost:
//   - a plugin string: at most REGEX_MAX_STRING_LENGTH (16383) bytes (plugin_contract.h);
//   - the results of one match: REGEX_MAX_PAIRS start/end pairs;
//   - the machine stack of one match: REGEX_MATCH_LIMIT_RECURSION levels of the
//     interpreter (about 1.8 MB), or the JIT's own stack of at most REGEX_JIT_STACK_MAX;
//   - the CPU time of one native call's matching: the time bound, REGEX_TIME_BOUND_US
//     (15 ms), whose figures stay with its mechanism in time_bound.h;
//   - a compile: the refusals of REGEX_MAX_CALL_EXPANSIONS and REGEX_MAX_CASELESS_RANGE
//     keep a compile the engine would stall in under about 16 ms;
//   - a cut-at-end replace built whole: REGEX_MAX_WHOLE_TEXT bytes;
//   - the replies of one regex_replace_fn: REGEX_MAX_REPLY_BYTES bytes.
// What the module keeps between calls:
//   - compiled patterns: at most REGEX_CACHE_MAX_ENTRIES patterns no handle holds, within
//     REGEX_CACHE_MAX_BYTES with those in use;
//   - a freed handle: at most about 2 KB (REGEX_CLEARED_KEEP_ITEMS, _SUBJECT);
//   - the JIT's stack, shared by every pattern: REGEX_JIT_STACK_MAX.
#ifndef REGEX_MODULE_LIMITS_H
#define REGEX_MODULE_LIMITS_H

// Size of the offset vector: 50 start/end pairs (the whole match and groups 1 to 49)
// plus the engine's workspace, a third of it. A match records at most REGEX_MAX_PAIRS
// pairs; where more groups took part the engine fills the first 50.
#define REGEX_MAX_SUBPATTERNS 150
#define REGEX_MAX_PAIRS (REGEX_MAX_SUBPATTERNS / 3)

// Deepest recursion the engine's interpreter may reach in one match. The interpreter
// recurses on the machine stack, one frame per level, and a deep pattern on a long
// subject would otherwise overflow the host's stack and kill the server. Measured with
// tools/measure_match_stack: the engine reports a 352-byte frame, a match uses 352-356
// bytes of stack per level plus about 10 KB, and patterns such as (a|b)*c need 2 levels
// per subject character. 5000 levels is at most about 1.8 MB: under a quarter of an
// 8 MB stack, leaving the rest to the host. A match that needs more fails with
// PCRE_ERROR_RECURSIONLIMIT.
#define REGEX_MATCH_LIMIT_RECURSION 5000

// The JIT keeps its backtracking on a stack of the module's own, shared by all
// patterns (calls never overlap). 1 MB lets it finish, on the longest subject a plugin
// can pass, the deep patterns where the interpreter stops at its recursion limit; a
// match that needs more fails with PCRE_ERROR_JIT_STACKLIMIT.
#define REGEX_JIT_STACK_START (32 * 1024)
#define REGEX_JIT_STACK_MAX (1024 * 1024)

// Subroutine calls the engine's compiler may follow, counted along every chain of
// calls: nested calls multiply, and the compiler's own analyses walk them without end
// (31 groups of two calls to the next take 110 s; the time doubles with each group,
// about 80 ns a path; 14 groups of three calls take 93 ms). 200,000 keeps such a
// compile under about 10 ms, and is far above what any grammar of named groups needs.
#define REGEX_MAX_CALL_EXPANSIONS 200000UL
// Characters of the ranges of caseless character classes in UTF-8 mode: the compiler
// looks up the other cases of every one, 6.0 to 6.5 ns a character on an idle machine
// and up to about 8 on a busy one (6.7 ms for [\x{0}-\x{10ffff}], 22.6 ms for
// [\x{0}-\x{ffff}] 54 times, 337 ms for 83 full ranges in 998 bytes). Two million keep
// such a compile under about 16 ms, and take one full range and more.
#define REGEX_MAX_CASELESS_RANGE 2000000UL

// The deepest nesting of groups the module's scan of a pattern follows; the engine
// itself takes 250, so every pattern it compiles is read to its end.
#define REGEX_MAX_SCAN_DEPTH 256

// The longest uncut result a cut-at-end replace builds whole before cutting it, which
// only one whose matches overlap (\K) has to do: 256 times the longest text a plugin
// can pass. Beyond it the replace fails as out of memory.
#define REGEX_MAX_WHOLE_TEXT (4 * 1024 * 1024)

// The replies of one regex_replace_fn, kept until its text is built: as much as a
// cut-at-end replace builds whole, 256 replies of the longest string. Past it the call
// fails as out of memory.
#define REGEX_MAX_REPLY_BYTES REGEX_MAX_WHOLE_TEXT

// The cache of compiled patterns: about how many patterns a server's plugins use in a
// map, and a few megabytes of engine code. A 40-byte pattern holds about 2.4 KB on the
// JIT and 1.0 KB with the interpreter (the benchmark's memory table, 10,000 handles of
// distinct patterns), so 512 of them take 0.5 to 1.2 MB; a large pattern with its JIT
// code can take hundreds of kilobytes, which the byte limit allows for.
#define REGEX_CACHE_MAX_ENTRIES 512
#define REGEX_CACHE_MAX_BYTES (4UL << 20)

// A pattern object that is cleared (its handle freed) keeps result lists of at most
// this many items, and a subject copy of at most this many bytes, for the next pattern
// in its slot and releases larger ones: a free slot holds at most about 2 KB, where one
// global match over a long subject can grow the lists to megabytes. A handle in use
// keeps its lists between matches. So a one-shot match of a chat line, compiled, matched
// and freed again and again, allocates nothing (the benchmark's steady-state table: 0
// allocations a call).
#define REGEX_CLEARED_KEEP_ITEMS 64
#define REGEX_CLEARED_KEEP_SUBJECT 256

#endif
