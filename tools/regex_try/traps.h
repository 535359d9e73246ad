// Silent traps the module cannot warn about, and the tool can: what the engine makes of
// the pattern, template references to groups the pattern lacks, non-ASCII text under a
// pattern that reads bytes or ASCII classes, a subject and pattern given the wrong way
// round, and what to do about a matching error.
#ifndef REGEX_TRY_TRAPS_H
#define REGEX_TRY_TRAPS_H

#include <stddef.h>

#include <string>
#include <vector>

#include "session.h"

// The pattern as the engine compiles it with the options the module would pass.
struct PatternInfo {
  bool compiled = false;
  int captureCount = 0;
  bool utf8 = false;               // PCRE_UTF8, or (*UTF8) in the pattern
  bool ucp = false;                // PCRE_UCP, or (*UCP)
  std::vector<std::string> names;  // by group number, "" for a group without a name
};
PatternInfo examinePattern(const std::string& pattern, int options);

// Warns about each reference of `tmpl` to a group number or name the pattern lacks:
// the module keeps such a reference as it was written.
void warnUnknownReferences(const std::string& tmpl, const PatternInfo& info);

// Notes what the pattern makes of non-ASCII bytes in `subject` (named by `what`): one
// character a byte when it is not UTF-8, ASCII-only \b, \w, \d and \s without PCRE_UCP.
void noteNonAscii(const std::string& what, const std::string& subject, const std::string& pattern,
                  const PatternInfo& info);

// The offset of the character at which `text` stops being UTF-8, as the engine's check
// finds it, or npos for valid UTF-8.
size_t utf8BreakAt(const std::string& text);

// What follows a matching error with `code` on `subject`: the text of a note, or "".
std::string afterMatchingError(int code, const std::string& subject);

// After no match: a hint when the subject, compiled by the module as a pattern with
// the same options, matches the pattern taken as text (the order of grep), or "". The
// session's plugin memory is reset first.
std::string swappedArguments(host::Session& session, const std::string& subject,
                             const std::string& pattern, int options);

#endif
