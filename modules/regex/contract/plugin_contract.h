// What a plugin sees of the module: the natives' return codes, regex_replace's flags,
// the flag letters of a pattern, the longest string a native reads or writes back, and
// every message of the module's own that reaches a plugin or the server's log (the
// engine's own messages pass through unchanged). scripting/include/regex.inc spells the
// same values for Pawn. The module, the tools, the benchmarks and the fuzz targets take
// them from here (CMake target regex_contract), the limits beside them from
// module_limits.h.
#ifndef REGEX_PLUGIN_CONTRACT_H
#define REGEX_PLUGIN_CONTRACT_H

#include <pcre.h>

// Return codes shared by the natives.
#define REGEX_PATTERN_REJECTED (-1)
#define REGEX_MATCH_ERROR (-2)
#define REGEX_NO_MATCH 0
// The -1 of the natives that read results: regex_match_start for a match that does not
// exist (or an invalid handle), regex_substr_name for a name the pattern has no group
// of, regex_capture_count for an invalid handle. regex.inc has no names for them: a
// plugin tests those results with >= 0 or == 1.
#define REGEX_NO_SUCH_MATCH (-1)
#define REGEX_NO_SUCH_NAME (-1)
#define REGEX_NO_PATTERN (-1)

// regex_replace flags. NOCOPY keeps only the replacements, FIRSTONLY replaces only the
// first match; with CUT_AT_END the text is the one the call gives with unbounded room,
// cut at the end of the buffer.
#define REGEX_FORMAT_DEFAULT 0
#define REGEX_FORMAT_NOCOPY (1 << 0)
#define REGEX_FORMAT_FIRSTONLY (1 << 1)
#define REGEX_FORMAT_CUT_AT_END (1 << 2)

// The host's temporary string buffers hold 16384 bytes, so a plugin string (and the
// most a native can write back) is at most 16383 characters.
#define REGEX_MAX_STRING_LENGTH 16383

// The engine options of flag letters: "i" PCRE_CASELESS, "m" PCRE_MULTILINE, "s"
// PCRE_DOTALL, "x" PCRE_EXTENDED. Every other character is ignored; null means none.
inline int optionsFromLetters(const char* flags) {
  int options = 0;
  for (const char* c = flags; c && *c; c++) {
    switch (*c) {
      case 'i':
        options |= PCRE_CASELESS;
        break;
      case 'm':
        options |= PCRE_MULTILINE;
        break;
      case 's':
        options |= PCRE_DOTALL;
        break;
      case 'x':
        options |= PCRE_EXTENDED;
        break;
      default:
        break;
    }
  }
  return options;
}

// The messages of a rejected pattern that are the module's own. A compile, or a native
// that needed memory for a new handle, that ran out of memory (the offset 0).
#define REGEX_OUT_OF_MEMORY "out of memory"
// \C in UTF-8 mode, known only once the engine has compiled the pattern (a (*UTF8)
// inside the pattern counts).
#define REGEX_BYTE_ESCAPE_IN_UTF8 "\\C is not allowed in UTF-8 mode"
// Refused before the engine sees them, as their compile would stall (module_limits.h).
#define REGEX_CASELESS_RANGE_TOO_WIDE "caseless character classes span too many characters"
#define REGEX_CALLS_TOO_DEEP "subroutine calls nested too deeply"
// Refused where the engine would take them wrongly, in the engine's own wording for the
// same fault elsewhere.
#define REGEX_MISSING_GROUP "reference to non-existent subpattern"
#define REGEX_DEFINE_BRANCHES "DEFINE group contains more than one branch"

// The one line the module logs, through the host's error logger with the log tag
// "REGEX", for a handle that names no compiled pattern.
#define REGEX_INVALID_HANDLE_MESSAGE "Invalid regex handle %d"

#endif
