// What the module needs to know of a pattern's text before and after the engine
// compiles it: whether to reject it up front, and the features the JIT decision looks
// at. One scan of the text (pattern_scan.h) finds them all.
#ifndef REGEX_PATTERN_FACTS_H
#define REGEX_PATTERN_FACTS_H

// Subroutine calls the engine's compiler may follow, counted along every chain of
// calls: nested calls multiply, and the compiler's own analyses walk them without end
// (measured on Debian's PCRE 8.39: 31 groups of two calls to the next take 110 s; the
// time doubles with each group, about 80 ns a path; 14 groups of three calls take
// 93 ms). 200,000 keeps such a compile under about 10 ms, and is far above what any
// grammar of named groups needs.
#define REGEX_MAX_CALL_EXPANSIONS 200000UL
// Characters of the ranges of caseless character classes in UTF-8 mode: the compiler
// looks up the other cases of every one, 6.0 to 6.5 ns a character on an idle machine
// and up to about 8 on a busy one (measured: 6.7 ms for [\x{0}-\x{10ffff}], 22.6 ms for
// [\x{0}-\x{ffff}] 54 times, 337 ms for 83 full ranges in 998 bytes). Two million keep
// such a compile under about 16 ms, and take one full range and more.
#define REGEX_MAX_CASELESS_RANGE 2000000UL

// The message of a pattern refused for a \C in UTF-8 mode, which is known only once the
// engine has compiled it (a (*UTF8) inside the pattern counts).
#define REGEX_BYTE_ESCAPE_IN_UTF8 "\\C is not allowed in UTF-8 mode"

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
  bool branchReset = false;        // (?|
  bool selfReference = false;      // a back reference inside the group it refers to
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
