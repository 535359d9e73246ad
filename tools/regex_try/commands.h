// The sub-commands: each calls the natives a plugin would call for it and records
// every call in the report.
#ifndef REGEX_TRY_COMMANDS_H
#define REGEX_TRY_COMMANDS_H

#include "command_line.h"
#include "module_session.h"
#include "report.h"

// Exit statuses, as grep has them.
const int kMatched = 0;  // matched, replaced or compiled
const int kNoMatch = 1;  // no match, nothing replaced
const int kTrouble = 2;  // bad usage, a module that does not load, a rejected pattern, an error

// Runs args.command on the attached module; returns its exit status.
int runCommand(const Arguments& args, ModuleSession& session, Report& report);

#endif
