// What one run of the tool saw, and its two renderings: text for people, one JSON
// object for scripts. Only the rendering lives here; the values come from the natives.
#ifndef REGEX_TRY_REPORT_H
#define REGEX_TRY_REPORT_H

#include <string>
#include <vector>

#include "zorven_interface.h"

struct NativeCall {
  std::string native;
  cell returned = 0;
  std::string meaning;  // of the return value
  bool showCell = false;
  bool cellWritten = false;
  cell cellValue = 0;
  std::string cellMeaning;
};

// One recorded substring of a match: the whole match (number 0) or a group.
struct RecordedPair {
  int number = 0;
  std::string name;  // the group's name, "" when it has none
  cell index = 0;    // the index regex_substr takes
  cell start = -1;   // byte offsets in the subject, end exclusive; -1 for an unset group
  cell end = -1;
  std::string text;  // as regex_substr gives it
};

// One match of the handle's last match operation: the substrings it recorded, the
// groups of the pattern it did not record (above the highest one that took part), and
// for a replace whether it was one of those replaced.
struct RecordedMatch {
  std::vector<RecordedPair> pairs;
  std::vector<RecordedPair> notRecorded;  // number and name only
  bool replaced = false;
};

// The version of the JSON object's fields: raised when a field changes or goes, not
// when one is added.
const int kJsonVersion = 1;

struct Report {
  std::string command;
  std::vector<NativeCall> calls;
  bool rejected = false;  // the pattern: its message, the offset and the pattern itself
  std::string errorMessage;
  int errorOffset = 0;
  std::string pattern;
  std::vector<std::string> substrings;  // every recorded substring, in order
  std::vector<RecordedMatch> matches;   // the same, match by match
  bool replace = false;                 // matches of a replace: mark the replaced
  bool haveText = false;                // the rewritten text of a replace, or quote's pattern
  std::string text;
  bool haveGroups = false;  // compile: the pattern's groups, as the natives give them
  cell captureCount = 0;
  std::vector<RecordedPair> groups;  // number and name, from 1
  bool matchFailed = false;          // a matching error: its code
  cell errorCode = 0;
  std::string subject;             // for -t: the plugin's string, unchanged
  std::vector<std::string> notes;  // "warning: ...", "note: ...", as on standard error
  int line = 0;                    // --lines: the line's number, from 1
  std::vector<std::string> log;
  int status = 0;
};

void printText(const Report& report);
// One JSON object; `pretty` spreads it over lines, else it takes one line (JSON Lines).
void printJson(const Report& report, bool pretty = true);
// The rewritten text (or the unchanged string when nothing was replaced), or else one
// line a match: its substrings as they are, separated by tabs, "\N" for a group that
// took no part.
void printTextOnly(const Report& report);
// The matches of `report` as printText shows them.
void printMatches(const Report& report);

// A byte string as a double-quoted literal: printable ASCII and whole UTF-8 characters
// as they are, other bytes escaped (\n, \t, \r, \", \\, \xNN).
std::string quoted(const std::string& bytes);

#endif
