/*
 * Turns the command line into an Arguments record, builds the help text and reads the subject
 * lines of a file or of standard input. parseArguments goes over argv once, storing options as
 * they come and collecting the rest as positionals; the command, its argument count and the
 * options that exclude each other are checked only after that pass, so options may stand before or
 * after the command. The tables of option names serve the parsing, the help and the suggestions
 * for a misspelt name alike. A failure returns false with a message in *error, and args may be
 * partly filled by then.
 */
#include "command_line.h"

#include <ctype.h>
#include <errno.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <fstream>
#include <iostream>
#include <iterator>
#include <vector>

#include "option_names.h"

namespace {

// The help is cut into three pieces because usage() puts a generated list of names after each of
// the first two. Each piece has to end with a newline or begin with the column's indentation for
// the joined text to line up.
const char* const kUsageHead =
    R"(usage: regex-try [OPTIONS] compile PATTERN
       regex-try [OPTIONS] match SUBJECT PATTERN
       regex-try [OPTIONS] match-all SUBJECT PATTERN
       regex-try [OPTIONS] replace SUBJECT PATTERN TEMPLATE
       regex-try [OPTIONS] quote TEXT
       regex-try [OPTIONS] calls PATTERN [STEP...]
       regex-try --lines [OPTIONS] match|match-all|replace FILE PATTERN [TEMPLATE]

Loads the regex module file and calls its natives exactly as a plugin would, then
shows what the plugin gets: each native's return value and result cell, every match
recorded with its byte offsets and each of its groups by number and name (read back
with regex_match_count, regex_match_start, regex_match_groups, regex_substr_offset and
regex_substr), the rewritten text of a replace, the error message of a rejected
pattern, and any line the module logged.

  compile     regex_compile (letters) or regex_compile_ex (--options), then
              regex_capture_count and the group names regex_substr_name knows
  match       regex_match (letters), or regex_compile_ex and regex_match_c
  match-all   regex_match_all (options), or regex_compile and regex_match_all_c
  replace     regex_compile or regex_compile_ex, then regex_replace
  quote       regex_quote: the pattern that matches TEXT literally
  calls       compiles PATTERN into a handle variable, then runs each STEP on it
              and shows every call with the lines it made the module log:
              match=SUBJECT (regex_match_c), match-all=SUBJECT
              (regex_match_all_c), substr=N (regex_substr), free (regex_free
              through the variable), compile (again, into the variable)

A SUBJECT of "-" is read from standard input, as it is (a final newline included).
Put -- before a pattern or subject that begins with a dash.

Options:
  -f, --flags LETTERS     flag letters as regex_compile takes them: i m s x; the
                          module ignores every other character (a warning says so)
  -o, --options LIST      engine options by name or number, separated by , or |:
)";

// Goes on in the second column right after the engine option names, and ends where the replace
// flag names are put in.
const char* const kUsageOptionsTail =
    R"(                          or as the include spells them (PCRE_UTF8); 0x800,
                          2048, utf8 and PCRE_UTF8 are the same option
  -F, --format LIST       replace flags, by name or number, separated by , or |:
)";

const char* const kUsageTail =
    R"(                          or as the include spells them (REGEX_FORMAT_NOCOPY)
  -n, --max-length N      the maximum length the plugin declares for every string
                          the natives write back (default 16383, the largest);
                          regex_replace also searches only the first N characters
      --lines             FILE holds the subjects, one a line (- for standard
                          input): the pattern is compiled once, as a plugin does,
                          and each line matched through the handle; prints, as
                          grep does, each line that matched (match, match-all) or
                          its rewritten text (replace); with -t, every line of a
                          replace, rewritten or as it was, or each whole match;
                          with --json, one JSON object a line (JSON Lines)
      --line-number       with --lines: each printed line after its number and :
      --count             with --lines: only the number of lines that matched
                          (or that a replace changed)
      --module PATH       the module file to load (default: the one beside the
                          tool, ../modules/regex_zorven_i386.so, else the one
                          just built)
  -t, --text-only         print only the text of a replace (rewritten, or as it
                          was when nothing was replaced), the pattern of quote, or
                          one line a match: its substrings as they are, separated
                          by tabs, \N for a group that took no part
      --json              print one JSON object instead of text
      --version           print the version of the module file it loads
  -h, --help              this text

Exit status: 0 matched, replaced or compiled; 1 no match or nothing replaced;
2 bad usage, a module that does not load, a rejected pattern or a matching error.
With --lines: 0 when any line matched, 2 when a line gave an error. quote and calls:
0, or 2 for bad usage or a rejected pattern.

