// The natives each sub-command calls, in the order and with the arguments a plugin
// would use, and what they returned.
#include "commands.h"

#include <pcre.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>

#include <algorithm>
#include <string>
#include <vector>

#include "notes.h"
#include "option_names.h"
#include "plugin_contract.h"
#include "traps.h"

namespace {

// What the plugin leaves in a result cell before the call: a value no native writes,
// so the report can tell a cell left alone from one that was written.
const cell kUnwritten = INT32_MIN;

enum class Native { Compile, OneCall, WithHandle, Replace };

bool hasNonAscii(const std::string& text) {
  for (char c : text) {
    if (static_cast<unsigned char>(c) >= 0x80) return true;
  }
  return false;
}

std::string returnMeaning(Native kind, cell value) {
  if (value == REGEX_PATTERN_REJECTED && kind != Native::WithHandle && kind != Native::Replace) {
    return "pattern rejected";
  }
  if (value == REGEX_MATCH_ERROR && kind != Native::Compile) return "matching error";
  if (value == REGEX_NO_MATCH) return kind == Native::Replace ? "nothing replaced" : "no match";
  if (value > 0) {
    if (kind == Native::WithHandle) return "substrings recorded";
    if (kind == Native::Replace) return "replacements made";
    return "a handle";
  }
  return "not a documented result";
}

std::string cellMeaning(cell returned, cell value) {
  if (returned == REGEX_PATTERN_REJECTED) return "error offset";
  if (returned == REGEX_MATCH_ERROR) {
    const std::string name = errorCodeName(value);
    return name.empty() ? "engine error code" : name;
  }
  if (returned > 0 && value > 0) return "substrings recorded";
  return "";
}

class Run {
 public:
  Run(const Arguments& args, host::Session& session, Report& report)
      : args_(args), session_(session), report_(&report) {}

  // Calls one native, its result cell (every native called here has one) being
  // argument `cellArg`. The cell is shown when this is the command's main call or the
  // native wrote it.
  cell call(const char* native, Native kind, std::vector<cell> args, size_t cellArg, bool main) {
    const cell resultCell = session_.ref(kUnwritten);
    args[cellArg] = resultCell;
    NativeCall record;
    record.native = native;
    record.returned = session_.call(native, args);
    record.meaning = returnMeaning(kind, record.returned);
    record.cellValue = session_.at(resultCell);
    record.cellWritten = record.cellValue != kUnwritten;
    record.cellMeaning = cellMeaning(record.returned, record.cellValue);
    record.showCell = main || record.cellWritten;
    report_->calls.push_back(record);
    return record.returned;
  }

  // regex_compile or regex_compile_ex, as the arguments choose. Returns the handle, or
  // -1 with the rejection recorded.
  cell compile(bool numeric, bool main) {
    const cell pattern = session_.string(args_.pattern);
    const cell error = errorArray();
    const cell rc =
        numeric ? call("regex_compile_ex", Native::Compile,
                       {pattern, args_.options, error, args_.maxLength, 0}, 4, main)
                : call("regex_compile", Native::Compile,
                       {pattern, 0, error, args_.maxLength, session_.string(args_.flags)}, 1, main);
    if (rc == REGEX_PATTERN_REJECTED) rejected(error);
    return rc;
  }

