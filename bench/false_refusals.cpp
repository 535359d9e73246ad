// The false-refusal report: calls that the engine alone ends quickly, each made through
// a module file as a plugin makes it and with the engine directly (engine_reference.h:
// Debian's PCRE 8.39 with its default match limit, on the module's path: the JIT, or
// the interpreter with the study's data where the module uses them), with both answers
// (return codes, matches and their pairs, the text of a replace), both CPU times, and
// whether the answers are the same. It prints figures and judges nothing.
//
//   regex_false_refusals [--module=PATH] [--cap=SECONDS] [--small] [--rows=ID,...] [--list]
//
// The options are those of the worst-case report (report_runner.h); --small has nothing
// to shrink here and is accepted for the smoke run's sake. Every row runs in a child
// process of its own. Times are CPU times, the median of repeated calls under 50 ms.
#include <pcre.h>
#include <stdio.h>

#include <functional>
#include <string>
#include <vector>

#include "CRegEx.h"
#include "engine_reference.h"
#include "plugin_contract.h"
#include "regex_engine_access.h"
#include "regex_test_access.h"
#include "report_runner.h"
#include "sessions.h"

namespace {

const cell kMaxLength = REGEX_MAX_STRING_LENGTH;

struct Row {
  const char* id;
  const char* native;  // regex_match_all, or regex_replace
  std::string input;   // what the row is, for the table
  std::string pattern;
  int options;
  std::function<std::string()> subject;
  // For regex_replace: the template as the module reads it, as the reference reads it,
  // and the flags.
  std::string tmpl;
  std::vector<TemplatePart> parts;
  int flags;
};

// The module's path for `pattern`, as its own pattern object (regex_core) takes it: the
// JIT, the interpreter with the study's data, or the interpreter without (where the
// module leaves the study out).
struct ModulePath {
  bool jit = false;
  bool study = false;
  const char* name() const { return jit ? "JIT" : study ? "studied interpreter" : "interpreter"; }
};
ModulePath modulePath(const std::string& pattern, int options) {
  RegEx r;
  ModulePath path;
  if (!r.Compile(pattern.c_str(), options)) return path;
  path.jit = RegExEngineAccess::usesJit(r);
  path.study = path.jit || RegExTestAccess::shared(r)->study != nullptr;
  return path;
}

std::string plural(size_t n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

std::string describe(const EngineAnswer& a) {
  if (a.rc == 1) {
    return plural(a.counts.size(), "match", "matches") + ", " +
           plural(a.pairs.size(), "pair", "pairs");
  }
  return a.rc == 0 ? "no match" : "error " + std::to_string(a.error);
}

// regex_match_all's answer, read back as a plugin reads it: every match's pairs through
// regex_match_count, regex_match_start, regex_match_groups and regex_substr_offset.
struct ModuleAnswer {
  EngineAnswer answer;
  std::string text;  // what the plugin got, in the natives' terms
};

ModuleAnswer readMatches(host::Session& m, cell rc, cell resultCell, cell handle) {
  ModuleAnswer out;
  if (rc <= 0) {
    out.answer.rc = rc == 0 ? 0 : -1;
    out.answer.error = rc == 0 ? 0 : resultCell;
    out.text = std::to_string(rc) + ", cell " + std::to_string(resultCell);
    return out;
  }
  out.answer.rc = 1;
  const cell start = m.ref(0), end = m.ref(0);
  if (!m.host().hasNative("regex_substr_offset")) {
    // An older module file still: only the count of pairs, from the result cell.
    out.answer.pairs.resize(static_cast<size_t>(resultCell));
    out.text = "handle, " + plural(out.answer.pairs.size(), "pair", "pairs") + " (result cell)";
    return out;
  }
  if (!m.host().hasNative("regex_match_count")) {
    // An older module file: its pairs, one run of them, the count of each match unknown.
    for (cell i = 0; m.call("regex_substr_offset", {handle, i, start, end}) == 1; i++) {
      out.answer.pairs.emplace_back(m.at(start), m.at(end));
    }
    out.text = "handle, " + plural(out.answer.pairs.size(), "pair", "pairs") +
               " (no regex_match_count to count the matches)";
    return out;
  }
  const cell matches = m.call("regex_match_count", {handle});
  for (cell k = 0; k < matches; k++) {
    const cell first = m.call("regex_match_start", {handle, k});
    const cell groups = m.call("regex_match_groups", {handle, k});
    out.answer.counts.push_back(static_cast<unsigned>(groups));
    for (cell g = 0; g < groups; g++) {
      m.call("regex_substr_offset", {handle, first + g, start, end});
      out.answer.pairs.emplace_back(m.at(start), m.at(end));
    }
  }
  out.text = "handle, " + describe(out.answer);
  return out;
}

std::vector<std::string> runMatchAll(host::Session& m, const Row& row, const std::string& subject,
                                     const EnginePattern& engine) {
  const TimedMatchAll call = timedMatchAll(m, subject, row.pattern, row.options);
  const Timed& t = call.timed;
  const ModuleAnswer module = readMatches(m, t.rc, call.result, t.rc);
  EngineAnswer e;
  const double engineSeconds = timeWork([&] { e = engine.matchAll(subject); });
  // Without the counts of each match, the pairs and the result are compared; without
  // the offsets, how many pairs there are.
  bool same = module.answer.rc == e.rc && module.answer.pairs.size() == e.pairs.size();
  if (m.host().hasNative("regex_match_count")) {
    same = module.answer == e;
  } else if (m.host().hasNative("regex_substr_offset")) {
    same = same && module.answer.pairs == e.pairs;
  }
  return {module.text, seconds(t.seconds), describe(e), seconds(engineSeconds),
          same ? "yes" : "no"};
}

std::vector<std::string> runReplace(host::Session& m, const Row& row, const std::string& subject,
                                    const EnginePattern& engine) {
  host::Plugin& p = m.plugin();
  const cell handle = m.compileEx(row.pattern, row.options);
  const cell array = p.array(kMaxLength + 1), replacement = p.string(row.tmpl);
  const cell result = p.ref(0);
  const Timed t = timeCall(
      [&] {
        cell* cells = p.resolve(array, subject.size() + 1, "text");
        for (size_t i = 0; i < subject.size(); i++) {
          cells[i] = static_cast<unsigned char>(subject[i]);
        }
        cells[subject.size()] = 0;
        p.at(result) = 0;
      },
      [&] { return m.replaceAt(handle, array, kMaxLength, replacement, row.flags, result); });
  const std::string moduleText = p.readString(array);
  std::string moduleAnswer =
      t.rc > 0 ? std::to_string(t.rc) + ", text " + std::to_string(moduleText.size()) + " B"
               : std::to_string(t.rc) + ", cell " + std::to_string(p.at(result));
  EngineAnswer e;
  const double engineSeconds = timeWork([&] { e = engine.matchAll(subject); });
  std::string engineText = subject;
  int replaced = 0;
  size_t longest = 0;
  if (e.rc == 1) {
    referenceReplace(subject, e, row.parts, (row.flags & REGEX_FORMAT_FIRSTONLY) != 0, &engineText,
                     &replaced, &longest);
  }
  const std::string engineAnswer =
      e.rc == -1 ? "error " + std::to_string(e.error)
                 : std::to_string(replaced) + ", text " + std::to_string(engineText.size()) + " B";
  const bool agree = e.rc == -1 ? t.rc == REGEX_MATCH_ERROR && p.at(result) == e.error
                                : t.rc == replaced && moduleText == engineText;
  return {moduleAnswer, seconds(t.seconds), engineAnswer, seconds(engineSeconds),
          agree ? "yes" : "no"};
}

// 16,383 bytes of the first 50 words of w200.txt, in turn, each followed by a space.
std::string fiftyWordsText() {
  const std::string list = dataText("w200.txt");
  std::vector<std::string> words;
  for (size_t start = 0; words.size() < 50;) {
    const size_t bar = list.find('|', start);
    words.push_back(list.substr(start, bar - start));
    start = bar + 1;
  }
  std::string s;
  for (size_t i = 0; s.size() < static_cast<size_t>(kMaxLength); i++) s += words[i % 50] + " ";
  s.resize(kMaxLength);
  return s;
}

// (w1)|(w2)|...|(w50): the first 50 words of w200.txt, each in a group of its own.
std::string fiftyWordGroups() {
  const std::string list = dataText("w200.txt");
  std::string s;
  size_t start = 0;
  for (int i = 0; i < 50; i++) {
    const size_t bar = list.find('|', start);
    s += (i ? "|(" : "(") + list.substr(start, bar - start) + ")";
    start = bar + 1;
  }
  return s;
}

// The chat log's line of 109 bytes with two of its words made one of 12 letters ending
// in "ss" ("bikgri grikafen" -> "bikgrigrikss"), and its line break: 107 bytes, where
// (\w+s?)* tries every way of cutting that word before $ fails after it.
std::string chatLineWithALongWord() {
  const std::string log = dataText("chat.txt");
  std::string line = log.substr(0, 109);
  for (size_t start = 0; start < log.size();) {
    size_t end = log.find('\n', start);
    if (end == std::string::npos) end = log.size();
    if (end - start == 109) {
      line = log.substr(start, 109);
      break;
    }
    start = end + 1;
  }
  const size_t at = line.find("bikgri grikafen");
  if (at != std::string::npos) line.replace(at, 15, "bikgrigrikss");
  return line + "\n";
}

// The first 2,047 bytes of the chat log with its "a"s made "x"s, and an "a": at every
// "x" the optional groups try each way of taking the "x"s that follow.
std::string chatOfXs() {
  std::string s = dataText("chat.txt").substr(0, 2047);
  for (char& c : s) {
    if (c == 'a') c = 'x';
  }
  return s + "a";
}

std::vector<Row> rows() {
  std::vector<Row> r;
  auto matchAll = [&r](const char* id, const std::string& input, const std::string& pattern,
                       int options, std::function<std::string()> subject) {
    r.push_back({id, "regex_match_all", input, pattern, options, std::move(subject), "", {}, 0});
  };
  auto file = [](const char* name) { return [name] { return dataText(name); }; };
  matchAll("q1", "(?<q>[\"']).*?\\k<q> on the chat log with quotations (16,383 B)",
           "(?<q>[\"']).*?\\k<q>", 0, file("quotes.txt"));
  matchAll("b1", "(?s)\\[(\\w+)\\](.*?)\\[/\\1\\] on forum markup (16,004 B)",
           "(?s)\\[(\\w+)\\](.*?)\\[/\\1\\]", 0, file("bbcode.txt"));
  matchAll("h1", "(?s)<(\\w+)>.*?</\\1> on markup (16,302 B)", "(?s)<(\\w+)>.*?</\\1>", 0,
           file("html.txt"));
  matchAll("h2", "(?s)<p>(.*?)</p> on the same", "(?s)<p>(.*?)</p>", 0, file("html.txt"));
  matchAll("w1", "(\\w{2,})\\1 on the chat log (16,362 B)", "(\\w{2,})\\1", 0, file("chat.txt"));
  matchAll("w2", "\\b(\\w+)\\b.*\\b\\1\\b on the same", "\\b(\\w+)\\b.*\\b\\1\\b", 0,
           file("chat.txt"));
  matchAll("w3", "(\\b\\w+\\b)(?:\\s+\\1\\b)+ on the same", "(\\b\\w+\\b)(?:\\s+\\1\\b)+", 0,
           file("chat.txt"));
  matchAll("n1", "(\\((?:[^()]|(?1))*\\)) on nested parentheses (15,554 B)",
           "(\\((?:[^()]|(?1))*\\))", 0, file("parens_big.txt"));
  matchAll("a1", "(*ANYCRLF)(?i)\\b(?:w1|...|w200)\\b (the 200 words of w200.txt) on the chat log",
           "(*ANYCRLF)(?i)\\b(?:" + dataText("w200.txt") + ")\\b", 0, file("chat.txt"));
  matchAll("g1", "(w1)|(w2)|...|(w50), 50 words in groups of their own, on 16,383 B of them",
           fiftyWordGroups(), 0, fiftyWordsText);
  matchAll("l1", "(\\w+s?)*$ with PCRE_NEWLINE_ANY on a 107-byte chat line with a 12-letter word",
           "(\\w+s?)*$", PCRE_NEWLINE_ANY, chatLineWithALongWord);
  // Found by the bounded differential fuzz target.
  matchAll("e1",
           "49 () then (?(2)(?(2)(?(2)(?(?!a)B))))|[.]{3}\\g{-1} with PCRE_NEWLINE_CR on "
           "\"\\x03!\" x 8,160 (16,320 B)",
           repeat("()", 49) + "(?(2)(?(2)(?(2)(?(?!a)B))))|[.]{3}\\g{-1}", PCRE_NEWLINE_CR,
           [] { return repeat("\x03!", 8160); });
  // Found by the bounded differential fuzz target: the JIT tries the start positions
  // of a pattern that begins with a repeat of one character far more cheaply than one
  // at a time.
  matchAll("e2", "(?:\\w+.)\\*\\w+@ on 16,320 \"a\"", "(?:\\w+.)\\*\\w+@", 0,
           [] { return std::string(16320, 'a'); });
  matchAll("e3", "(?:b|\\w+.x) on the same", "(?:b|\\w+.x)", 0,
           [] { return std::string(16320, 'a'); });
  // The same start-up where a group captures the repeat, or in the interpreter: the
  // guarded compile skips the starts a failed try's run covered by itself.
  matchAll("e4", "(\\w+)@ on the same", "(\\w+)@", 0, [] { return std::string(16320, 'a'); });
  matchAll("e5", "([\\w.]+)@([\\w.]+) on the same", "([\\w.]+)@([\\w.]+)", 0,
           [] { return std::string(16320, 'a'); });
  matchAll("e6", "(\\w+)\\s on 16,320 \"a\" and a space", "(\\w+)\\s", 0,
           [] { return std::string(16320, 'a') + " "; });
  // A repeat that begins a branch further in: its callout stays before it, once per try
  // of the branch, not at every step .* backtracks (found by the fuzz target).
  matchAll("e7", "(?s)\\[(\\w+)\\](.*h)\\[/\\1\\] on 8,190 B of \"[b]x[/b] \"",
           "(?s)\\[(\\w+)\\](.*h)\\[/\\1\\]", 0, [] {
             std::string tags;
             while (tags.size() + 9 <= 8190) tags += "[b]x[/b] ";
             return tags;
           });
  // A character every match holds, absent: the JIT looks for it first, but not with
  // callouts in the pattern; the guarded compile's operations look for it themselves.
  matchAll("e8", "\\b(\\b.*\\b^1)\\b on 16,320 B of \"the \\x06]\"", "\\b(\\b.*\\b^1)\\b", 0, [] {
    std::string text;
    while (text.size() + 6 <= 16320) text += "the \x06]";
    return text;
  });
  // A repeat that begins one branch of a capturing group of alternatives, after a word
  // boundary: the JIT skips that branch's tries from the starts a failed run covered,
  // but not with callouts in the pattern; the guarded compile skips them itself, and
  // still tries the other branches there (found by the fuzz target).
  matchAll("e9", "\\b(\\}+]||||||||.+-)@ on 8,193 B of \"\\x13@a\"", "\\b(\\}+]||||||||.+-)@", 0,
           [] {
             std::string text;
             while (text.size() < 8193) text += "\x13@a";
             return text.substr(0, 8193);
           });
  r.push_back({"x1",
               "regex_replace",
               "()?()()?()()()()()()?()?(x)?()()()?(x)?()()?(x)?(a) -> <$0>, FIRSTONLY, on "
               "2,048 B of chat, its \"a\"s made \"x\"s but the last",
               "()?()()?()()()()()()?()?(x)?()()()?(x)?()()?(x)?(a)",
               0,
               chatOfXs,
               "<$0>",
               {{"<", -1}, {"", 0}, {">", -1}},
               REGEX_FORMAT_FIRSTONLY});
  return r;
}

void printHeader(const ReportOptions& options) {
  printf(
      "Module: %s\nCPU time of one call (median of repeated calls under 50 ms); the engine\n"
      "alone with its default match limit, on the module's path.\n\n",
      options.module);
  printf(
      "| Row | Native | Input | Module returns | Module CPU | Engine (path) | Engine CPU "
      "| Same answer |\n|---|---|---|---|---|---|---|---|\n");
}

void runRow(const Row& row, const ReportOptions& options) {
  const ModulePath path = modulePath(row.pattern, row.options);
  std::vector<std::string> cells = runInChild(
      [&](host::Session& m) {
        const std::string subject = row.subject();
        const EnginePattern engine(row.pattern.c_str(), row.options, path.jit, path.study);
        if (!engine.compiled()) return std::vector<std::string>{"the engine rejects it"};
        return std::string(row.native) == "regex_replace" ? runReplace(m, row, subject, engine)
                                                          : runMatchAll(m, row, subject, engine);
      },
      options);
  cells.resize(5);
  printf("| %s | %s | %s | %s | %s | %s (%s) | %s | %s |\n", row.id, row.native,
         cellText(row.input).c_str(), cellText(cells[0]).c_str(), cells[1].c_str(),
         cellText(cells[2]).c_str(), path.name(), cells[3].c_str(), cells[4].c_str());
}

}  // namespace

int main(int argc, char** argv) {
  return reportMain(argc, argv, "regex_false_refusals", REGEX_MODULE_PATH, rows(), printHeader,
                    runRow);
}
