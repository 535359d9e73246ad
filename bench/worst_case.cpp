// The worst-case report: the slowest and most memory-hungry inputs known for each
// native, called through a module file as a plugin calls them, with what each call
// returned and what it cost. It prints figures and judges nothing.
//
//   regex_worst_case [--module=PATH] [--cap=SECONDS] [--small] [--rows=ID,...] [--list]
//
// --module  the module file to measure (default: the one built with this program), so
//           that the same rows measure an older file and a newer one
// --cap     stop a row that runs longer than this (wall-clock seconds; 0, the default,
//           never stops one) and report it as stopped
// --small   shrink the inputs that take long, for a quick smoke run; the figures are
//           then not those of the rows' descriptions
// --rows    run only these rows
//
// Every row runs in a child process of its own (report_runner.h). Times are the child's
// CPU time for the calls measured; a call under 50 ms is timed again and the median
// counts. Memory figures are the C library's count of bytes allocated (mallinfo2), since
// the module allocates through calloc and malloc.
#include <malloc.h>
#include <pcre.h>
#include <stdio.h>
#include <sys/resource.h>

#include <functional>
#include <random>
#include <string>
#include <vector>

#include "plugin_contract.h"
#include "report_runner.h"
#include "sessions.h"

namespace {

const cell kMaxLength = REGEX_MAX_STRING_LENGTH;  // the longest string a plugin can pass

// What a row reports: what the plugin got, and what the call cost.
struct Outcome {
  std::string result;
  std::string figure;
};

struct Row {
  const char* id;
  const char* native;
  std::string input;
  std::function<Outcome(host::Session&, bool small)> run;
};

// Bytes the C library has handed out and not taken back.
double heapBytes() {
  const struct mallinfo2 info = mallinfo2();
  return static_cast<double>(info.uordblks) + static_cast<double>(info.hblkhd);
}

// The process's address space (VmSize), in bytes.
rlim_t addressSpace() {
  FILE* status = fopen("/proc/self/status", "r");
  char line[256];
  unsigned long kb = 0;
  while (status && fgets(line, sizeof line, status)) {
    if (sscanf(line, "VmSize: %lu kB", &kb) == 1) break;
  }
  if (status) fclose(status);
  return static_cast<rlim_t>(kb) << 10;
}

// "rc, cell c" as a plugin would read a native's return value and its result cell.
std::string returned(cell rc, cell resultCell) {
  return std::to_string(rc) + ", cell " + std::to_string(resultCell);
}

// A native called with a string and a handle (regex_match_c, regex_match_all_c).
// `handle` is read at every call, so that `before` may replace it.
Outcome timeWithHandle(host::Session& m, const char* native, const cell& handle,
                       const std::string& subject, const std::function<void()>& before = {}) {
  host::Plugin& p = m.plugin();
  const cell text = p.string(subject);
  const cell result = p.ref(0);
  const Timed t = timeCall(before, [&] { return m.call(native, {text, handle, result}); });
  return {returned(t.rc, p.at(result)), seconds(t.seconds)};
}

// regex_match_all (compile with options, match globally, keep the handle on a match),
// freeing what it kept after each timed call.
Outcome timeMatchAll(host::Session& m, const std::string& subject, const std::string& pattern,
                     int options) {
  const TimedMatchAll call = timedMatchAll(m, subject, pattern, options);
  const Timed& t = call.timed;
  return {returned(t.rc > 0 ? 1 : t.rc, call.result), seconds(t.seconds)};
}

// regex_match (compile with letters, match once), freeing what it kept after each call.
Outcome timeMatchOnce(host::Session& m, const std::string& subject, const std::string& pattern) {
  host::Plugin& p = m.plugin();
  const cell text = p.string(subject), re = p.string(pattern), letters = p.string("");
  const cell message = p.array(256), result = p.ref(0), variable = p.ref(0);
  const Timed t = timeCall(
      [&] {
        if (p.at(variable) > 0) m.call("regex_free", {variable});
      },
      [&] {
        return p.at(variable) = m.call("regex_match", {text, re, result, message, 255, letters});
      });
  return {returned(t.rc > 0 ? 1 : t.rc, p.at(result)), seconds(t.seconds)};
}

// regex_replace of `subject` in an array of kMaxLength + 1 cells, refilled before every
// call; the outcome shows the return value, and the result cell when nothing was
// replaced, else the length of the text written back.
Outcome timeReplace(host::Session& m, cell handle, const std::string& subject,
                    const std::string& tmpl, cell maxLength = kMaxLength, cell flags = 0,
                    std::string* textAfter = nullptr) {
  host::Plugin& p = m.plugin();
  const cell array = p.array(kMaxLength + 1 + subject.size());
  const cell replacement = p.string(tmpl), result = p.ref(0);
  auto refill = [&] {
    cell* cells = p.resolve(array, subject.size() + 1, "text");
    for (size_t i = 0; i < subject.size(); i++) cells[i] = static_cast<unsigned char>(subject[i]);
    cells[subject.size()] = 0;
    p.at(result) = 0;
  };
  const Timed t = timeCall(
      refill, [&] { return m.replaceAt(handle, array, maxLength, replacement, flags, result); });
  const std::string text = p.readString(array);
  if (textAfter) *textAfter = text;
  return {t.rc > 0 ? std::to_string(t.rc) + ", text " + std::to_string(text.size()) + " B"
                   : returned(t.rc, p.at(result)),
          seconds(t.seconds)};
}

// A handle compiled from options that has already run the engine many times, on a
// short subject (its answers are those of its first call: the engine that runs a
// pattern is chosen when it is compiled).
cell warmHandle(host::Session& m, const std::string& pattern, int options) {
  const cell handle = m.compileEx(pattern, options);
  const cell text = m.string("warm-up"), result = m.ref(0);
  for (int i = 0; i < 64; i++) m.call("regex_match_c", {text, handle, result});
  return handle;
}

// `bytes` bytes of ("a" x 21 + "b") repeated: every "b" ends a run that (a+)+$ tries
// in every split. Small inputs have runs of 13: each costs a thousandth as much.
std::string runsOfA(size_t bytes, bool small) {
  const size_t run = small ? 13 : 21;
  std::string s = repeat(repeat("a", run) + "b", bytes / (run + 1) + 1);
  s.resize(bytes);
  return s;
}
const char* const kNestedOrAny = "(a+)+$|.";

// Nested subroutine calls, each calling the next twice: the engine's compile time
// doubles with each pair of groups.
std::string nestedCalls(int groups) {
  std::string s;
  for (int i = 2; i <= groups; i++) {
    const std::string n = std::to_string(i);
    s += "((?:(?" + n + ")|(?" + n + ")z))";
  }
  return s + "(y)";
}

// 49 empty groups: a match at every byte of the subject, each recording 50 pairs.
const std::string kFortyNineGroups = repeat("()", 49);
const size_t kLongListSubject = 3000;

// A chat message of `bytes` words and spaces that ^(\w+\s?)+$ cannot match: it ends
// with a "!".
std::string chatMessage(size_t bytes) {
  std::string s = repeat("hello there ", bytes / 12 + 1);
  s.resize(bytes - 1);
  return s + "!";
}

// Heap bytes that `work` leaves allocated.
double heapKeptBy(const std::function<void()>& work) {
  const double before = heapBytes();
  work();
  return heapBytes() - before;
}

// A handle compiled with `options` (no warm-up: its first call is measured too, as a
// plugin's first call of a fresh handle), matched once with regex_match_c.
Outcome timeMatchC(host::Session& m, const std::string& subject, const std::string& pattern,
                   int options) {
  const cell handle = m.compileEx(pattern, options);
  return timeWithHandle(m, "regex_match_c", handle, subject);
}

// regex_compile_ex of `pattern(k)` for the k-th timed call, the handle freed before
// every call: the handle, or the error's offset and message. The module keeps freed
// patterns in its cache, so each call compiles a variant of its own, of the same length
// and the same work.
Outcome timeCompileEx(host::Session& m, const std::function<std::string(int)>& pattern,
                      int options) {
  host::Plugin& p = m.plugin();
  const cell message = p.array(256), offset = p.ref(0);
  cell handle = 0, re = 0;
  int call = 0;
  const Timed t = timeCall(
      [&] {
        if (handle > 0) m.free(handle);
        re = p.string(pattern(call++));
      },
      [&] {
        return handle = m.call("regex_compile_ex", {re, options, message, 255, offset});
      });
  std::string result = std::to_string(t.rc);
  if (t.rc <= 0) {
    result += ", offset " + std::to_string(p.at(offset)) + ": " + p.readString(message);
  }
  return {result, seconds(t.seconds)};
}

// `pattern` with the case of its k-th hex letter (a to f) turned: a distinct pattern of
// the same meaning for each k up to the count of those letters.
std::string hexCaseVariant(std::string pattern, int k) {
  for (char& c : pattern) {
    const bool lower = c >= 'a' && c <= 'f', upper = c >= 'A' && c <= 'F';
    if ((lower || upper) && k-- == 0) {
      c = static_cast<char>(lower ? c - 'a' + 'A' : c - 'A' + 'a');
      break;
    }
  }
  return pattern;
}

// The alternatives (?:a{8000}b0|a{8000}b1|...), `count` of them, each ending in two
// characters of its own: 100 make 1,003 bytes.
std::string longRunAlternatives(int count) {
  std::string s = "(?:";
  for (int i = 0; i < count; i++) {
    if (i) s += '|';
    s += "a{8000}";
    s += static_cast<char>('b' + i / 10);
    s += static_cast<char>('0' + i % 10);
  }
  return s + ")";
}

// An anchored pattern of up to `bytes` bytes: alternatives of a{8000} and three
// characters of their own, every one of which reads 8,000 bytes of a long run of "a"
// before it fails. `rotation` numbers the alternatives from another one (a variant of
// the same work).
std::string anchoredLongPattern(size_t bytes, const std::string& lead = "", int rotation = 0) {
  std::string s = lead + "^(?:";
  const int count = static_cast<int>((bytes - s.size() - 1 + 1) / 11);
  for (int n = 0; n < count; n++) {
    const int i = (n + rotation) % count;
    if (n) s += '|';
    s += "a{8000}";
    s += static_cast<char>('b' + i / 100);
    s += static_cast<char>('0' + i / 10 % 10);
    s += static_cast<char>('0' + i % 10);
  }
  return s + ")";
}

// "a" and `accents` combining acute accents (U+0301), as UTF-8.
std::string combiningAccents(size_t accents) { return "a" + repeat("\xcc\x81", accents); }

// The chat log of bench/data as one line of 16,383 bytes: its line breaks made spaces.
std::string chatAsOneLine() {
  std::string s = dataText("chat.txt");
  for (char& c : s) {
    if (c == '\n') c = ' ';
  }
  while (s.size() < static_cast<size_t>(kMaxLength)) s += s;
  s.resize(kMaxLength);
  return s;
}

// The chat log of bench/data (16,362 bytes of 247 lines), or its first 2,000 bytes.
std::string chatLog(bool small) {
  std::string s = dataText("chat.txt");
  if (small) s.resize(2000);
  return s;
}

// `bytes` bytes of random text over `letters`, from std::mt19937(seed): the subject
// family of the worst-input search (worst_search.cpp), which finds its rows.
std::string randomText(const std::string& letters, unsigned seed, size_t bytes) {
  std::mt19937 random(seed);
  std::string s;
  for (size_t i = 0; i < bytes; i++) s += letters[random() % letters.size()];
  return s;
}

std::vector<Row> rows() {
  std::vector<Row> r;
  r.push_back({"1a", "regex_match_all", "(a+)+$|. on (\"a\" x 21 + \"b\") x 744 (16,368 B)",
               [](host::Session& m, bool small) {
                 return timeMatchAll(m, runsOfA(22 * 744, small), kNestedOrAny, 0);
               }});
  r.push_back({"1b", "regex_replace", "the same, template \"x\"", [](host::Session& m, bool small) {
                 return timeReplace(m, m.compileEx(kNestedOrAny, 0), runsOfA(22 * 744, small), "x");
               }});
  r.push_back({"1c", "regex_match_all", "the same on a 127-byte chat line",
               [](host::Session& m, bool small) {
                 return timeMatchAll(m, runsOfA(127, small), kNestedOrAny, 0);
               }});
  r.push_back(
      {"2a", "regex_match", "^(\\w+\\s?)+$ on a 151-byte message, new handle",
       [](host::Session& m, bool) { return timeMatchOnce(m, chatMessage(151), "^(\\w+\\s?)+$"); }});
  r.push_back({"2b", "regex_match_c", "the same, warm handle", [](host::Session& m, bool) {
                 const cell handle = warmHandle(m, "^(\\w+\\s?)+$", 0);
                 return timeWithHandle(m, "regex_match_c", handle, chatMessage(151));
               }});
  r.push_back(
      {"3a", "regex_match_c", "^(a{5000,}?)a*\\1b on 16,383 \"a\", warm handle",
       [](host::Session& m, bool small) {
         const cell handle = warmHandle(m, small ? "^(a{500,}?)a*\\1b" : "^(a{5000,}?)a*\\1b", 0);
         return timeWithHandle(m, "regex_match_c", handle, repeat("a", small ? 1600 : kMaxLength));
       }});
  r.push_back({"3b", "regex_match_c", "the same, new handle", [](host::Session& m, bool small) {
                 cell handle = 0;
                 const std::string pattern = small ? "^(a{500,}?)a*\\1b" : "^(a{5000,}?)a*\\1b";
                 return timeWithHandle(m, "regex_match_c", handle,
                                       repeat("a", small ? 1600 : kMaxLength), [&] {
                                         if (handle > 0) m.free(handle);
                                         handle = m.compileEx(pattern, 0);
                                       });
               }});
  r.push_back({"4", "regex_compile",
               "((?:(?2)|(?2)z))((?:(?3)|(?3)z))...(y): 30 groups calling the next (527 B)",
               [](host::Session& m, bool small) {
                 const std::string pattern = nestedCalls(small ? 12 : 31);
                 cell handle = 0;
                 const Timed t = timeCall(
                     [&] {
                       if (handle > 0) m.free(handle);
                     },
                     [&] { return handle = m.compile(pattern, ""); });
                 return Outcome{std::to_string(t.rc), seconds(t.seconds)};
               }});
  // The long result lists of 49 groups matched at every byte: on 3,000 bytes (1.2 MB of
  // pairs), since over 16 KB the call runs past the time bound (the engine alone takes
  // about 40 ms) and records nothing.
  r.push_back({"5", "regex_match_all",
               "3,000 \"a\" with 49 (), the address space limited to 512 KB over what the "
               "process holds",
               [](host::Session& m, bool) {
                 const cell text = m.string(repeat("a", kLongListSubject));
                 const cell re = m.string(kFortyNineGroups);
                 const cell message = m.array(256), result = m.ref(0);
                 rlimit limit;
                 getrlimit(RLIMIT_AS, &limit);
                 limit.rlim_cur = addressSpace() + (512u << 10);
                 setrlimit(RLIMIT_AS, &limit);
                 const double start = cpuSeconds();
                 const cell rc = m.call("regex_match_all", {text, re, 0, message, 255, result});
                 return Outcome{returned(rc, m.at(result)), seconds(cpuSeconds() - start)};
               }});
  r.push_back(
      {"6a", "regex_free",
       "after regex_match_all of 3,000 \"a\" with 49 (): heap kept by the freed slot",
       [](host::Session& m, bool) {
         const cell text = m.string(repeat("a", kLongListSubject));
         const cell re = m.string(kFortyNineGroups);
         const cell message = m.array(256), result = m.ref(0), variable = m.ref(0);
         cell rc = 0;
         const double kept = heapKeptBy([&] {
           rc = m.at(variable) = m.call("regex_match_all", {text, re, 0, message, 255, result});
           m.call("regex_free", {variable});
         });
         return Outcome{returned(rc > 0 ? 1 : rc, m.at(result)), bytes(kept) + " kept"};
       }});
  r.push_back({"6b", "regex_free", "the same on 20 handles, all freed", [](host::Session& m, bool) {
                 const cell text = m.string(repeat("a", kLongListSubject));
                 const cell re = m.string(kFortyNineGroups);
                 const cell message = m.array(256), result = m.ref(0);
                 std::vector<cell> variables;
                 for (int i = 0; i < 20; i++) variables.push_back(m.ref(0));
                 // Plugin memory is taken before, so that only the module's heap counts.
                 const double kept = heapKeptBy([&] {
                   for (cell v : variables) {
                     m.at(v) = m.call("regex_compile_ex", {re, 0, message, 255, result});
                   }
                   for (cell v : variables) {
                     m.call("regex_match_all_c", {text, m.at(v), result});
                   }
                   for (cell v : variables) m.call("regex_free", {v});
                 });
                 return Outcome{"", bytes(kept) + " kept"};
               }});
  r.push_back({"7", "regex_match", "a match whose handle the plugin never frees: heap per call",
               [](host::Session& m, bool small) {
                 const cell text = m.string("!kick bob spam"), re = m.string("^[!/](\\w+)");
                 const cell letters = m.string(""), message = m.array(256), result = m.ref(0);
                 const int calls = small ? 100 : 10000;
                 const double kept = heapKeptBy([&] {
                   for (int i = 0; i < calls; i++) {
                     m.call("regex_match", {text, re, result, message, 255, letters});
                   }
                 });
                 return Outcome{"", bytes(kept / calls) + " per call"};
               }});
  r.push_back({"8", "regex_replace",
               "\\x{e9} compiled with PCRE_UTF8, on \"a\" and two \"\xc3\xa9\" with maximum 4",
               [](host::Session& m, bool) {
                 std::string text;
                 Outcome o = timeReplace(m, m.compileEx("\\x{e9}", PCRE_UTF8), "a\xc3\xa9\xc3\xa9",
                                         "e", 4, 0, &text);
                 o.result += ": \"" + text + "\"";
                 return o;
               }});
  // The worst inputs found beyond those, native by native.
  r.push_back({"c1", "regex_compile_ex",
               "[\\0-\\x{10ffff}...] with PCRE_UTF8 | PCRE_CASELESS: 83 ranges over all of "
               "Unicode (998 B)",
               [](host::Session& m, bool small) {
                 const std::string pattern = "[" + repeat("\\0-\\x{10ffff}", small ? 4 : 83) + "]";
                 return timeCompileEx(
                     m, [&](int k) { return hexCaseVariant(pattern, k); },
                     PCRE_UTF8 | PCRE_CASELESS);
               }});
  r.push_back(
      {"m1", "regex_match_c", "(?i)^(a{5000,}?)a*\\1b with PCRE_UTF8 on 16,383 \"A\", new handle",
       [](host::Session& m, bool small) {
         cell handle = 0;
         const std::string pattern = small ? "(?i)^(a{500,}?)a*\\1b" : "(?i)^(a{5000,}?)a*\\1b";
         return timeWithHandle(m, "regex_match_c", handle, repeat("A", small ? 1600 : kMaxLength),
                               [&] {
                                 if (handle > 0) m.free(handle);
                                 handle = m.compileEx(pattern, PCRE_UTF8);
                               });
       }});
  r.push_back(
      {"a1", "regex_match_all_c", "row 1a's input, warm handle", [](host::Session& m, bool small) {
         const cell handle = warmHandle(m, kNestedOrAny, 0);
         return timeWithHandle(m, "regex_match_all_c", handle, runsOfA(22 * 744, small));
       }});
  r.push_back({"r1", "regex_replace",
               "a on 16,383 \"a\", template $_ x 500 (each reference the whole subject)",
               [](host::Session& m, bool) {
                 return timeReplace(m, m.compileEx("a", 0), repeat("a", kMaxLength),
                                    repeat("$_", 500));
               }});
  r.push_back({"s1", "regex_substr", "a 16,383-byte substring", [](host::Session& m, bool) {
                 const cell handle = m.compileEx(".+", 0);
                 m.call("regex_match_c", {m.string(repeat("a", kMaxLength)), handle, m.ref(0)});
                 const cell buffer = m.array(kMaxLength + 1);
                 const Timed t = timeCall({}, [&] {
                   return m.call("regex_substr", {handle, 0, buffer, kMaxLength});
                 });
                 return Outcome{std::to_string(t.rc), seconds(t.seconds)};
               }});
  // Calls whose cost at one start position grows with the subject: a work budget that
  // counts the engine's units does not stop them.
  const struct {
    const char* id;
    const char* pattern;
  } kLongRunPatterns[] = {
      {"t1", "(?:\\w+\\.)*\\w+@"},
      {"t2", "(?>[\\w.+-]+)@"},
      {"t3", "\\w.*="},
      {"t4", "(?>(?:a|b)*)c"},
      {"t5", "(*ANYCRLF)\\w+@"},
      {"t6", "(*CRLF)[\\w.]+@[\\w.]+\\.\\w+"},
      {"t7", "(?:a{8000}b|a{8000}c|a{8000}d|a{8000}e)"},
  };
  for (const auto& row : kLongRunPatterns) {
    const std::string pattern = row.pattern;
    r.push_back({row.id, "regex_match", pattern + " on 16,383 \"a\", new handle",
                 [pattern](host::Session& m, bool small) {
                   return timeMatchOnce(m, repeat("a", small ? 1600 : kMaxLength), pattern);
                 }});
  }
  // The same with the character every match needs where no match can use it: without
  // it the module answers "no match" before the engine runs.
  const struct {
    const char* id;
    const char* pattern;
    const char* before;
    const char* after;
    const char* shown;
  } kLongRunsWithTheCharacter[] = {
      {"t1b", "(?:\\w+\\.)*\\w+@", "", " @", "16,381 \"a\", then \" @\""},
      // Comments between the items and their quantifiers, which once hid the repeats
      // from the module's reading of the pattern (186-434 ms unbounded).
      {"t1c", "(?:\\w(?#)+\\.)(?#)*\\w(?#c)+@", "", " @", "the same"},
      {"t2b", "(?>[\\w.+-]+)@", "", " @", "the same"},
      {"t3b", "\\w.*=", "=", "", "\"=\", then 16,382 \"a\""},
      {"t4b", "(?>(?:a|b)*)c", "", " c", "16,381 \"a\", then \" c\""},
      {"t5b", "(*ANYCRLF)\\w+@", "", " @", "16,381 \"a\", then \" @\""},
      {"t6b", "(*CRLF)[\\w.]+@[\\w.]+\\.\\w+", "", " @.", "16,380 \"a\", then \" @.\""},
  };
  for (const auto& row : kLongRunsWithTheCharacter) {
    const std::string pattern = row.pattern, before = row.before, after = row.after;
    r.push_back({row.id, "regex_match", pattern + " on " + row.shown + ", new handle",
                 [pattern, before, after](host::Session& m, bool small) {
                   const size_t as = (small ? 1600 : kMaxLength) - before.size() - after.size();
                   return timeMatchOnce(m, before + repeat("a", as) + after, pattern);
                 }});
  }
  r.push_back({"t8", "regex_match", "the same with 100 alternatives (1,003 B)",
               [](host::Session& m, bool small) {
                 return timeMatchOnce(m, repeat("a", small ? 1600 : kMaxLength),
                                      longRunAlternatives(100));
               }});
  r.push_back({"u1", "regex_match_c",
               "\\Xx with PCRE_UTF8 on \"a\" and 8,190 combining accents, new handle",
               [](host::Session& m, bool small) {
                 return timeMatchC(m, combiningAccents(small ? 800 : 8190), "\\Xx", PCRE_UTF8);
               }});
  r.push_back({"u2", "regex_match_c", "\\X{200,} with PCRE_UTF8, the same",
               [](host::Session& m, bool small) {
                 return timeMatchC(m, combiningAccents(small ? 800 : 8190), "\\X{200,}", PCRE_UTF8);
               }});
  r.push_back({"f1", "regex_match_all", ". with PCRE_FIRSTLINE on one line of 16,383 B",
               [](host::Session& m, bool small) {
                 std::string line = chatAsOneLine();
                 if (small) line.resize(2000);
                 return timeMatchAll(m, line, ".", PCRE_FIRSTLINE);
               }});
  r.push_back({"c2", "regex_compile_ex",
               "[\\x{0}-\\x{ffff}] 51 times (816 B) with PCRE_UTF8 | PCRE_CASELESS",
               [](host::Session& m, bool small) {
                 const std::string pattern = repeat("[\\x{0}-\\x{ffff}]", small ? 4 : 51);
                 return timeCompileEx(
                     m, [&](int k) { return hexCaseVariant(pattern, k); },
                     PCRE_UTF8 | PCRE_CASELESS);
               }});
  r.push_back({"r2", "regex_replace", "\\S+ -> $0! on a 16,362-byte chat log of 247 lines",
               [](host::Session& m, bool small) {
                 return timeReplace(m, m.compileEx("\\S+", 0), chatLog(small), "$0!");
               }});
  r.push_back({"r3", "regex_replace", "\\w+ -> [$0] on the same", [](host::Session& m, bool small) {
                 return timeReplace(m, m.compileEx("\\w+", 0), chatLog(small), "[$0]");
               }});
  // What a pattern longer than a plugin usually writes costs: 16 KB, anchored.
  r.push_back({"p1", "regex_match_c",
               "^(?:a{8000}b00|a{8000}b01|...) (16,383 B, 1,489 alternatives) on 16,383 \"a\", "
               "new handle",
               [](host::Session& m, bool small) {
                 return timeMatchC(m, repeat("a", small ? 1600 : kMaxLength),
                                   anchoredLongPattern(small ? 2000 : kMaxLength), 0);
               }});
  r.push_back(
      {"p2", "regex_compile_ex", "that pattern", [](host::Session& m, bool small) {
         return timeCompileEx(
             m, [&](int k) { return anchoredLongPattern(small ? 2000 : kMaxLength, "", k); }, 0);
       }});
  r.push_back({"p3", "regex_match_c",
               "(*ANYCRLF) and the same alternatives (16,383 B; the newline keeps it off the "
               "JIT) on 16,383 \"a\", new handle",
               [](host::Session& m, bool small) {
                 return timeMatchC(m, repeat("a", small ? 1600 : kMaxLength),
                                   anchoredLongPattern(small ? 2000 : kMaxLength, "(*ANYCRLF)"), 0);
               }});
  // Found by the search on the final mechanism: \X after .*, whose cluster runs to the
  // end at every step .* backtracks; and a group of a large count too large for its
  // callouts.
  r.push_back({"z19", "regex_match_c",
               "(?s:.*[\\w.].*\\X)[^b] with PCRE_UTF8 on \"-BSa\" and 8,188 combining accents, "
               "new handle",
               [](host::Session& m, bool small) {
                 return timeMatchC(m, "-BSa" + combiningAccents(small ? 800 : 8188).substr(1),
                                   "(?s:.*[\\w.].*\\X)[^b]", PCRE_UTF8);
               }});
  r.push_back({"z20", "regex_match_c",
               "(?:\\X*?){5539}e\\x{301} with PCRE_UTF8 and PCRE_UCP on \"abs\\r\\x{85}1\" and "
               "4,092 combining accents, new handle",
               [](host::Session& m, bool small) {
                 return timeMatchC(m,
                                   "abs\r\xC2\x85" + std::string("1") +
                                       combiningAccents(small ? 400 : 4092).substr(1),
                                   "(?:\\X*?){5539}e\\x{301}", PCRE_UTF8 | PCRE_UCP);
               }});
  r.push_back({"z21", "regex_match_c",
               "(.*?\\X){4420}\\w with PCRE_UTF8 and PCRE_UCP on U+1FFB and 8,190 combining "
               "accents, new handle",
               [](host::Session& m, bool small) {
                 return timeMatchC(m,
                                   "\xE1\xBF\xBB" + combiningAccents(small ? 800 : 8190).substr(1),
                                   "(.*?\\X){4420}\\w", PCRE_UTF8 | PCRE_UCP);
               }});
  // The worst inputs the search found (bench/worst_search.cpp).
  r.push_back({"z1", "regex_match_all", "[^\\n]*[^\\n]*[^\\n]*b on 16,383 \"a\"",
               [](host::Session& m, bool small) {
                 return timeMatchAll(m, repeat("a", small ? 1600 : kMaxLength),
                                     "[^\\n]*[^\\n]*[^\\n]*b", 0);
               }});
  r.push_back({"z2", "regex_match", "a*a*a*b on 16,383 \"a\", new handle",
               [](host::Session& m, bool small) {
                 return timeMatchOnce(m, repeat("a", small ? 1600 : kMaxLength), "a*a*a*b");
               }});
  r.push_back({"z3", "regex_replace",
               "[a-z]*[a-z]*[a-z]*\\. -> <$0$0> on 5,077 \"x\" and a line break",
               [](host::Session& m, bool small) {
                 return timeReplace(m, m.compileEx("[a-z]*[a-z]*[a-z]*\\.", 0),
                                    repeat("x", small ? 500 : 5077) + "\n", "<$0$0>");
               }});
  r.push_back({"z4", "regex_match_c",
               "(?s:.*..*b)\\R with PCRE_UTF8 | PCRE_UCP on the chat log (16,362 B), new handle",
               [](host::Session& m, bool small) {
                 return timeMatchC(m, chatLog(small), "(?s:.*..*b)\\R", PCRE_UTF8 | PCRE_UCP);
               }});
  r.push_back({"z5", "regex_match_all",
               "(?s:.*..* )\\R with PCRE_UTF8 | PCRE_CASELESS on 16,381 \"1\" and \"\xcf\x82\"",
               [](host::Session& m, bool small) {
                 return timeMatchAll(m, repeat("1", small ? 1598 : kMaxLength - 2) + "\xcf\x82",
                                     "(?s:.*..* )\\R", PCRE_UTF8 | PCRE_CASELESS);
               }});
  r.push_back({"z6", "regex_replace",
               "(\\X)(?:\\1|\\X)*(?:ab) with PCRE_UNGREEDY -> <$0$0> on 16,383 B of random "
               "\":ab \" (seed 2919583616)",
               [](host::Session& m, bool small) {
                 return timeReplace(m, m.compileEx("(\\X)(?:\\1|\\X)*(?:ab)", PCRE_UNGREEDY),
                                    randomText(":ab ", 2919583616u, small ? 1600 : kMaxLength),
                                    "<$0$0>");
               }});
  r.push_back({"z7", "regex_replace",
               "(?:\\X{37}(?:ab)|\\X{37}[^\\n]|\\X{37}\\V) with PCRE_UTF8 -> <$0$0> on 16,383 B of "
               "random \":37ab \" (seed 2919583616)",
               [](host::Session& m, bool small) {
                 return timeReplace(
                     m, m.compileEx("(?:\\X{37}(?:ab)|\\X{37}[^\\n]|\\X{37}\\V)", PCRE_UTF8),
                     randomText(":37ab ", 2919583616u, small ? 1600 : kMaxLength), "<$0$0>");
               }});
  r.push_back(
      {"z8", "regex_match_c",
       "[a-z]*[a-z]*[a-z]*= with PCRE_UTF8 on 2,538 B of \"ab\" and a line break, new handle",
       [](host::Session& m, bool small) {
         std::string s = repeat("ab", small ? 250 : 1269);
         s.back() = '\n';
         return timeMatchC(m, s, "[a-z]*[a-z]*[a-z]*=", PCRE_UTF8);
       }});
  r.push_back({"z9", "regex_match_all", "\\N*\\N*\\N*@ on 5,332 \"\\x0b\"",
               [](host::Session& m, bool small) {
                 return timeMatchAll(m, repeat("\x0b", small ? 500 : 5332), "\\N*\\N*\\N*@", 0);
               }});
  r.push_back({"z10", "regex_match_c",
               "x.*..* (ending in a space) with PCRE_DOTALL on 16,383 \"x\", new handle",
               [](host::Session& m, bool small) {
                 return timeMatchC(m, repeat("x", small ? 1600 : kMaxLength), "x.*..* ",
                                   PCRE_DOTALL);
               }});
  r.push_back({"z11", "regex_replace",
               "\\H*\\H*\\H*\\. -> $0 on \"ab[z\" and combining accents up to 8,191 B",
               [](host::Session& m, bool small) {
                 std::string s = "ab[z";
                 while (s.size() + 2 <= (small ? 800u : 8191u)) s += "\xcc\x81";
                 return timeReplace(m, m.compileEx("\\H*\\H*\\H*\\.", 0), s, "$0");
               }});
  r.push_back({"z12", "regex_match_all",
               "\\s*\\s*\\s*= with PCRE_NEWLINE_ANY on 8,190 B of \"\\r\\n\"",
               [](host::Session& m, bool small) {
                 return timeMatchAll(m, repeat("\r\n", small ? 400 : 4095),
                                     "\\s*\\s*\\s*=", PCRE_NEWLINE_ANY);
               }});
  r.push_back({"z13", "regex_match_all",
               "52 empty groups and (?>) (108 B; over 49 groups: interpreter) on the chat log",
               [](host::Session& m, bool small) {
                 std::string pattern;
                 for (int i = 0; i < 52; i++) pattern += "()";
                 return timeMatchAll(m, chatLog(small), pattern + "(?>)", 0);
               }});
  r.push_back({"z14", "regex_replace",
               "(?:\\S?){6304}\\S{6304} with PCRE_UTF8 | PCRE_UCP -> x on U+1F600 and combining "
               "accents up to 16,383 B",
               [](host::Session& m, bool small) {
                 std::string s = "\xF0\x9F\x98\x80";
                 while (s.size() + 2 <= (small ? 1600u : 16383u)) s += "\xCC\x81";
                 return timeReplace(m, m.compileEx("(?:\\S?){6304}\\S{6304}", PCRE_UTF8 | PCRE_UCP),
                                    s, "x");
               }});
  // Found by the worst-input search: 40 empty groups recorded at each of 16,384 matches.
  r.push_back({"z15", "regex_match_all",
               "(*UCP) and 40 empty groups (86 B, JIT) with PCRE_DOTALL on 16,383 \"1\"",
               [](host::Session& m, bool small) {
                 return timeMatchAll(m, repeat("1", small ? 1600 : kMaxLength),
                                     "(*UCP)" + repeat("()", 40), PCRE_DOTALL);
               }});
  r.push_back({"z16", "regex_replace", "the same -> $0", [](host::Session& m, bool small) {
                 return timeReplace(m, m.compileEx("(*UCP)" + repeat("()", 40), PCRE_DOTALL),
                                    repeat("1", small ? 1600 : kMaxLength), "$0");
               }});
  // The same found again by the search: 41 groups and \D, over newlines and "ab".
  r.push_back({"z17", "regex_match_all",
               "41 empty groups and \\D (83 B, JIT) on 16,383 B of \"\\r\\n\\xE2\\x80\\xA8ab\"",
               [](host::Session& m, bool small) {
                 const size_t length = small ? 1600 : kMaxLength;
                 std::string text = repeat(
                     "\r\n\xE2\x80\xA8"
                     "ab",
                     length / 7 + 1);
                 text.resize(length);
                 text.back() = 'c';
                 return timeMatchAll(m, text, repeat("()", 41) + "\\D", 0);
               }});
  r.push_back(
      {"z18", "regex_match_all", "the same on 16,383 \"a\"", [](host::Session& m, bool small) {
         return timeMatchAll(m, std::string(small ? 1600 : kMaxLength, 'a'),
                             repeat("()", 41) + "\\D", 0);
       }});
  return r;
}

void printHeader(const ReportOptions& options) {
  printf("Module: %s\nCPU time of the calls measured (median of repeated calls under 50 ms)",
         options.module);
  if (options.small) printf("; small inputs, not those described");
  if (options.cap > 0) printf("; rows stopped after %g s", options.cap);
  printf(".\n\n");
  printf("| Row | Native | Input | Returns | Figure |\n|---|---|---|---|---|\n");
}

void runRow(const Row& row, const ReportOptions& options) {
  const bool small = options.small;
  std::vector<std::string> cells = runInChild(
      [&](host::Session& m) {
        const Outcome o = row.run(m, small);
        return std::vector<std::string>{o.result, o.figure};
      },
      options);
  cells.resize(2);
  printf("| %s | %s | %s | %s | %s |\n", row.id, row.native, cellText(row.input).c_str(),
         cellText(cells[0]).c_str(), cells[1].c_str());
}

}  // namespace

int main(int argc, char** argv) {
  return reportMain(argc, argv, "regex_worst_case", REGEX_MODULE_PATH, rows(), printHeader, runRow);
}