  int compileCommand() {
    const cell handle = compile(args_.haveOptions, true);
    if (handle > 0) readGroups(handle);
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
                  {subject, pattern, 0, error, args_.maxLength, session_.string(args_.flags)}, 2,
                  true);
      } else {
        // Five arguments: the flag letters are optional.
        rc = call("regex_match", Native::OneCall, {subject, pattern, 0, error, args_.maxLength}, 2,
                  true);
      }
      if (rc == REGEX_PATTERN_REJECTED) {
        rejected(error);
      } else {
        noteNonAscii("the subject", args_.subject, args_.pattern, info());
      }
      noteMatchError(rc);
      return finish(rc, statusOf(rc), rc > 0);
    }
    const cell handle = compile(numeric, false);
    if (handle <= 0) {
      return finish(handle, kTrouble, false);
    }
    noteNonAscii("the subject", args_.subject, args_.pattern, info());
    const cell rc = call(all ? "regex_match_all_c" : "regex_match_c", Native::WithHandle,
                         {subject, handle, 0}, 2, true);
    noteMatchError(rc);
    return finish(handle, statusOf(rc), rc > 0);
  }

  int replaceCommand() {
    report_->replace = true;
    report_->subject = args_.subject;
    const cell handle = compile(args_.haveOptions, false);
    if (handle <= 0) {
      return finish(handle, kTrouble, false);
    }
    warnUnknownReferences(args_.replacement, info());
    noteNonAscii("the subject", args_.subject, args_.pattern, info());
    const cell text = textArray(args_.subject);
    const cell rc =
        call("regex_replace", Native::Replace,
             {handle, text, args_.maxLength, session_.string(args_.replacement), args_.format, 0},
             5, true);
    if (rc > 0) {
      report_->haveText = true;
      report_->text = session_.readString(text);
    }
    noteMatchError(rc);
    const int status = finish(handle, statusOf(rc), rc > 0);
    // Replacing goes left to right, so the count is that of the first matches.
    for (size_t m = 0; m < report_->matches.size(); m++) {
      report_->matches[m].replaced = rc > 0 && m < static_cast<size_t>(rc);
    }
    return status;
  }

  // quote: regex_quote, and the pattern it wrote.
  int quoteCommand() {
    const cell buffer = errorArray();
    NativeCall record;
    record.native = "regex_quote";
    record.returned =
        session_.call("regex_quote", {session_.string(args_.subject), buffer, args_.maxLength});
    record.meaning = "characters written";
    report_->calls.push_back(record);
    report_->haveText = true;
    report_->text = session_.readString(buffer);
    return kMatched;
  }

  // --lines: the pattern compiled once, then each line matched or rewritten through the
  // handle, as a plugin's filter runs on each chat message, and printed as it comes.
  int linesCommand(const std::vector<std::string>& lines) {
    const bool replace = args_.command == "replace";
    const bool all = args_.command == "match-all";
    const cell handle = compile(all ? !args_.haveFlags : args_.haveOptions, false);
    if (handle <= 0) {
      return finish(handle, kTrouble, false);
    }
    if (replace) warnUnknownReferences(args_.replacement, info());
    Report* whole = report_;
    // In JSON, the notes made before the first line go with it.
    std::vector<std::string> early = args_.json ? takeNotes() : std::vector<std::string>();
    int status = kNoMatch;
    bool trouble = false;
    bool notedNonAscii = false;
    size_t counted = 0;
    for (size_t n = 0; n < lines.size(); n++) {
      const std::string& line = lines[n];
      const std::string where = "line " + std::to_string(n + 1);
      const std::string prefix = args_.lineNumbers ? std::to_string(n + 1) + ":" : "";
      noteSubjectCuts(args_, where, line.size());
      // The first line that holds non-ASCII bytes stands for the others.
      if (!notedNonAscii && hasNonAscii(line)) {
        notedNonAscii = true;
        noteNonAscii(where, line, args_.pattern, info());
      }
      // Each line gets fresh plugin memory; the handle lives in the module.
      session_.reset();
      Report lineReport;
      lineReport.command = args_.command;
      lineReport.line = static_cast<int>(n + 1);
      lineReport.replace = replace;
      report_ = &lineReport;
      cell rc;
      if (replace) {
        const cell text = textArray(line);
        rc = call(
            "regex_replace", Native::Replace,
            {handle, text, args_.maxLength, session_.string(args_.replacement), args_.format, 0}, 5,
            true);
        if (rc > 0) {
          lineReport.haveText = true;
          lineReport.text = session_.readString(text);
        }
        if (!args_.count && !args_.json && (rc > 0 || args_.textOnly)) {
          printf("%s%s\n", prefix.c_str(), rc > 0 ? lineReport.text.c_str() : line.c_str());
        }
      } else {
        rc = call(all ? "regex_match_all_c" : "regex_match_c", Native::WithHandle,
                  {session_.string(line), handle, 0}, 2, true);
        if (rc > 0 && args_.json) {
          readMatches(handle);
        } else if (rc > 0 && args_.textOnly && !args_.count) {
          printWholeMatches(handle, prefix);
        } else if (rc > 0 && !args_.count) {
          printf("%s%s\n", prefix.c_str(), line.c_str());
        }
      }
      if (rc > 0) {
        status = kMatched;
        counted++;
      } else if (rc < 0) {
        lineReport.matchFailed = true;
        lineReport.errorCode = lineReport.calls.back().cellValue;
        fflush(stdout);
        fprintf(stderr, "regex-try: %s: %s\n", where.c_str(),
                matchingError(lineReport.errorCode).c_str());
        trouble = true;
      }
      if (args_.json) {
        lineReport.status = statusOf(rc);
        lineReport.notes = early;
        early.clear();
        for (std::string& text : takeNotes()) lineReport.notes.push_back(text);
        lineReport.log = session_.takeLogText();
        printJson(lineReport, false);
      }
      report_ = whole;
    }
    if (args_.count) printf("%zu\n", counted);
    return finish(handle, trouble ? kTrouble : status, false);
  }

  // calls: the natives of a plugin's life with one handle variable, as it goes; each
  // step's calls are printed as they return, with the lines they made the module log.
  int callsCommand() {
    cell variable = session_.ref(0);
    Report first;
    report_ = &first;
    session_.at(variable) = compile(args_.haveOptions, true);
    const bool compiled = session_.at(variable) > 0;
    if (compiled) readGroups(session_.at(variable));
    printStep();
    for (const std::string& step : args_.steps) {
      Report stepReport;
      report_ = &stepReport;
      const size_t equals = step.find('=');
      const std::string name = step.substr(0, equals);
      const std::string value = equals == std::string::npos ? "" : step.substr(equals + 1);
      // Fresh plugin memory for each step, the handle variable carried over.
      const cell handle = session_.at(variable);
      session_.reset();
      variable = session_.ref(handle);
      if (name == "compile") {
        session_.at(variable) = compile(args_.haveOptions, true);
      } else if (name == "match" || name == "match-all") {
        const cell rc = call(name == "match" ? "regex_match_c" : "regex_match_all_c",
                             Native::WithHandle, {session_.string(value), handle, 0}, 2, true);
        if (rc > 0) readMatches(handle);
      } else if (name == "substr") {
        const cell buffer = session_.array(host::cellsForMaxLength(args_.maxLength));
        const cell rc =
            plainCall("regex_substr", {handle, std::atoi(value.c_str()), buffer, args_.maxLength},
                      "copied", "nothing copied");
        if (rc > 0) {
          stepReport.haveText = true;
          stepReport.text = session_.readString(buffer);
        }
      } else {  // free
        plainCall("regex_free", {variable}, "released", "not a handle");
      }
      printStep();
      if (name == "free") printf("  handle variable: %d\n", session_.at(variable));
    }
    return compiled ? kMatched : kTrouble;
  }

 private:
  // What the engine makes of the pattern. Asked only once the module has compiled the
  // pattern: the module refuses, before compiling, patterns whose compile would take
  // the engine minutes.
  const PatternInfo& info() {
    if (!examined_) info_ = examinePattern(args_.pattern, compileOptions(args_));
    examined_ = true;
    return info_;
  }

  // A native without a result cell, its return value meaning `yes` when positive.
  cell plainCall(const char* native, std::vector<cell> args, const char* yes, const char* no) {
    NativeCall record;
    record.native = native;
    record.returned = session_.call(native, args);
    record.meaning = record.returned > 0 ? yes : no;
    report_->calls.push_back(record);
    return record.returned;
  }

  // The calls of one step and what they logged, each line with its Pawn error code.
  void printStep() {
    printText(*report_);
    for (const host::LogLine& line : session_.host().takeLog()) {
      printf("log: %s (error code %d%s)\n", quoted(line.text).c_str(), line.error,
             line.error == AMX_ERR_NATIVE ? ", AMX_ERR_NATIVE" : "");
    }
  }

  cell errorArray() { return session_.array(host::cellsForMaxLength(args_.maxLength)); }

  // The plugin's array for regex_replace: its string, and room for as much as it
  // declares.
  cell textArray(const std::string& subject) {
    return session_.textArray(subject, host::cellsForMaxLength(args_.maxLength));
  }

  // The text of each whole match of the handle's last match, one a line.
  void printWholeMatches(cell handle, const std::string& prefix) {
    const cell buffer = session_.array(host::cellsForMaxLength(args_.maxLength));
    const cell count = session_.call("regex_match_count", {handle});
    for (cell m = 0; m < count; m++) {
      const cell index = session_.call("regex_match_start", {handle, m});
      session_.call("regex_substr", {handle, index, buffer, args_.maxLength});
      printf("%s%s\n", prefix.c_str(), session_.readString(buffer).c_str());
    }
  }

  // compile: the pattern's groups as the natives give them: the count, and each name
  // the engine lists that regex_substr_name knows (0, not -1, on a handle without a
  // match).
  void readGroups(cell handle) {
    report_->haveGroups = true;
    report_->captureCount = session_.call("regex_capture_count", {handle});
    const cell buffer = session_.array(2);
    for (cell g = 1; g <= report_->captureCount; g++) {
      RecordedPair group;
      group.number = g;
      if (static_cast<size_t>(g) < info().names.size() && !info().names[g].empty() &&
          session_.call("regex_substr_name",
                        {handle, 0, session_.string(info().names[g]), buffer, 1}) != -1) {
        group.name = info().names[g];
      }
      report_->groups.push_back(group);
    }
  }

  void noteMatchError(cell rc) {
    if (rc != REGEX_MATCH_ERROR) return;
    report_->matchFailed = true;
    report_->errorCode = report_->calls.back().cellValue;
  }

  void rejected(cell error) {
    report_->rejected = true;
    report_->pattern = args_.pattern;
    report_->errorMessage = session_.readString(error);
    const NativeCall& last = report_->calls.back();
    report_->errorOffset = last.cellWritten ? last.cellValue : 0;
  }

  static int statusOf(cell rc) { return rc > 0 ? kMatched : rc == 0 ? kNoMatch : kTrouble; }

  // Reads the results when there are any, frees the handle as a plugin must.
  int finish(cell handle, int status, bool readResults) {
    if (handle > 0) {
      if (readResults) {
        readMatches(handle);
      }
      session_.free(handle);
    }
    return status;
  }

  // Every match the handle recorded, read one by one as a plugin reads them, each
  // substring with its offsets, its group's number and name, and its text; then the
  // groups of the pattern that the match did not record.
  void readMatches(cell handle) {
    const std::vector<std::string>& names = info().names;
    const cell buffer = session_.array(host::cellsForMaxLength(args_.maxLength));
    const cell start = session_.ref(-1);
    const cell end = session_.ref(-1);
    const cell count = session_.call("regex_match_count", {handle});
    const cell groups = session_.call("regex_capture_count", {handle});
    for (cell m = 0; m < count; m++) {
      const cell first = session_.call("regex_match_start", {handle, m});
      const cell pairs = session_.call("regex_match_groups", {handle, m});
      RecordedMatch match;
      for (cell g = 0; g < pairs; g++) {
        RecordedPair pair;
        pair.number = g;
        pair.index = first + g;
        if (static_cast<size_t>(g) < names.size()) pair.name = names[g];
        session_.call("regex_substr_offset", {handle, pair.index, start, end});
        pair.start = session_.at(start);
        pair.end = session_.at(end);
        session_.call("regex_substr", {handle, pair.index, buffer, args_.maxLength});
        pair.text = session_.readString(buffer);
        report_->substrings.push_back(pair.text);
        match.pairs.push_back(pair);
      }
      for (cell g = pairs > 0 ? pairs : 1; g <= groups; g++) {
        RecordedPair pair;
        pair.number = g;
        if (static_cast<size_t>(g) < names.size()) pair.name = names[g];
        match.notRecorded.push_back(pair);
      }
      report_->matches.push_back(match);
    }
  }

  const Arguments& args_;
  host::Session& session_;
  Report* report_;
  PatternInfo info_;
  bool examined_ = false;
};

}  // namespace

