#include "jit_policy.h"

#include "module_limits.h"

pcre_jit_stack* g_jitStack = nullptr;

namespace {
// Whether the newline convention, set by the options, by a leading (*CRLF) and the like
// (both are in the compiled pattern's options) or by the engine's own default, has CRLF
// among its newlines.
bool twoCharacterNewlines(unsigned long options) {
  unsigned long newline = options & (PCRE_NEWLINE_CR | PCRE_NEWLINE_LF | PCRE_NEWLINE_ANY);
  if (newline == 0) {
    int byDefault = '\n';
    pcre_config(PCRE_CONFIG_NEWLINE, &byDefault);
    return byDefault == (('\r' << 8) | '\n') || byDefault == -1 || byDefault == -2;
  }
  return newline == PCRE_NEWLINE_CRLF || newline == PCRE_NEWLINE_ANY ||
         newline == PCRE_NEWLINE_ANYCRLF;
}
}  // namespace

// Each class with a pattern, options and subject on which the two engines differ
// (interpreter first). The same reproductions are rows of the one-answer test.
const char* jitExclusion(const EngineInfo& info, const PatternFacts& facts) {
  if (!info.complete) {
    return "a pattern the engine gives no information on";
  }
  const unsigned long options = info.options;
  const int groups = info.captures;
  const int backReferences = info.backReferences;
  // A text the scan could not follow to its end has nothing shown of it.
  if (!facts.complete) {
    return "a pattern nested too deeply to read";
  }
  // More groups than the offset vector holds pairs for: where the groups that took part
  // do not all fit, the interpreter reports the pairs up to the last one that fits and
  // took part, the JIT none.
  //   48 times (), then (x)?(a); a: 49 pairs / 0
  if (groups >= REGEX_MAX_PAIRS) {
    return "more groups than the offset vector holds";
  }
  // PCRE_FIRSTLINE: the JIT misses matches.
  //   a|(b), PCRE_FIRSTLINE; a: a match / none
  if (options & PCRE_FIRSTLINE) {
    return "PCRE_FIRSTLINE";
  }
  // Backtracking control verbs: the engines differ on where a failed verb leaves the
  // match, and the JIT's start-up data does not allow for (*ACCEPT).
  //   (*SKIP:x)a|, PCRE_ANCHORED; b: none / (0, 0)
  //   (?:(*ACCEPT))?a; the empty subject: (0, 0) / none
  if (facts.controlVerb) {
    return "a backtracking control verb";
  }
  // Subroutine calls and recursion: the JIT misses matches where a group is called
  // twice in a row before it is defined.
  //   (?1)(?1)|(a+); aab: (0, 2) / none
  if (facts.subroutineCall) {
    return "a subroutine call";
  }
  // A group holding a capture under a possessive repeat: the JIT keeps the capture of
  // an iteration that the match gave up.
  //   ()*+x|; the empty subject: group 1 unset / (0, 0)
  if (facts.possessiveCapture) {
    return "a capture inside a possessive repeat";
  }
  // A capture inside a negative assertion (one that is a condition's too): the JIT keeps
  // what the assertion's groups matched, which the assertion's outcome discards.
  //   ()(?(?<!()())()()()()\x08\x09()()()()); the empty subject: groups 2 and 3
  //   unset / (0, 0)
  if (facts.negativeAssertionCapture) {
    return "a capture inside a negative assertion";
  }
  // A back reference in a pattern with a branch reset: the JIT's start-up data takes
  // the referenced group's length from its first alternative only.
  //   (?|(x)|(a?))\1; the empty subject: a match / none
  if (facts.branchReset && backReferences > 0) {
    return "a back reference with a branch reset";
  }
  // A back reference inside the group it refers to: the same, from the group's other
  // alternatives.
  //   (a|\1*); the empty subject: a match / none
  if (facts.selfReference) {
    return "a back reference inside its own group";
  }
  // PCRE_JAVASCRIPT_COMPAT with back references: a repeated reference to an unset group
  // matches nothing under the JIT, the empty string under the interpreter.
  //   \1{2}(), PCRE_JAVASCRIPT_COMPAT; the empty subject: a match / none
  if ((options & PCRE_JAVASCRIPT_COMPAT) && backReferences > 0) {
    return "PCRE_JAVASCRIPT_COMPAT with a back reference";
  }
  // A newline convention with newlines of two characters (CRLF, ANY, ANYCRLF): the
  // interpreter never starts a match between the CR and the LF of a CRLF after an
  // attempt at the CR failed, the JIT does; and it takes $ inside a negative lookahead
  // for a character.
  //   (*CRLF).a; \r\naa: (2, 4) / (1, 3)
  //   (?!$), PCRE_NEWLINE_ANY; bc: (0, 0) / (0, 1)
  if (twoCharacterNewlines(options)) {
    return "a newline convention with CRLF";
  }
  // A negated class of one character, caseless in UTF-8 mode: where the character has
  // more than one other case (s, S and U+017F), the JIT ends the match inside the
  // next character.
  //   [^s], PCRE_UTF8 | PCRE_CASELESS; U+3000: (0, 3) / (0, 2)
  if (facts.caselessNegatedCharacter && (options & PCRE_UTF8)) {
    return "a caseless negated character in UTF-8 mode";
  }
  // \R or \X repeated a fixed number of times above 1 outside UTF-8 mode: the JIT reads
  // past the end of the subject (seen under valgrind).
  //   \R{2}; \r\n: none, reading inside the subject / none, reading past it
  if (facts.repeatedNewlineOrCluster && !(options & PCRE_UTF8)) {
    return "\\R or \\X repeated, outside UTF-8 mode";
  }
  return nullptr;
}

pcre_extra* compileForJit(pcre* re, const EngineInfo& info, const PatternFacts& facts,
                          EnginePath path) {
  const bool useJit =
      path == EnginePath::Jit || (path == EnginePath::Policy && !jitExclusion(info, facts));
  if (!useJit) {
    return nullptr;
  }
  if (!g_jitStack) {
    g_jitStack = pcre_jit_stack_alloc(REGEX_JIT_STACK_START, REGEX_JIT_STACK_MAX);
    if (!g_jitStack) {
      return nullptr;
    }
  }
  const char* error = nullptr;
  pcre_extra* study = pcre_study(re, PCRE_STUDY_JIT_COMPILE, &error);
  int compiled = 0;
  if (!study || pcre_fullinfo(re, study, PCRE_INFO_JIT, &compiled) < 0 || !compiled) {
    pcre_free_study(study);
    return nullptr;
  }
  // The stack is the same for every pattern, so it may be set in the JIT's own data.
  pcre_assign_jit_stack(study, nullptr, g_jitStack);
  return study;
}

void releaseJitStack() {
  if (g_jitStack) {
    pcre_jit_stack_free(g_jitStack);
    g_jitStack = nullptr;
  }
}
