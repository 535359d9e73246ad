// Which patterns run under the engine's JIT.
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

#include "pattern_facts.h"

// Null when the JIT may run `re`, whose text has the facts given; otherwise the name of
// the class that keeps it with the interpreter.
const char* jitExclusion(const pcre* re, const PatternFacts& facts);

#endif
