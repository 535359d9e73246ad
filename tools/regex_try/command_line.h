// The tool's command line: a sub-command, its strings, and how the plugin would pass
// its options and buffer sizes.
#ifndef REGEX_TRY_COMMAND_LINE_H
#define REGEX_TRY_COMMAND_LINE_H

#include <string>
#include <vector>

#include "plugin_contract.h"
#include "zorven_interface.h"

struct Arguments {
  std::string command;  // compile, match, match-all, replace, quote, calls
  std::string subject;  // the text of quote
  std::string pattern;
  std::string replacement;  // the template of replace
  bool haveFlags = false;   // flag letters given: the natives that take letters
  std::string flags;
  bool haveOptions = false;  // numeric options given: the natives that take a number
  int options = 0;
  int format = 0;  // replace flags
  cell maxLength = REGEX_MAX_STRING_LENGTH;
  bool json = false;
  bool textOnly = false;     // only the rewritten text, or the substrings, raw
  bool lines = false;        // subject names a file ("-": standard input), one subject a line
  bool lineNumbers = false;  // --lines: each printed line after its number and ":"
  bool count = false;        // --lines: only the number of lines that matched
  std::vector<std::string>
      steps;  // calls: match=SUBJECT, match-all=SUBJECT, substr=N, free, compile
  bool help = false;
  bool version = false;
  std::string module;
};

// Fills `args` from the command line, reading standard input for a "-" subject (unless
// --lines is given, when the subject stays the file's name). On bad usage returns false
// with a message for the user in `error`.
bool parseArguments(int argc, char** argv, Arguments* args, std::string* error);

// The lines of the file `name`, or of standard input for "-", each without its newline;
// a last line without a newline counts too. On failure returns false with the reason.
bool readLines(const std::string& name, std::vector<std::string>* lines, std::string* error);

// The help text.
std::string usage();

#endif