std::string matchingError(cell code) {
  const std::string name = errorCodeName(code);
  return "matching error " + std::to_string(code) + (name.empty() ? "" : " (" + name + ")");
}

int compileOptions(const Arguments& args) {
  return args.options | optionsFromLetters(args.flags.c_str());
}

void noteSubjectCuts(const Arguments& args, const std::string& what, size_t length) {
  const size_t longest = static_cast<size_t>(host::Host::kStringBufferSize - 1);
  const size_t passed = std::min(length, longest);
  // regex_replace cuts its text to the maximum before it matches: 0 for a negative one.
  const size_t maximum =
      args.maxLength < 0 ? 0 : std::min(static_cast<size_t>(args.maxLength), longest);
  const bool cutByMaximum = args.command == "replace" && passed > maximum;
  // Bytes, as the plugin's array holds them, one a cell.
  if (length > longest) {
    note(what + " has " + std::to_string(length) + " bytes; the host passes only the first " +
         std::to_string(longest));
  }
  if (cutByMaximum) {
    note(what + " has " + std::to_string(passed) + " bytes, more than the maximum of " +
         std::to_string(maximum) + ": regex_replace cuts it before matching");
  }
}

void warnIgnoredLetters(const std::string& flags) {
  std::string ignored;
  for (char letter : flags) {
    if (optionsFromLetters(std::string(1, letter).c_str()) == 0 &&
        ignored.find(letter) == std::string::npos) {
      ignored += letter;
    }
  }
  if (ignored.empty()) {
    return;
  }
  std::string listed;  // "u", "g" and "I"
  for (size_t i = 0; i < ignored.size(); i++) {
    listed += (i == 0                    ? ""
               : i + 1 == ignored.size() ? " and "
                                         : ", ") +
              quoted(std::string(1, ignored[i]));
  }
  std::string advice;
  if (ignored.find('u') != std::string::npos) {
    advice += "; for UTF-8, pass -o utf8 or begin the pattern with (*UTF8)";
  }
  if (ignored.find('g') != std::string::npos) {
    advice += "; for every match, use match-all";
  }
  warning("the module ignores " + listed + " in the flag letters (only i, m, s and x count)" +
          advice);
}

int runLines(const Arguments& args, const std::vector<std::string>& lines, host::Session& session,
             Report& report) {
  report.command = args.command;
  return Run(args, session, report).linesCommand(lines);
}

int runCommand(const Arguments& args, host::Session& session, Report& report) {
  report.command = args.command;
  Run run(args, session, report);
  if (args.command == "compile") return run.compileCommand();
  if (args.command == "quote") return run.quoteCommand();
  if (args.command == "match") return run.matchCommand(false);
  if (args.command == "match-all") return run.matchCommand(true);
  return run.replaceCommand();
}

int runCalls(const Arguments& args, host::Session& session) {
  Report report;
  report.command = args.command;
  return Run(args, session, report).callsCommand();
}
