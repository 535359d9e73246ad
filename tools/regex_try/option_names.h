// Names for the numbers a plugin passes and receives: the engine's compile options,
// the replace flags and the engine's error codes. The values come from the engine's
// header and the module's flag definitions, never typed in by hand.
#ifndef REGEX_TRY_OPTION_NAMES_H
#define REGEX_TRY_OPTION_NAMES_H

#include <string>
#include <vector>

struct NamedValue {
  const char* name;
  int value;
};

const std::vector<NamedValue>& compileOptionNames();  // caseless, utf8, dupnames, ...
const std::vector<NamedValue>& replaceFlagNames();    // default, nocopy, firstonly, cut-at-end
const std::vector<NamedValue>& errorCodeNames();      // PCRE_ERROR_...

// Parses a comma-separated list of names from `table` (case does not matter) and
// numbers (decimal or 0x hex), OR-ed together. On failure returns false with the
// offending item in `bad`.
bool parseNamedValues(const std::string& text, const std::vector<NamedValue>& table, int* value,
                      std::string* bad);

// The engine's name of an error code, or "" for a code it has no name for.
std::string errorCodeName(int code);

#endif
