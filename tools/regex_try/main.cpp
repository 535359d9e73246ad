// regex-try: try a pattern, a match or a replacement on the real module file, called
// the way a plugin calls it, without writing a plugin.
#include <limits.h>
#include <locale.h>
#include <stdio.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "command_line.h"
#include "commands.h"
#include "notes.h"
#include "report.h"
#include "session.h"
#include "traps.h"

namespace {

// Plugin memory beside the strings: the arrays the natives write into (error message,
// substrings, text), each with the plugin's guard cell, and a few by-reference cells.
const size_t kOutputCells = 4 * (host::Host::kStringBufferSize + 1) + 64;

// Loads and attaches the module file and checks that it registers the natives the
// commands call. On failure returns false with the reason in `error`.
bool openModule(host::Session& session, const std::string& path, std::string* error) {
  if (!session.open(path, error)) return false;
  for (const char* native :
       {"regex_compile", "regex_compile_ex", "regex_match", "regex_match_c", "regex_match_all",
        "regex_match_all_c", "regex_substr", "regex_replace", "regex_free", "regex_match_count",
        "regex_match_start", "regex_match_groups", "regex_substr_offset", "regex_substr_name",
        "regex_capture_count", "regex_quote"}) {
    if (!session.host().hasNative(native)) {
      *error = path + ": the module does not register the native " + native;
      return false;
    }
  }
  return true;
}

// The module file to load by default: the one of the server tree the tool is installed
// in (scripting/regex-try beside modules/), else the one built with the tool.
std::string defaultModule() {
  char self[PATH_MAX];
  const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  if (n > 0) {
    std::string path(self, static_cast<size_t>(n));
    path = path.substr(0, path.rfind('/') + 1) + "../modules/regex_zorven_i386.so";
    if (access(path.c_str(), F_OK) == 0) return path;
  }
  return REGEX_DEFAULT_MODULE;
}

// What to say after the report, for a matching error or no match: notes that the JSON
// object carries too.
std::vector<std::string> afterwards(const Arguments& args, const Report& report,
                                    host::Session& session) {
  std::vector<std::string> notes;
  if (report.matchFailed) {
    const std::string text = afterMatchingError(report.errorCode, args.subject);
    if (!text.empty()) {
      notes.push_back(std::string(report.errorCode == -10 ? "note: " : "hint: ") + text);
    }
  } else if (report.status == kNoMatch &&
             (args.command == "match" || args.command == "match-all")) {
    const std::string text =
        swappedArguments(session, args.subject, args.pattern, compileOptions(args));
    if (!text.empty()) notes.push_back("hint: " + text);
  }
  return notes;
}

void explainTrouble(const Report& report) {
  if (report.rejected) {
    fprintf(stderr, "regex-try: pattern rejected at offset %d: %s\n", report.errorOffset,
            report.errorMessage.c_str());
    return;
  }
  const NativeCall& last = report.calls.back();
  if (last.returned == REGEX_MATCH_ERROR) {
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
  args.module = defaultModule();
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
  } else if (args.command != "quote") {
    noteSubjectCuts(args, "the subject", args.subject.size());
  }
  for (const std::string& step : args.steps) subjectBytes += step.size() + 1;
  host::Session session(subjectBytes + args.pattern.size() + args.replacement.size() +
                        args.flags.size() + kOutputCells);
  if (!openModule(session, args.module, &error)) {
    fprintf(stderr, "regex-try: cannot use the module: %s\n", error.c_str());
    return kTrouble;
  }
  if (args.version) {
    int interface = ZORVEN_INTERFACE_VERSION;
    zorven_module_info_s info;
    session.host().query(&interface, &info);
    printf("regex-try, with the module %s: %s %s\n", args.module.c_str(), info.name, info.version);
    return kMatched;
  }
  if (args.command == "calls") {
    return runCalls(args, session);
  }
  Report report;
  report.status =
      args.lines ? runLines(args, lines, session, report) : runCommand(args, session, report);
  report.log = session.logText();
  const std::vector<std::string> later =
      args.lines ? std::vector<std::string>() : afterwards(args, report, session);
  report.notes = takeNotes();
  for (const std::string& text : later) report.notes.push_back(text);
  if (args.lines) {
    // The lines are printed; what is left is a rejected pattern and the module's log.
    if (report.rejected && args.json) {
      printJson(report, false);
    } else if (report.rejected && !args.textOnly) {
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
  for (const std::string& text : later) {
    const size_t colon = text.find(": ");
    addNote(text.substr(0, colon).c_str(), text.substr(colon + 2));
  }
  return report.status;
}
