// regex-try: try a pattern, a match or a replacement on the real module file, called
// the way a plugin calls it, without writing a plugin.
#include <locale.h>
#include <stdio.h>

#include <algorithm>
#include <string>
#include <vector>

#include "command_line.h"
#include "commands.h"
#include "module_session.h"
#include "report.h"

namespace {

void explainTrouble(const Report& report) {
  if (report.rejected) {
    fprintf(stderr, "regex-try: pattern rejected at offset %d: %s\n", report.errorOffset,
            report.errorMessage.c_str());
    return;
  }
  const NativeCall& last = report.calls.back();
  if (last.returned == -2) {
    fprintf(stderr, "regex-try: %s\n", matchingError(last.cellValue).c_str());
  } else {
    fprintf(stderr, "regex-try: %s returned %d, which is not a documented result\n",
            last.native.c_str(), last.returned);
  }
}

}  // namespace

int main(int argc, char** argv) {
  // The echo of a rejected pattern measures characters as a UTF-8 terminal shows them.
  setlocale(LC_CTYPE, "C.UTF-8");
  Arguments args;
  args.module = REGEX_DEFAULT_MODULE;
  std::string error;
  if (!parseArguments(argc, argv, &args, &error)) {
    fprintf(stderr, "regex-try: %s\nTry 'regex-try --help'.\n", error.c_str());
    return kTrouble;
  }
  if (args.help) {
    fputs(usage().c_str(), stdout);
    return kMatched;
  }
  std::vector<std::string> lines;
  if (args.lines && !readLines(args.subject, &lines, &error)) {
    fprintf(stderr, "regex-try: %s\n", error.c_str());
    return kTrouble;
  }
  warnIgnoredLetters(args.flags);
  size_t subjectBytes = args.subject.size();
  if (args.lines) {
    subjectBytes = 0;
    for (const std::string& line : lines) subjectBytes = std::max(subjectBytes, line.size());
  } else {
    noteSubjectCuts(args, "the subject", args.subject.size());
  }
  ModuleSession session(subjectBytes + args.pattern.size() + args.replacement.size() +
                        args.flags.size());
  if (!session.open(args.module, &error)) {
    fprintf(stderr, "regex-try: cannot use the module: %s\n", error.c_str());
    return kTrouble;
  }
  Report report;
  report.status = args.lines ? runLines(args, lines, session, report)
                             : runCommand(args, session, report);
  report.log = session.log();
  if (args.lines) {
    // The lines are printed; what is left is a rejected pattern and the module's log.
    if (report.rejected && !args.textOnly) {
      printText(report);
    } else {
      for (const std::string& line : report.log) {
        fprintf(stderr, "regex-try: log: %s\n", quoted(line).c_str());
      }
    }
  } else if (args.json) {
    printJson(report);
  } else if (args.textOnly) {
    printTextOnly(report);
  } else {
    printText(report);
  }
  // Flushed first, so that a terminal or a 2>&1 shows the report before the message.
  fflush(stdout);
  if (report.status == kTrouble && (!args.lines || report.rejected)) {
    explainTrouble(report);
  }
  return report.status;
}
