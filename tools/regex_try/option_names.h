// Names for the numbers a plugin passes and receives: the engine's compile options,
// the replace flags and the engine's error codes. The values come from the engine's
// header and the module's flag definitions, never typed in by hand.
#ifndef REGEX_TRY_OPTION_NAMES_H
#define REGEX_TRY_OPTION_NAMES_H

#include <string>
#include <vector>

struct NamedValue {
  const char* name;      // the tool's name: caseless, cut-at-end, PCRE_ERROR_NOMATCH
  const char* constant;  // the include's name: PCRE_CASELESS, REGEX_FORMAT_CUT_AT_END
  int value;
  const char* alias;  // one more name the tool takes (utf for utf8), or null
};

const std::vector<NamedValue>& compileOptionNames();  // caseless, utf8, dupnames, ...
const std::vector<NamedValue>& replaceFlagNames();    // default, nocopy, firstonly, cut-at-end
const std::vector<NamedValue>& errorCodeNames();      // PCRE_ERROR_...

// Parses a list of names from `table` and numbers (decimal or 0x hex), OR-ed together.
// Items are separated by "," or by "|" as in a plugin's source, with blanks around them
// ignored; a name is the tool's, its alias or the include's constant, case and the
// difference between "-" and "_" not counting. On failure returns false with the
// offending item in `bad`.
bool parseNamedValues(const std::string& text, const std::vector<NamedValue>& table, int* value,
                      std::string* bad);

// The table's names, each followed by its alias in parentheses, separated by ", " and
// broken into lines of at most `width` characters.
std::vector<std::string> listNames(const std::vector<NamedValue>& table, size_t width);

// The engine's name of an error code, or "" for a code it has no name for.
std::string errorCodeName(int code);

#endif
