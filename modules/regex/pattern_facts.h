// What the module needs to know of a pattern's text before and after the engine
// compiles it: whether to reject it up front, and the features the JIT decision looks
// at. One scan of the text (pattern_scan.h) finds them all.
#ifndef REGEX_PATTERN_FACTS_H
#define REGEX_PATTERN_FACTS_H

#include "module_limits.h"    // the refusals' limits
#include "plugin_contract.h"  // the refusals' messages

struct PatternFacts {
  // Why the pattern is rejected before it is compiled, with the offset of the
  // construct; null when it is not.
  const char* rejection = nullptr;
  int rejectionOffset = 0;

  // The first \C, which matches one byte even inside a UTF-8 character; -1 for none.
  int byteEscape = -1;

  // Features the JIT decision (jit_policy.h) looks at.
  bool complete = false;           // the scan followed the whole text
  bool controlVerb = false;        // (*ACCEPT), (*COMMIT), (*PRUNE), (*SKIP), (*THEN), (*MARK)
  bool subroutineCall = false;     // (?R), (?1), (?&name) and the like
  bool possessiveCapture = false;  // a group holding a capture, under a possessive repeat
  bool negativeAssertionCapture = false;  // a capture inside (?! or (?<!
  bool branchReset = false;               // (?|
  bool selfReference = false;             // a back reference inside the group it refers to
  bool caselessNegatedCharacter = false;  // [^c] under the i option
  bool repeatedNewlineOrCluster = false;  // \R or \X repeated at least twice in a row

  // Shapes on which Debian's engine (8.39) gives wrong answers that its later releases
  // fixed; engine_workarounds.h says what the module does about each.
  bool leadingLookahead = false;          // (?= at the start of a branch
  bool leadingOptionalReference = false;  // \1? or (?&name)* there
  bool wideNegatedClassRepeat = false;    // [^\x{100}-\x{ffff}]* in UTF-8 mode
  // Text the module rewrites before the engine reads it (pattern_rewrite.h): its scan
  // then says where.
  bool rewrite = false;
};

// Scans `pattern` compiled with `options`. False when there was no memory to do so.
bool examinePattern(const char* pattern, int options, PatternFacts* facts);

#endif