Examples:
  regex-try match 'Hello world' '(w)or(ld)'
  regex-try match -f i 'Hello World' 'world'
  regex-try match-all 'a1b22c333' '\d+'
  regex-try replace 'Hello world' '(?<word>\w+)' '<${word}>'
  regex-try replace -F firstonly 'a-b-c' '-' '+'
  regex-try replace -t 'a-b-c' '(\w)' '<$1>'
  regex-try replace -n 5 'abcb' 'b' 'XYZ'
  regex-try replace -n 16 -F cut-at-end 'say bad bad word' 'bad' '*****'
  regex-try compile -o 'PCRE_UTF8 | PCRE_CASELESS' 'a(b'
  regex-try quote 'a+)+('
  regex-try calls '(\d+)' match=abc12 match=xyz free free
  regex-try --lines -t replace -F cut-at-end -o caseless,utf8,ucp chat.log \
      '\b(?:bad|worse)\b' '***'
  echo 'from standard input' | regex-try --json match - 'in\w+'
)";

// The names of a table, as lines of the help's second column.
std::string nameColumn(const std::vector<NamedValue>& table) {
  std::string column;
  // The 26 spaces put before each line match the column in which the literal texts above start
  // their descriptions; change both together.
  for (const std::string& line : listNames(table, 54)) {
    column += std::string(26, ' ') + line + "\n";
  }
  return column;
}

// Accepts a decimal number that takes up the whole text and fits in 32 bits, negative ones
// included. *value is written only on success, so a rejected text leaves the caller's default in
// place.
bool parseMaxLength(const std::string& text, cell* value) {
  // strtoll sets errno on overflow but does not clear it on success, so an old value would reject
  // a good number.
  errno = 0;
  char* end = nullptr;
  const long long n = strtoll(text.c_str(), &end, 10);
  // Empty text needs its own test: strtoll then stops at the terminator and returns 0, which would
  // pass for a number. The test of *end turns away "12x", where the parse stops at the x.
  if (text.empty() || errno != 0 || *end != '\0' || n < INT32_MIN || n > INT32_MAX) {
    return false;
  }
  *value = static_cast<cell>(n);
  return true;
}

// Edits (insertions, deletions, substitutions, case and "-" against "_" not counting)
// between two names.
size_t distance(const std::string& a, const std::string& b) {
  // Folding makes "Cut-At-End" and "cut_at_end" equal, at a distance of 0.
  auto folded = [](char c) { return c == '-' ? '_' : static_cast<char>(tolower(c)); };
  // One row of the edit table is enough: after round i, row[j] is the number of edits between the
  // first i characters of a and the first j of b. For "ab" and "b" the row goes from {0, 1} to {1,
  // 1} to {2, 1}, so the distance is 1.
  std::vector<size_t> row(b.size() + 1);
  // From an empty prefix of a, the first j characters of b take j insertions.
  for (size_t j = 0; j <= b.size(); j++) row[j] = j;
  for (size_t i = 1; i <= a.size(); i++) {
    // Keeps the previous round's row[j - 1], which a substitution builds on and which this round
    // overwrites.
    size_t diagonal = row[0];
    row[0] = i;
    for (size_t j = 1; j <= b.size(); j++) {
      // Saved before row[j] is replaced, as it is the diagonal of the next column.
      const size_t above = row[j];
      row[j] = std::min(
          {row[j] + 1, row[j - 1] + 1, diagonal + (folded(a[i - 1]) == folded(b[j - 1]) ? 0 : 1)});
      diagonal = above;
    }
  }
  return row[b.size()];
}

// " (did you mean caseless?): the names are ..." for an unknown name in `table`.
std::string suggestion(const std::string& bad, const std::vector<NamedValue>& table) {
  std::string closest;
  size_t best = 3;  // more edits than two: no guess
  for (const NamedValue& entry : table) {
    // A name is compared with each spelling of an entry, and a null spelling is skipped. Whichever
    // one is near, the guess shown is entry.name.
    for (const char* name : {entry.name, entry.constant, entry.alias}) {
      if (!name) continue;
      const size_t d = distance(bad, name);
      // The strict comparison keeps the first of equally near names, in table order.
      if (d < best) {
        best = d;
        closest = entry.name;
      }
    }
  }
  std::string names;
  for (const NamedValue& entry : table)
    names += (names.empty() ? "" : ", ") + std::string(entry.name);
  // Completes a message that already quotes the unknown name; with no near name only the list
  // follows.
  return (closest.empty() ? "" : " (did you mean " + closest + "?)") + ": the names are " + names +
         ", or a number";
}

