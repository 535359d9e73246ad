// The numbers a plugin sees: the natives' return codes, regex_replace's flags and the
// longest string a native reads or writes back. scripting/include/regex.inc spells the
// same values for Pawn; the module, the tools and the tests take them from here.
#ifndef REGEX_PLUGIN_CONSTANTS_H
#define REGEX_PLUGIN_CONSTANTS_H

// Return codes shared by the natives.
#define REGEX_PATTERN_REJECTED (-1)
#define REGEX_MATCH_ERROR (-2)
#define REGEX_NO_MATCH 0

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
