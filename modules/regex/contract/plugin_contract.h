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

// What regex_replace_fn writes into its result cell, beside the engine's codes, when it
// returns REGEX_MATCH_ERROR: the handle's own regex_replace_fn is running (a call from its
// callback that would change or free it; regex_match_c, regex_match_all_c and
// regex_replace write it too), the callback is no public function of the plugin, the
// callback ended with an abstract machine error, or the replaces running inside one
// another's callbacks are already REGEX_REPLACE_FN_DEPTH deep.
#define REGEX_ERROR_HANDLE_BUSY (-100)
#define REGEX_ERROR_NO_CALLBACK (-101)
#define REGEX_ERROR_CALLBACK_FAILED (-102)
#define REGEX_ERROR_TOO_DEEP (-103)
#define REGEX_REPLACE_FN_DEPTH 8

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

// The lines the module logs, through the host's error logger with the log tag "REGEX":
// for a handle that names no compiled pattern, and for the mistakes of a replace by the
// plugin's own function (regex_replace_fn and regex_reply).
#define REGEX_INVALID_HANDLE_MESSAGE "Invalid regex handle %d"
// The native's name and the handle.
#define REGEX_BUSY_HANDLE_MESSAGE \
  "%s: regex handle %d is busy: its regex_replace_fn is running the callback that made this call"
#define REGEX_TOO_DEEP_MESSAGE                                                                \
  "regex_replace_fn: %d replaces already run inside one another's callbacks, the most there " \
  "may be"
// The callback's name; then its name, the machine's error and the match.
#define REGEX_NO_CALLBACK_MESSAGE "regex_replace_fn: \"%s\" is not a public function of the plugin"
#define REGEX_CALLBACK_FAILED_MESSAGE                                                         \
  "regex_replace_fn: the callback \"%s\" failed with abstract machine error %d at match %u; " \
  "the text is left as it was"
#define REGEX_REPLY_OUTSIDE_MESSAGE \
  "regex_reply: no regex_replace_fn callback is running to take the reply"
// The running callback's handle, then the one the reply named.
#define REGEX_REPLY_OTHER_HANDLE_MESSAGE \
  "regex_reply: the running callback is for regex handle %d, not %d"
// The reply's length and the most the text can hold.
#define REGEX_REPLY_CUT_MESSAGE \
  "regex_reply: a reply of %u characters is cut to the %u the text can hold"
// The bound of the replies (REGEX_MAX_REPLY_BYTES).
#define REGEX_REPLIES_TOO_LONG_MESSAGE \
  "regex_reply: the replies of one call pass %u bytes; the text is left as it was"

#endif
