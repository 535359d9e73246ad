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
// Every row runs in a child process of its own, which loads the module afresh: a row
// can be stopped at the cap, a module that takes its process down is reported instead
// of ending the report, and no row inherits another's handles or heap. Times are the
// child's CPU time for the calls measured; a call under 50 ms is timed again and the
// median counts. Memory figures are the C library's count of bytes allocated
// (mallinfo2), since the module allocates through calloc and malloc.
#include <malloc.h>
#include <pcre.h>
#include <poll.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "plugin_constants.h"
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

double cpuSeconds() {
  timespec t;
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return t.tv_sec + t.tv_nsec / 1e9;
}

std::string seconds(double s) {
  char text[32];
  if (s >= 1) {
    snprintf(text, sizeof text, "%.1f s", s);
  } else if (s >= 1e-3) {
    snprintf(text, sizeof text, "%.2f ms", s * 1e3);
  } else {
    snprintf(text, sizeof text, "%.1f us", s * 1e6);
  }
  return text;
}

std::string bytes(double b) {
  char text[32];
  if (b >= 1 << 20) {
    snprintf(text, sizeof text, "%.1f MB", b / (1 << 20));
  } else if (b >= 1 << 10) {
    snprintf(text, sizeof text, "%.1f KB", b / (1 << 10));
  } else {
    snprintf(text, sizeof text, "%.0f B", b);
  }
  return text;
}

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

struct Timed {
  double seconds;
  cell rc;
};

// Times `call`, with `before` run untimed ahead of every call; a call under 50 ms is
// timed again, up to 21 times or half a second, and the median counts.
Timed timeCall(const std::function<void()>& before, const std::function<cell()>& call) {
  std::vector<double> times;
  cell rc = 0;
  double total = 0;
  do {
    if (before) before();
    const double start = cpuSeconds();
    rc = call();
    const double t = cpuSeconds() - start;
    times.push_back(t);
    total += t;
  } while (times[0] < 0.05 && times.size() < 21 && total < 0.5);
  std::sort(times.begin(), times.end());
  return Timed{times[times.size() / 2], rc};
}