// How many arguments follow the command. 0 stands both for an unknown command and for "calls",
// whose number of steps varies, so the caller has to tell these two apart.
size_t positionalsOf(const std::string& command) {
  if (command == "compile" || command == "quote") return 1;
  if (command == "match" || command == "match-all") return 2;
  if (command == "replace") return 3;
  return 0;
}

}  // namespace

std::string usage() {
  return kUsageHead + nameColumn(compileOptionNames()) + kUsageOptionsTail +
         nameColumn(replaceFlagNames()) + kUsageTail;
}

bool parseArguments(int argc, char** argv, Arguments* args, std::string* error) {
  std::vector<std::string> positionals;
  bool optionsEnded = false;
  for (int i = 1; i < argc; i++) {
    std::string arg = argv[i];
    // A lone "-" and an empty argument are positionals, not options; after "--" everything is.
    if (optionsEnded || arg.size() < 2 || arg[0] != '-') {
      positionals.push_back(arg);
      continue;
    }
    if (arg == "--") {
      optionsEnded = true;
      continue;
    }
    std::string value;
    bool inlineValue = false;
    const size_t equals = arg.find('=');
    // Only long options are split, at the first "=": "--module=a=b" gives the value "a=b", while
    // "-n=5" stays whole and ends as an unknown option.
    if (arg.compare(0, 2, "--") == 0 && equals != std::string::npos) {
      value = arg.substr(equals + 1);
      arg = arg.substr(0, equals);
      inlineValue = true;
    }
    // Gets the option's value from after the "=", even an empty one, or else takes the next
    // argument and moves i past it. That argument is taken even if it begins with a dash, so "-n
    // -5" gives -5.
    auto takeValue = [&]() {
      if (inlineValue) return true;
      if (i + 1 >= argc) {
        *error = "option " + arg + " needs a value";
        return false;
      }
      value = argv[++i];
      return true;
    };
    if (arg == "-h" || arg == "--help") {
      args->help = true;
    } else if (arg == "--json") {
      args->json = true;
    } else if (arg == "-t" || arg == "--text-only") {
      args->textOnly = true;
    } else if (arg == "--lines") {
      args->lines = true;
    } else if (arg == "--line-number") {
      args->lineNumbers = true;
    } else if (arg == "--count") {
      args->count = true;
    } else if (arg == "--version") {
      args->version = true;
    } else if (arg == "--module") {
      if (!takeValue()) return false;
      args->module = value;
    } else if (arg == "-f" || arg == "--flags") {
      if (!takeValue()) return false;
      // Kept apart from the letters, because an empty string of letters is also a given --flags
      // and must still conflict with --options.
      args->haveFlags = true;
      args->flags = value;
    } else if (arg == "-o" || arg == "--options") {
      if (!takeValue()) return false;
      std::string bad;
      if (!parseNamedValues(value, compileOptionNames(), &args->options, &bad)) {
        *error = "unknown engine option '" + bad + "'" + suggestion(bad, compileOptionNames());
        return false;
      }
      args->haveOptions = true;
    } else if (arg == "-F" || arg == "--format") {
      if (!takeValue()) return false;
      std::string bad;
      if (!parseNamedValues(value, replaceFlagNames(), &args->format, &bad)) {
        *error = "unknown replace flag '" + bad + "'" + suggestion(bad, replaceFlagNames());
        return false;
      }
    } else if (arg == "-n" || arg == "--max-length") {
      if (!takeValue()) return false;
      if (!parseMaxLength(value, &args->maxLength)) {
        *error = "the maximum length must be a 32-bit integer, not '" + value + "'";
        return false;
      }
    } else {
      *error = "unknown option " + arg;
      return false;
    }
  }
  // Help and version need no command, so they return before the positionals are checked. An option
  // error met in the loop has already returned false, even beside --help.
  if (args->help || args->version) {
    return true;
  }
  if (positionals.empty()) {
    *error = "no command given";
    return false;
  }
  args->command = positionals[0];
  const size_t wanted = positionalsOf(args->command);
  // From here on, wanted is 0 only for "calls", which the next block handles completely.
  if (wanted == 0 && args->command != "calls") {
    *error = "unknown command '" + args->command +
             "' (compile, match, match-all, replace, quote, calls)";
    return false;
  }
  if (args->command == "calls") {
    if (positionals.size() < 2) {
      *error = "calls takes a pattern, then its steps";
      return false;
    }
    args->pattern = positionals[1];
    for (size_t i = 2; i < positionals.size(); i++) {
      const std::string& step = positionals[i];
      // Without a "=", find gives npos and the name is the whole step.
      const std::string name = step.substr(0, step.find('='));
      const bool takesValue = name == "match" || name == "match-all" || name == "substr";
      // A step that takes a value must have its "=", though nothing need follow it: "match=" is an
      // empty subject and "match" is an error. The others must stand alone, so "free=1" is
      // refused. The N of substr=N is not checked here.
      if (!(takesValue ? step.size() > name.size() : step == name) ||
          !(takesValue || name == "free" || name == "compile")) {
        *error = "unknown step '" + step +
                 "' (match=SUBJECT, match-all=SUBJECT, substr=N, free, compile)";
        return false;
      }
      args->steps.push_back(step);
    }
    if (args->json || args->lines || args->textOnly) {
      *error = "calls shows its calls as text: no --json, --lines or --text-only";
      return false;
    }
    return true;
  }
  // The command itself is not counted: "match abc" gives "match takes 2 arguments, not 1". This
  // check also keeps the slot index below within bounds.
  if (positionals.size() - 1 != wanted) {
    *error = args->command + " takes " + std::to_string(wanted) + " argument" +
             (wanted == 1 ? "" : "s") + ", not " + std::to_string(positionals.size() - 1);
    return false;
  }
  if (args->json && args->textOnly) {
    *error = "give --json or --text-only, not both";
    return false;
  }
  if (args->lines && (args->command == "compile" || args->command == "quote")) {
    *error = "--lines applies to match, match-all and replace";
    return false;
  }
  if (args->count && (args->json || args->lineNumbers)) {
    *error = "--count prints only the count: no --json or --line-number";
    return false;
  }
  // The check before this one has refused --count together with --line-number, so the message
  // names the one that was given.
  if ((args->lineNumbers || args->count) && !args->lines) {
    *error = std::string(args->count ? "--count" : "--line-number") + " applies to --lines";
    return false;
  }
  if (args->haveFlags && args->haveOptions) {
    *error = "give flag letters (--flags) or engine options (--options), not both";
    return false;
  }
  if (args->format != 0 && args->command != "replace") {
    *error = "--format applies to replace only";
    return false;
  }
  // Positionals after the command, in the order the command takes them.
  std::vector<std::string*> slots;
  if (args->command == "compile") {
    slots = {&args->pattern};
  } else if (args->command == "quote") {
    // The text to quote travels in subject, so "quote -" reads standard input too.
    slots = {&args->subject};
  } else {
    // match and match-all fill only the first two slots. With --lines, subject holds the name of
    // the file.
    slots = {&args->subject, &args->pattern, &args->replacement};
  }
  for (size_t i = 1; i < positionals.size(); i++) {
    *slots[i - 1] = positionals[i];
  }
  // Only the subject: a pattern or a template "-" is a plain dash.
  if (args->command != "compile" && args->subject == "-" && !args->lines) {
    // Stream buffer iterators take each byte as it is, where formatted reading would skip white
    // space. With --lines the "-" is left in place, for readLines to understand as standard input.
    args->subject.assign(std::istreambuf_iterator<char>(std::cin),
                         std::istreambuf_iterator<char>());
  }
  return true;
}

// Appends the lines to *lines without clearing it; on a read error, those read so far stay there.
bool readLines(const std::string& name, std::vector<std::string>* lines, std::string* error) {
  std::ifstream file;
  if (name != "-") {
    // Binary mode keeps the bytes as they are, so a carriage return before a newline stays part of
    // its line.
    file.open(name, std::ios::binary);
    if (!file) {
      *error = "cannot read " + name + ": " + strerror(errno);
      return false;
    }
  }
  // A reference, as streams cannot be copied; file is declared outside the branch so that it lives
  // as long as the reading does.
  std::istream& in = name == "-" ? std::cin : file;
  // getline drops the newline, and a final one adds no empty line: "a\nb\n" and "a\nb" both give
  // two lines, an empty file none.
  for (std::string line; std::getline(in, line);) {
    lines->push_back(line);
  }
  // Tests bad() because reaching the end of the input also sets the fail bit, which is how the
  // loop normally stops.
  if (in.bad()) {
    *error = "cannot read " + (name == "-" ? std::string("standard input") : name);
    return false;
  }
  return true;
}
