// Right answers where Debian's engine (PCRE 8.39) gives wrong ones that its later
// releases fixed. Each fault is met only in the patterns whose text has the shape that
// triggers it, read by the pattern scan; every other pattern is compiled with the
// plugin's text and options, as before.
//
//   - The start-up optimisations after a leading lookahead ((?=.*X)X$), after a leading
//     back reference or subroutine call that may match nothing ((?=(a))\1?b,
//     (?&xxx)*ABC(?<xxx>XYZ)), skip matches: PCRE_NO_START_OPTIMIZE, where the
//     engine's compile records a first character or a start at line starts, the data
//     these faults get wrong. Where it records neither, the start-up stays on: turned
//     off, it would try positions the engine rightly skips (its minimum length among
//     them), and a pattern's own (*LIMIT_MATCH=n) could stop a call the engine answers
//     at once. A leading lookahead also gets an empty group before it, since under
//     PCRE_DOTALL the engine takes a .* at its start as anchoring the whole pattern.
//   - A conditional group of one branch at the start, whose branch is anchored
//     ((?(1)^())b), anchors the whole pattern: an empty group goes before it.
//   - A repeated negated class of characters from U+0100 up only, in UTF-8 mode, is
//     made possessive where it must not be ([^\x{100}-\x{ffff}]*[\x80-\xff]):
//     PCRE_NO_AUTO_POSSESS.
//   - A class holding \D, \S, \W (or a negated POSIX class) and a property, in UTF-8
//     mode without PCRE_UCP, misses the characters above U+00FF ([\W\pL]): the class is
//     rewritten as a group that adds them (or, for a negated class, keeps them out).
//   - (?(R) and (?(DEFINE), and other names in a condition, are read as a reference to
//     a group whose name only begins with them: R gets a 0 after it ((?(R0) means the
//     same), DEFINE becomes an assertion that always fails ((?!)), and any other such
//     name is refused as the later engine refuses it.
//   - A (?# comment between a quantifier and its "+" or "?" is removed.
//   - A pattern of more than 20 named groups that fails in the engine's first pass (21
//     of them and a missing ")") leaves the list of their names allocated, a block for
//     every such call: each compile notes the blocks the engine allocates, and a failed
//     one gives back those the engine still holds (compileWithoutLeaks).
//   - [[:<:]] and [[:>:]] are read as the texts \b(?=\w) and \b(?<=\w) from the
//     engine's own memory: where their group is one past the nesting limit, the error
//     offset points into that memory, far outside the pattern (250 groups around
//     [[:<:]]). The offset becomes that of the end of the item the engine was reading
//     (errorOffsetInPattern).
// pattern_rewrite.h makes the rewrites, and maps the engine's error offsets back into
// the plugin's text.
#ifndef REGEX_ENGINE_WORKAROUNDS_H
#define REGEX_ENGINE_WORKAROUNDS_H

#include <pcre.h>

#include "pattern_facts.h"
#include "pattern_scan.h"
#include "plugin_contract.h"  // the messages of its refusals

// A repeated negated class of characters and ranges from U+0100 up, in UTF-8 mode (one
// character alone is not compiled as a class).
inline bool wideNegatedClass(const ScanClass& found) {
  return found.utf8 && found.negated && !found.singleCharacter && found.onlyCharacters &&
         found.lowest >= 0x100 && found.lowest != 0xFFFFFFFFu && found.repeat.present &&
         !found.repeat.possessive && found.repeat.min != found.repeat.max;
}

// A class with \D, \S, \W or a negated POSIX class and a property, in UTF-8 mode
// without Unicode properties for \d, \s and \w.
inline bool negatedTypeWithProperty(const ScanClass& found) {
  return found.utf8 && !found.ucp && found.negatedType && found.property;
}

// A conditional group of one branch at the start of its branch.
inline bool leadingSingleBranchCondition(const ScanGroup& group) {
  return group.kind == ScanGroupKind::Condition && group.atStart && group.alternatives == 1;
}

// Whether a condition's text (between "(?(" and ")") names a group by name, R and
// DEFINE included, rather than by number or as an assertion.
inline bool conditionNamesAGroup(const char* text, int length) {
  if (length <= 0) return false;
  const char c = text[0];
  return !(c >= '0' && c <= '9') && c != '+' && c != '-';
}

// The compile options that may be added to the plugin's for a pattern with these
// facts: PCRE_NO_START_OPTIMIZE is added only where the compile needs it
// (compileWithWorkarounds).
inline int workaroundOptions(const PatternFacts& facts) {
  int options = 0;
  if (facts.leadingLookahead || facts.leadingOptionalReference) options |= PCRE_NO_START_OPTIMIZE;
  if (facts.wideNegatedClassRepeat) options |= PCRE_NO_AUTO_POSSESS;
  return options;
}

// pcre_compile, with what a failed compile leaves allocated given back. The engine's
// allocation hooks are set around it and put back after.
pcre* compileWithoutLeaks(const char* text, int options, const char** error, int* errorOffset);

// The engine's error offset for `pattern` compiled with `options`, made one in the
// pattern: an offset outside it (read inside [[:<:]] or [[:>:]]) becomes the end of the
// first such item where a compile of the pattern up to it fails outside it too, or the
// pattern's length where none does.
int errorOffsetInPattern(const char* pattern, int options, int offset);

// The engine's compile of `pattern` with `options` and the workarounds its facts call
// for; null when it is rejected, with the message and an offset in `pattern`.
pcre* compileWithWorkarounds(const char* pattern, int options, const PatternFacts& facts,
                             const char** error, int* errorOffset);

// The options of workaroundOptions that the engine's compile `re` was made with, the
// plugin's own among them: what a second compile of the same text takes to give the
// same answers.
int workaroundOptionsOf(const pcre* re);

#endif