std::string repeat(const std::string& unit, size_t times) {
  std::string s;
  for (size_t i = 0; i < times; i++) s += unit;
  return s;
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
  host::Plugin& p = m.plugin();
  const cell text = p.string(subject), re = p.string(pattern);
  const cell message = p.array(256), result = p.ref(0), variable = p.ref(0);
  const Timed t = timeCall(
      [&] {
        if (p.at(variable) > 0) m.call("regex_free", {variable});
      },
      [&] {
        return p.at(variable) =
                   m.call("regex_match_all", {text, re, options, message, 255, result});
      });
  return {returned(t.rc > 0 ? 1 : t.rc, p.at(result)), seconds(t.seconds)};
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
  r.push_back({"5", "regex_match_all",
               "16,383 \"a\" with 49 (), the address space limited to 4 MB over what the "
               "process holds",
               [](host::Session& m, bool) {
                 const cell text = m.string(repeat("a", kMaxLength));
                 const cell re = m.string(kFortyNineGroups);
                 const cell message = m.array(256), result = m.ref(0);
                 rlimit limit;
                 getrlimit(RLIMIT_AS, &limit);
                 limit.rlim_cur = addressSpace() + (4u << 20);
                 setrlimit(RLIMIT_AS, &limit);
                 const double start = cpuSeconds();
                 const cell rc = m.call("regex_match_all", {text, re, 0, message, 255, result});
                 return Outcome{returned(rc, m.at(result)), seconds(cpuSeconds() - start)};
               }});
  r.push_back(
      {"6a", "regex_free",
       "after regex_match_all of 16,383 \"a\" with 49 (): heap kept by the freed slot",
       [](host::Session& m, bool) {
         const cell text = m.string(repeat("a", kMaxLength));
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
                 const cell text = m.string(repeat("a", kMaxLength));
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
                 cell handle = 0;
                 const Timed t = timeCall(
                     [&] {
                       if (handle > 0) m.free(handle);
                     },
                     [&] { return handle = m.compileEx(pattern, PCRE_UTF8 | PCRE_CASELESS); });
                 return Outcome{std::to_string(t.rc), seconds(t.seconds)};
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
  return r;
}

struct Options {
  const char* module = REGEX_MODULE_PATH;
  double cap = 0;
  bool small = false;
  std::vector<std::string> only;
};

double monotonicSeconds() {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return now.tv_sec + now.tv_nsec / 1e9;
}

// Reads `fd` to its end into `out`, waiting until `deadline` (monotonicSeconds(); 0 for
// none) at most. False when the deadline came first.
bool readToEnd(int fd, std::string* out, double deadline) {
  char chunk[4096];
  for (;;) {
    int wait = -1;
    if (deadline > 0) {
      const double left = deadline - monotonicSeconds();
      if (left <= 0) return false;
      wait = static_cast<int>(left * 1000) + 1;
    }
    pollfd p{fd, POLLIN, 0};
    const int ready = poll(&p, 1, wait);
    if (ready == 0) continue;
    if (ready < 0) return false;
    const ssize_t n = read(fd, chunk, sizeof chunk);
    if (n <= 0) return true;
    out->append(chunk, static_cast<size_t>(n));
  }
}

// Ends the child's output and stands before its outcome, after whatever the child
// wrote to standard error.
const char kOutcomeMark = '\x1e';

// The row in a child of its own: its outcome, or what became of the child.
Outcome runInChild(const Row& row, const Options& options) {
  int pipeEnds[2];
  if (pipe(pipeEnds) != 0) return {"cannot create a pipe", ""};
  fflush(stdout);
  fflush(stderr);
  const pid_t pid = fork();
  if (pid < 0) return {"cannot fork", ""};
  if (pid == 0) {
    close(pipeEnds[0]);
    dup2(pipeEnds[1], STDOUT_FILENO);
    dup2(pipeEnds[1], STDERR_FILENO);
    host::Session session(kBenchPluginCells);
    openModule(session, options.module);
    const Outcome o = row.run(session, options.small);
    printf("%c%s\t%s", kOutcomeMark, o.result.c_str(), o.figure.c_str());
    fflush(stdout);
    _exit(0);
  }
  close(pipeEnds[1]);
  std::string output;
  const bool finished =
      readToEnd(pipeEnds[0], &output, options.cap > 0 ? monotonicSeconds() + options.cap : 0);
  if (!finished) kill(pid, SIGKILL);
  int status = 0;
  waitpid(pid, &status, 0);
  close(pipeEnds[0]);
  if (!finished) {
    char text[64];
    snprintf(text, sizeof text, "over %g s", options.cap);
    return {"stopped at the cap", text};
  }
  const size_t mark = output.rfind(kOutcomeMark);
  if (WIFSIGNALED(status) || WEXITSTATUS(status) != 0 || mark == std::string::npos) {
    std::string why = WIFSIGNALED(status)
                          ? std::string("the process died: ") + strsignal(WTERMSIG(status))
                          : "the process exited with " + std::to_string(WEXITSTATUS(status));
    const std::string first = output.substr(0, output.find('\n'));
    if (!first.empty()) why += " after writing \"" + first + "\"";
    return {why, ""};
  }
  const std::string line = output.substr(mark + 1);
  const size_t tab = line.find('\t');
  return {line.substr(0, tab), tab == std::string::npos ? "" : line.substr(tab + 1)};
}

// A table cell: a "|" inside would end it.
std::string cellText(const std::string& text) {
  std::string s;
  for (char c : text) {
    if (c == '|') s += '\\';
    s += c;
  }
  return s;
}

bool wanted(const Row& row, const Options& options) {
  if (options.only.empty()) return true;
  return std::find(options.only.begin(), options.only.end(), row.id) != options.only.end();
}

int usage() {
  fprintf(stderr,
          "usage: regex_worst_case [--module=PATH] [--cap=SECONDS] [--small] [--rows=ID,...] "
          "[--list]\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  bool list = false;
  for (int i = 1; i < argc; i++) {
    const std::string arg = argv[i];
    if (arg.compare(0, 9, "--module=") == 0) {
      options.module = argv[i] + 9;
    } else if (arg == "--module" && i + 1 < argc) {
      options.module = argv[++i];
    } else if (arg.compare(0, 6, "--cap=") == 0) {
      options.cap = atof(argv[i] + 6);
    } else if (arg == "--small") {
      options.small = true;
    } else if (arg.compare(0, 7, "--rows=") == 0) {
      std::string ids = arg.substr(7);
      for (size_t start = 0; start <= ids.size();) {
        const size_t comma = std::min(ids.find(',', start), ids.size());
        if (comma > start) options.only.push_back(ids.substr(start, comma - start));
        start = comma + 1;
      }
    } else if (arg == "--list") {
      list = true;
    } else {
      return usage();
    }
  }
  const std::vector<Row> all = rows();
  if (list) {
    for (const Row& row : all) printf("%s\t%s\t%s\n", row.id, row.native, row.input.c_str());
    return 0;
  }
  printf("Module: %s\nCPU time of the calls measured (median of repeated calls under 50 ms)",
         options.module);
  if (options.small) printf("; small inputs, not those described");
  if (options.cap > 0) printf("; rows stopped after %g s", options.cap);
  printf(".\n\n");
  printf("| Row | Native | Input | Returns | Figure |\n|---|---|---|---|---|\n");
  for (const Row& row : all) {
    if (!wanted(row, options)) continue;
    const Outcome o = runInChild(row, options);
    printf("| %s | %s | %s | %s | %s |\n", row.id, row.native, cellText(row.input).c_str(),
           cellText(o.result).c_str(), o.figure.c_str());
    fflush(stdout);
  }
  return 0;
}
