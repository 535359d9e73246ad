// regex-try: try a pattern, a match or a replacement on the real module file, called
// the way a plugin calls it, without writing a plugin.
#include <stdio.h>

#include <string>

#include "command_line.h"
#include "commands.h"
#include "module_session.h"
#include "option_names.h"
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
    const std::string name = errorCodeName(last.cellValue);
    fprintf(stderr, "regex-try: matching error %d%s\n", last.cellValue,
            name.empty() ? "" : (" (" + name + ")").c_str());
  } else {
    fprintf(stderr, "regex-try: %s returned %d, which is not a documented result\n",
            last.native.c_str(), last.returned);
  }
}

}  // namespace

int main(int argc, char** argv) {
  Arguments args;
  args.module = REGEX_DEFAULT_MODULE;
  std::string error;
  if (!parseArguments(argc, argv, &args, &error)) {
    fprintf(stderr, "regex-try: %s\nTry 'regex-try --help'.\n", error.c_str());
    return kTrouble;
  }
  if (args.help) {
    fputs(kUsage, stdout);
    return kMatched;
  }
  const size_t longest = static_cast<size_t>(host::Host::kStringBufferSize - 1);
  if (args.subject.size() > longest) {
    fprintf(stderr, "regex-try: note: the subject has %zu characters; the host passes only the first %zu\n",
            args.subject.size(), longest);
  }
  ModuleSession session(args.subject.size() + args.pattern.size() + args.replacement.size() +
                        args.flags.size());
  if (!session.open(args.module, &error)) {
    fprintf(stderr, "regex-try: cannot use the module: %s\n", error.c_str());
    return kTrouble;
  }
  Report report;
  report.status = runCommand(args, session, report);
  report.log = session.log();
  if (args.json) {
    printJson(report);
  } else if (args.textOnly) {
    printTextOnly(report);
  } else {
    printText(report);
  }
  // Flushed first, so that a terminal or a 2>&1 shows the report before the message.
  fflush(stdout);
  if (report.status == kTrouble) {
    explainTrouble(report);
  }
  return report.status;
}
