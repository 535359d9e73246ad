// The natives each sub-command calls, in the order and with the arguments a plugin
// would use, and what they returned.
#include "commands.h"

#include <pcre.h>
#include <stdint.h>
#include <stdio.h>

#include <algorithm>
#include <string>
#include <vector>

#include "CRegEx.h"  // optionsFromLetters
#include "option_names.h"
#include "plugin_constants.h"

namespace {

// What the plugin leaves in a result cell before the call: a value no native writes,
// so the report can tell a cell left alone from one that was written.
const cell kUnwritten = INT32_MIN;

enum class Native { Compile, OneCall, WithHandle, Replace };

std::string returnMeaning(Native kind, cell value) {
  if (value == REGEX_PATTERN_REJECTED && kind != Native::WithHandle && kind != Native::Replace) {
    return "pattern rejected";
  }
  if (value == REGEX_MATCH_ERROR && kind != Native::Compile) return "matching error";
  if (value == REGEX_NO_MATCH) return kind == Native::Replace ? "nothing replaced" : "no match";
  if (value > 0) {
    if (kind == Native::WithHandle) return "pairs recorded";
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
  if (returned > 0 && value > 0) return "pairs recorded";
  return "";
}

class Run {
 public:
  Run(const Arguments& args, host::Session& session, Report& report)
      : args_(args), session_(session), report_(report) {}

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
    report_.calls.push_back(record);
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
      if (rc == REGEX_PATTERN_REJECTED) rejected(error);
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
    const cell text = textArray(args_.subject);
    const cell rc =
        call("regex_replace", Native::Replace,
             {handle, text, args_.maxLength, session_.string(args_.replacement), args_.format, 0},
             5, true);
    if (rc > 0) {
      report_.haveText = true;
      report_.text = session_.readString(text);
    }
    return finish(handle, statusOf(rc), rc > 0);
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
    int status = kNoMatch;
    bool trouble = false;
    for (size_t n = 0; n < lines.size(); n++) {
      const std::string& line = lines[n];
      const std::string where = "line " + std::to_string(n + 1);
      noteSubjectCuts(args_, where, line.size());
      // Each line gets fresh plugin memory; the handle lives in the module.
      session_.reset();
      const cell result = session_.ref(0);
      cell rc;
      if (replace) {
        const cell text = textArray(line);
        rc = session_.replaceAt(handle, text, args_.maxLength, session_.string(args_.replacement),
                                args_.format, result);
        if (rc > 0 || args_.textOnly) {
          printf("%s\n", rc > 0 ? session_.readString(text).c_str() : line.c_str());
        }
      } else {
        rc = session_.call(all ? "regex_match_all_c" : "regex_match_c",
                           {session_.string(line), handle, result});
        if (rc > 0 && args_.textOnly) {
          printWholeMatches(handle);
        } else if (rc > 0) {
          printf("%s\n", line.c_str());
        }
      }
      if (rc > 0) {
        status = kMatched;
      } else if (rc < 0) {
        fflush(stdout);
        fprintf(stderr, "regex-try: %s: %s\n", where.c_str(),
                matchingError(session_.at(result)).c_str());
        trouble = true;
      }
    }
    return finish(handle, trouble ? kTrouble : status, false);
  }

 private:
  cell errorArray() { return session_.array(host::cellsForMaxLength(args_.maxLength)); }

  // The plugin's array for regex_replace: its string, and room for as much as it
  // declares.
  cell textArray(const std::string& subject) {
    return session_.textArray(subject, host::cellsForMaxLength(args_.maxLength));
  }

  // The text of each whole match of the handle's last match, one a line.
  void printWholeMatches(cell handle) {
    const cell buffer = session_.array(host::cellsForMaxLength(args_.maxLength));
    const cell count = session_.call("regex_match_count", {handle});
    for (cell m = 0; m < count; m++) {
      const cell index = session_.call("regex_match_start", {handle, m});
      session_.call("regex_substr", {handle, index, buffer, args_.maxLength});
      printf("%s\n", session_.readString(buffer).c_str());
    }
  }

  void rejected(cell error) {
    report_.rejected = true;
    report_.pattern = args_.pattern;
    report_.errorMessage = session_.readString(error);
    const NativeCall& last = report_.calls.back();
    report_.errorOffset = last.cellWritten ? last.cellValue : 0;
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
  // substring with its offsets, its group's number and name, and its text.
  void readMatches(cell handle) {
    const std::vector<std::string> names = groupNames();
    const cell buffer = session_.array(host::cellsForMaxLength(args_.maxLength));
    const cell start = session_.ref(-1);
    const cell end = session_.ref(-1);
    const cell count = session_.call("regex_match_count", {handle});
    for (cell m = 0; m < count; m++) {
      const cell first = session_.call("regex_match_start", {handle, m});
      const cell pairs = session_.call("regex_match_groups", {handle, m});
      std::vector<RecordedPair> match;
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
        report_.substrings.push_back(pair.text);
        match.push_back(pair);
      }
      report_.matches.push_back(match);
    }
  }

  // The pattern's group names by number, asked of the engine itself: the natives read a
  // group by its name but do not list the names.
  std::vector<std::string> groupNames() const {
    const int options = args_.options | optionsFromLetters(args_.flags.c_str());
    const char* error = nullptr;
    int offset = 0;
    const std::string pattern = args_.pattern.substr(0, host::Host::kStringBufferSize - 1);
    pcre* re =
        pcre_compile(pattern.c_str(), options & ~PCRE_NO_UTF8_CHECK, &error, &offset, nullptr);
    std::vector<std::string> names;
    int count = 0;
    int entrySize = 0;
    const unsigned char* table = nullptr;
    if (re && pcre_fullinfo(re, nullptr, PCRE_INFO_NAMECOUNT, &count) == 0 &&
        pcre_fullinfo(re, nullptr, PCRE_INFO_NAMEENTRYSIZE, &entrySize) == 0 &&
        pcre_fullinfo(re, nullptr, PCRE_INFO_NAMETABLE, &table) == 0) {
      for (int i = 0; i < count; i++) {
        const unsigned char* entry = table + i * entrySize;
        const size_t group = (static_cast<size_t>(entry[0]) << 8) | entry[1];
        if (names.size() <= group) names.resize(group + 1);
        names[group] = reinterpret_cast<const char*>(entry + 2);
      }
    }
    if (re) pcre_free(re);
    return names;
  }

  const Arguments& args_;
  host::Session& session_;
  Report& report_;
};

}  // namespace

