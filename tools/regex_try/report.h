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

struct Report {
  std::string command;
  std::vector<NativeCall> calls;
  bool rejected = false;  // the pattern: its message, the offset and the pattern itself
  std::string errorMessage;
  int errorOffset = 0;
  std::string pattern;
  std::vector<std::string> substrings;             // every recorded substring, in order
  std::vector<std::vector<RecordedPair>> matches;  // the same, match by match
  bool haveText = false;                           // the rewritten text of a replace
  std::string text;
  std::vector<std::string> log;
  int status = 0;
};

void printText(const Report& report);
void printJson(const Report& report);
// The rewritten text, or else every substring, each on a line of its own, unescaped.
void printTextOnly(const Report& report);

// A byte string as a double-quoted literal: printable ASCII and whole UTF-8 characters
// as they are, other bytes escaped (\n, \t, \r, \", \\, \xNN).
std::string quoted(const std::string& bytes);

#endif
