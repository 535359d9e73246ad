// Reads a pattern's text the way the engine's compiler reads it, and reports its parts
// to a visitor: groups and their numbers, subroutine calls, back
// references, escapes, character classes and their ranges, verbs and the repeats that
// follow items. It follows what changes the reading: \Q...\E, character classes,
// comments and white space of extended mode (scoped to groups like every option
// setting), escaped backslashes, branch-reset numbering, and the leading (*...) items
// that set UTF-8 mode and the newline convention.
//
// It also tells where an item stands at the start of its branch, before anything that
// must match a character (the engine's start-up analyses look only there), and reads a
// (?# comment between a quantifier and its "+" or "?" as nothing, as later releases of
// the engine do; the module removes such comments before the engine reads the text.
//
// The scan looks only at the text. It does not check the pattern; text the engine would
// reject is read as far as it goes, and what the visitor learns of it then does not
// matter, since the engine's own compile rejects it.
#ifndef REGEX_PATTERN_SCAN_H
#define REGEX_PATTERN_SCAN_H

#include <stdint.h>

#include "module_limits.h"

// A repeat after an item. min 1 and max 1 when there is none; max -1 is unbounded.
struct ScanRepeat {
  int min = 1;
  int max = 1;
  bool possessive = false;
  bool present = false;
  int itemOffset = 0;  // where the repeated item begins (a group's "(")
  int end = 0;         // just past the repeat (past the item when there is none)
};

enum class ScanGroupKind {
  Capture,
  NonCapture,  // (?: and option scopes such as (?i:
  Atomic,
  BranchReset,
  Lookahead,
  NegativeLookahead,
  Lookbehind,
  NegativeLookbehind,
  Condition,
};

struct ScanGroup {
  ScanGroupKind kind;
  int offset;        // of its "("
  int number;        // a capture's number, else 0
  const char* name;  // a named capture's name (into the pattern), else null
  int nameLength;
  // Opened at the start of its branch, nothing before it in the pattern having to
  // match a character (lookarounds and groups that may match nothing aside); never
  // inside an assertion.
  bool atStart = false;
  bool isCondition = false;  // an assertion that is the condition of a conditional group
  int alternatives = 1;      // at its close: its branches ("|" + 1)
  int end = 0;               // at its close: just past its ")"
};

// What a subroutine call or a back reference names: a group number (0 for the whole
// pattern), or a name when `name` is not null.
struct ScanTarget {
  int number;
  const char* name;
  int nameLength;
};

// A character class as a whole.
struct ScanClass {
  int offset = 0;                 // of its "["
  int end = 0;                    // just past its "]"
  bool negated = false;           // [^...]
  bool singleCharacter = false;   // it holds one character and nothing else
  bool caseless = false;          // read under the i option
  bool onlyCharacters = true;     // characters and ranges only: no \d, \p, [:alpha:] ...
  bool negatedType = false;       // \D, \S, \W or a negated POSIX class such as [:^alpha:]
  bool property = false;          // \p or \P
  uint32_t lowest = 0xFFFFFFFFu;  // the lowest of its characters and range starts
  bool utf8 = false;              // read in UTF-8 mode
  bool ucp = false;               // PCRE_UCP or a leading (*UCP)
  ScanRepeat repeat;              // the repeat after it
};

class ScanVisitor {
 public:
  virtual ~ScanVisitor() {}
  virtual void openGroup(const ScanGroup& /*group*/) {}
  virtual void closeGroup(const ScanGroup& /*group*/, const ScanRepeat& /*repeat*/) {}
  virtual void call(int /*offset*/, const ScanTarget& /*target*/) {}
  virtual void backReference(int /*offset*/, const ScanTarget& /*target*/) {}
  // A backslash escape that is not a character: \C, \X, \R, \K, \b, \d and the like;
  // `letter` is the character after the backslash.
  virtual void escape(int /*offset*/, char /*letter*/, const ScanRepeat& /*repeat*/) {}
  // A range of a character class, from its first character to its last, in code points
  // in UTF-8 mode and bytes otherwise; `caseless` when it is read under the i option.
  virtual void classRange(int /*classOffset*/, uint32_t /*first*/, uint32_t /*last*/,
                          bool /*caseless*/) {}
  virtual void characterClass(const ScanClass& /*found*/) {}
  // A verb after the leading ones: (*ACCEPT), (*MARK:x) and the like; the name is
  // what stands between "(*" and ":" or ")".
  virtual void verb(int /*offset*/, const char* /*name*/, int /*length*/) {}
  // An item that is one literal character (the text's own, an escaped one or one given
  // by \x), with the repeat after it: `repeat.itemOffset` is where it begins, and
  // `repeat.end`, when no repeat follows, just past it.
  virtual void character(const ScanRepeat& /*repeat*/) {}
  // Any repeat, of whatever item it follows (a group's also comes with closeGroup, an
  // escape's with escape), reported as it is read.
  virtual void repeat(const ScanRepeat& /*repeat*/) {}
  // Where a branch begins: just after a group's opening (its "(", "(?:", "(?<name>" and
  // the like), and just after a "|" (of the whole pattern too). Not reported for the
  // branches of a condition, (?(...)yes|no).
  virtual void branchStart(int /*offset*/) {}
  // A back reference or a subroutine call with the repeat after it (reported after
  // backReference or call); `atStart` as for ScanGroup.
  virtual void referenceRepeat(int /*offset*/, bool /*isCall*/, bool /*atStart*/,
                               const ScanRepeat& /*repeat*/) {}
  // The condition of a conditional group that is not an assertion: the text between
  // "(?(" and ")", which starts at `textOffset`. Reported after openGroup.
  virtual void condition(int /*groupOffset*/, int /*textOffset*/, int /*textLength*/) {}
  // A (?# comment between a quantifier and its "+" or "?", from its "(" to just past
  // its ")": nothing to later releases of the engine, an error to this one.
  virtual void commentInRepeat(int /*start*/, int /*end*/) {}
};

// The deepest nesting of groups a scan follows (module_limits.h).
const int kMaxScanDepth = REGEX_MAX_SCAN_DEPTH;

struct ScanResult {
  bool complete = false;  // false: the text nests too deeply to follow to its end
  bool utf8 = false;      // PCRE_UTF8, or a leading (*UTF8) or (*UTF)
  int bodyStart = 0;      // where the pattern begins after its leading (*...) items
  int captures = 0;       // the capturing groups, numbered as the engine numbers them
};

// Reads `pattern` compiled with `options`.
ScanResult scanPattern(const char* pattern, int options, ScanVisitor* visitor);

#endif