std::string matchingError(cell code) {
  const std::string name = errorCodeName(code);
  return "matching error " + std::to_string(code) + (name.empty() ? "" : " (" + name + ")");
}

void noteSubjectCuts(const Arguments& args, const std::string& what, size_t length) {
  const size_t longest = static_cast<size_t>(host::Host::kStringBufferSize - 1);
  const size_t passed = std::min(length, longest);
  // regex_replace cuts its text to the maximum before it matches: 0 for a negative one.
  const size_t maximum =
      args.maxLength < 0 ? 0 : std::min(static_cast<size_t>(args.maxLength), longest);
  const bool cutByMaximum = args.command == "replace" && passed > maximum;
  if (length <= longest && !cutByMaximum) {
    return;
  }
  // Flushed first, so that a note stands before the results of its line.
  fflush(stdout);
  if (length > longest) {
    fprintf(stderr, "regex-try: note: %s has %zu characters; the host passes only the first %zu\n",
            what.c_str(), length, longest);
  }
  if (cutByMaximum) {
    fprintf(stderr,
            "regex-try: note: %s has %zu characters, more than the maximum of %zu: "
            "regex_replace cuts it before matching\n",
            what.c_str(), passed, maximum);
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
  std::string hint;
  if (ignored.find('u') != std::string::npos) {
    hint += "; for UTF-8, pass -o utf8 or begin the pattern with (*UTF8)";
  }
  if (ignored.find('g') != std::string::npos) {
    hint += "; for every match, use match-all";
  }
  fflush(stdout);
  fprintf(stderr,
          "regex-try: warning: the module ignores %s in the flag letters (only i, m, s and x "
          "count)%s\n",
          listed.c_str(), hint.c_str());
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
  if (args.command == "match") return run.matchCommand(false);
  if (args.command == "match-all") return run.matchCommand(true);
  return run.replaceCommand();
}
