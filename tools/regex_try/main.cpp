// regex-try: try a pattern, a match or a replacement on the real module file, called
// the way a plugin calls it, without writing a plugin.
#include <stdint.h>
#include <stdio.h>

#include <algorithm>
#include <string>

#include "command_line.h"
#include "module_session.h"
#include "option_names.h"
#include "report.h"

namespace {

const int kMatched = 0;
const int kNoMatch = 1;
const int kTrouble = 2;

// What the plugin leaves in a result cell before the call: a value no native writes,
// so the report can tell a cell left alone from one that was written.
const cell kUnwritten = INT32_MIN;

enum class Native { Compile, OneCall, WithHandle, Replace };

std::string returnMeaning(Native kind, cell value) {
  if (value == -1 && kind != Native::WithHandle && kind != Native::Replace) return "pattern rejected";
  if (value == -2 && kind != Native::Compile) return "matching error";
  if (value == 0) return kind == Native::Replace ? "nothing replaced" : "no match";
  if (value > 0) {
    if (kind == Native::WithHandle) return "pairs recorded";
    if (kind == Native::Replace) return "replacements made";
    return "a handle";
  }
  return "not a documented result";
}

std::string cellMeaning(cell returned, cell value) {
  if (returned == -1) return "error offset";
  if (returned == -2) {
    const std::string name = errorCodeName(value);
    return name.empty() ? "engine error code" : name;
  }
  if (returned > 0 && value > 0) return "pairs recorded";
  return "";
}

class Run {
 public:
  Run(const Arguments& args, ModuleSession& session, Report& report)
      : args_(args), session_(session), report_(report) {}

  // Calls one native with a result cell at `cellArg` (or none, -1); the cell is shown
  // when this is the command's main call or the native wrote it.
  cell call(const char* native, Native kind, std::vector<cell> args, int cellArg, bool main) {
    cell resultCell = 0;
    if (cellArg >= 0) {
      resultCell = session_.ref(kUnwritten);
      args[static_cast<size_t>(cellArg)] = resultCell;
    }
    NativeCall record;
    record.native = native;
    record.returned = session_.call(native, args);
    record.meaning = returnMeaning(kind, record.returned);
    if (cellArg >= 0) {
      record.cellValue = session_.at(resultCell);
      record.cellWritten = record.cellValue != kUnwritten;
      record.cellMeaning = cellMeaning(record.returned, record.cellValue);
      record.showCell = main || record.cellWritten;
    }
    report_.calls.push_back(record);
    return record.returned;
  }

  // regex_compile or regex_compile_ex, as the arguments choose. Returns the handle, or
  // -1 with the rejection recorded.
  cell compile(bool numeric, bool main) {
    const cell pattern = session_.string(args_.pattern);
    const cell error = errorArray();
    const cell rc = numeric ? call("regex_compile_ex", Native::Compile,
                                   {pattern, args_.options, error, args_.maxLength, 0}, 4, main)
                            : call("regex_compile", Native::Compile,
                                   {pattern, 0, error, args_.maxLength, session_.string(args_.flags)},
                                   1, main);
    if (rc == -1) rejected(error);
    return rc;
  }

  int compileCommand() {
    const cell handle = compile(args_.haveOptions, true);
    return finish(handle, handle > 0 ? kMatched : kTrouble, false);
  }

  // match: regex_match with letters; with options there is no one-call native, so
  // compile with options and match through the handle.
  // match-all: regex_match_all with options; with letters, compile and match_all_c.
  int matchCommand(bool all) {
    const bool numeric = all ? !args_.haveFlags : args_.haveOptions;
    const bool oneCall = all == numeric;
    const cell subject = session_.string(args_.subject);
    if (oneCall) {
      const cell pattern = session_.string(args_.pattern);
      const cell error = errorArray();
      cell rc;
      if (all) {
        rc = call("regex_match_all", Native::OneCall,
                  {subject, pattern, args_.options, error, args_.maxLength, 0}, 5, true);
      } else if (args_.haveFlags) {
        rc = call("regex_match", Native::OneCall,
                  {subject, pattern, 0, error, args_.maxLength, session_.string(args_.flags)}, 2, true);
      } else {
        // Five arguments: the flag letters are optional.
        rc = call("regex_match", Native::OneCall, {subject, pattern, 0, error, args_.maxLength}, 2,
                  true);
      }
      if (rc == -1) rejected(error);
      return finish(rc, statusOf(rc), rc > 0);
    }
    const cell handle = compile(numeric, false);
    if (handle <= 0) {
      return finish(handle, kTrouble, false);
    }
    const cell rc = call(all ? "regex_match_all_c" : "regex_match_c", Native::WithHandle,
                         {subject, handle, 0}, 2, true);
    return finish(handle, statusOf(rc), rc > 0);
  }

  int replaceCommand() {
    const cell handle = compile(args_.haveOptions, false);
    if (handle <= 0) {
      return finish(handle, kTrouble, false);
    }
    // The plugin's array holds its string and as much as it declares.
    const size_t cells = std::max(args_.subject.size() + 1, cellsForMaxLength(args_.maxLength));
    const cell text = session_.array(cells);
    for (size_t i = 0; i < args_.subject.size(); i++) {
      session_.at(text + static_cast<cell>(i * sizeof(cell))) =
          static_cast<unsigned char>(args_.subject[i]);
    }
    const cell rc = call("regex_replace", Native::Replace,
                         {handle, text, args_.maxLength, session_.string(args_.replacement),
                          args_.format, 0},
                         5, true);
    if (rc > 0) {
      report_.haveText = true;
      report_.text = session_.readString(text);
    }
    return finish(handle, statusOf(rc), rc > 0);
  }

 private:
  cell errorArray() { return session_.array(cellsForMaxLength(args_.maxLength)); }

  void rejected(cell error) {
    report_.rejected = true;
    report_.pattern = args_.pattern;
    report_.errorMessage = session_.readString(error);
    const NativeCall& last = report_.calls.back();
    report_.errorOffset = last.cellWritten ? last.cellValue : 0;
  }

  static int statusOf(cell rc) { return rc > 0 ? kMatched : rc == 0 ? kNoMatch : kTrouble; }

  // Reads the substrings when there are results, frees the handle as a plugin must.
  int finish(cell handle, int status, bool readSubstrings) {
    if (handle > 0) {
      if (readSubstrings) {
        report_.substrings = session_.substrings(handle, args_.maxLength);
      }
      session_.free(handle);
    }
    return status;
  }

  const Arguments& args_;
  ModuleSession& session_;
  Report& report_;
};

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
  report.command = args.command;
  Run run(args, session, report);
  if (args.command == "compile") {
    report.status = run.compileCommand();
  } else if (args.command == "match") {
    report.status = run.matchCommand(false);
  } else if (args.command == "match-all") {
    report.status = run.matchCommand(true);
  } else {
    report.status = run.replaceCommand();
  }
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
