// The tool's command line: a sub-command, its strings, and how the plugin would pass
// its options and buffer sizes.
#ifndef REGEX_TRY_COMMAND_LINE_H
#define REGEX_TRY_COMMAND_LINE_H

#include <string>

#include "zorven_interface.h"

struct Arguments {
  std::string command;  // compile, match, match-all, replace
  std::string subject;
  std::string pattern;
  std::string replacement;  // the template of replace
  bool haveFlags = false;   // flag letters given: the natives that take letters
  std::string flags;
  bool haveOptions = false;  // numeric options given: the natives that take a number
  int options = 0;
  int format = 0;  // replace flags
  cell maxLength = 16383;
  bool json = false;
  bool textOnly = false;  // only the rewritten text, or the substrings, raw
  bool help = false;
  std::string module;
};

// Fills `args` from the command line, reading standard input for a "-" argument. On
// bad usage returns false with a message for the user in `error`.
bool parseArguments(int argc, char** argv, Arguments* args, std::string* error);

extern const char* const kUsage;

#endif
