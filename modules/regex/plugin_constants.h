// The numbers a plugin sees: the natives' return codes, regex_replace's flags and the
// longest string a native reads or writes back. scripting/include/regex.inc spells the
// same values for Pawn; the module, the tools and the tests take them from here.
#ifndef REGEX_PLUGIN_CONSTANTS_H
#define REGEX_PLUGIN_CONSTANTS_H

// Return codes shared by the natives.
#define REGEX_PATTERN_REJECTED (-1)
#define REGEX_MATCH_ERROR (-2)
#define REGEX_NO_MATCH 0

// What regex_replace_fn writes into its result cell, beside the engine's codes, when it
// returns REGEX_MATCH_ERROR: the handle's own regex_replace_fn is running (a call from its
// callback that would change or free it), the callback is no public function of the
// plugin, the callback ended with an abstract machine error, or the replaces running
// inside one another's callbacks are already REGEX_REPLACE_FN_DEPTH deep.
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

#endif
