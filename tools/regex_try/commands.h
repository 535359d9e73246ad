// The sub-commands: each calls the natives a plugin would call for it and records
// every call in the report.
#ifndef REGEX_TRY_COMMANDS_H
#define REGEX_TRY_COMMANDS_H

#include <string>
#include <vector>

#include "command_line.h"
#include "report.h"
#include "session.h"

// Exit statuses, as grep has them.
const int kMatched = 0;  // matched, replaced or compiled
const int kNoMatch = 1;  // no match, nothing replaced
const int kTrouble = 2;  // bad usage, a module that does not load, a rejected pattern, an error

// Runs args.command on the attached module; returns its exit status.
int runCommand(const Arguments& args, host::Session& session, Report& report);

// Runs args.command with --lines: the pattern compiled once (its rejection recorded in
// `report`), then every line, each result printed as it comes (errors on standard
// error). Returns 0 when a line matched, 1 when none did, 2 on any error.
int runLines(const Arguments& args, const std::vector<std::string>& lines, host::Session& session,
             Report& report);

// calls: the pattern compiled, then each step of args.steps on its handle, each call
// printed as it returns with the lines the module logged. Returns 0, or 2 when the
// pattern was rejected.
int runCalls(const Arguments& args, host::Session& session);

// Notes on standard error where the host, or regex_replace's maximum, cuts a subject
// of `length` bytes before matching; `what` names it ("the subject", "line 3").
void noteSubjectCuts(const Arguments& args, const std::string& what, size_t length);

// Warns on standard error about the characters of `flags` that the module ignores.
void warnIgnoredLetters(const std::string& flags);

// "matching error -8 (PCRE_ERROR_MATCHLIMIT)".
std::string matchingError(cell code);

// The engine options the module compiles the pattern with: the numbers, or the letters.
int compileOptions(const Arguments& args);

#endif
