// When and how a pattern runs under the engine's JIT: which patterns keep the
// interpreter, the JIT's compile, the stack it runs on, and which calls of a JIT
// pattern it takes.
//
// Debian's PCRE 8.39 JIT gives other answers than its interpreter in some corners. A
// pattern runs under the JIT only where the JIT has been shown to give the
// interpreter's answers, apart from where either stops at one of its limits; every
// other pattern stays with the interpreter for all its matches. Each class kept off
// the JIT is named in jit_policy.cpp beside a pattern that shows the difference; the
// differential fuzz target (fuzz/jit_differential_fuzzer.cpp) is how they were found,
// and tests/module/one_answer_test.cpp holds one row for each.
#ifndef REGEX_JIT_POLICY_H
#define REGEX_JIT_POLICY_H

#include <pcre.h>

#include "engine_info.h"
#include "pattern_facts.h"

// Which engine runs a pattern's matches. It is decided once, when the pattern is
// compiled: from the pattern and its options (Policy), or as tests and fuzz targets
// choose it. Every match of the pattern runs there, so that a call gives the same
// answer however often the handle has been used.
enum class EnginePath { Policy, Interpreter, Jit };

// Null when the JIT may run a pattern of which the engine reports `info` and whose text
// has the facts given; otherwise the name of the class that keeps it with the
// interpreter.
const char* jitExclusion(const EngineInfo& info, const PatternFacts& facts);

// The engine's study of `re` with the JIT's code, for a pattern `path` puts on the JIT
// (Policy: one jitExclusion lets through); the shared stack is assigned to it. Null
// for a pattern the interpreter runs, and where the JIT cannot be had (an engine
// without it, no memory for its code or its stack): the pattern then stays with the
// interpreter for the rest of its life.
pcre_extra* compileForJit(pcre* re, const EngineInfo& info, const PatternFacts& facts,
                          EnginePath path);
// The same for a compile whose information is not read yet.
inline pcre_extra* compileForJit(pcre* re, const PatternFacts& facts, EnginePath path) {
  return compileForJit(re, engineInfoOf(re), facts, path);
}

// The stack every JIT call runs on: allocated by the first compile for the JIT, null
// before. A variable, not a call, since every JIT call reads it.
extern pcre_jit_stack* g_jitStack __attribute__((visibility("hidden")));

// Releases the stack, once no pattern uses the JIT.
void releaseJitStack();

// Whether the JIT takes a call of a pattern compiled for it, made with `options`:
// every call but the anchored retry after an empty match, which the interpreter runs,
// with its recursion limit, on either path.
inline bool jitTakesCall(int options) { return (options & PCRE_ANCHORED) == 0; }

// Whether a call the JIT takes may go to the JIT's own entry point, which skips
// pcre_exec's checks (a fifth of the time of a global match's calls): only where those
// checks have nothing to find, no UTF-8 check being asked for. The caller keeps the
// offsets inside the subject.
inline bool jitEntryMayRun(bool utf8, int options) {
  return !utf8 || (options & PCRE_NO_UTF8_CHECK) != 0;
}

#endif
