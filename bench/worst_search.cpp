// A search for the inputs that hold one native call longest: patterns of up to about
// 1,000 bytes and subjects of up to 16,383 bytes, called through a module file as a
// plugin calls them, the call's CPU time the score. It prints what it finds and judges
// nothing; the worst inputs become rows of the worst-case report.
//
//   regex_worst_search [--module=PATH] [--seconds=N] [--seed=N] [--report-ms=MS]
//
// The search is a hill climb over a population of the slowest inputs so far: each step
// takes one of them (or, now and then, a fresh one) and changes it (the shape of the
// pattern, an atom in it, a count, the options, the native, the subject's family, its
// unit or length), and a changed input that is slower than the fastest of the
// population takes its place. Patterns come from shapes known to make the engine work
// at one start position in proportion to the subject (nested and adjacent repeats,
// alternatives of long repeats, lookaheads, back references, \X, atomic groups) with
// atoms from the pattern generator of the fuzz targets, and from that generator alone.
// Subjects are runs of one unit (a character or a few of the generator's pieces),
// runs with a different last piece, the chat log, combining accents, and random text
// over the pattern's own literals.
//
// The calls run in a child process that tells the parent each input before it runs
// it; a call that does not end within a minute is reported as a hang, and the search
// goes on in a new child. Every input over --report-ms (default 20) is printed when it
// is found, with its time; the slowest of all are printed at the end.
#include <pcre.h>
#include <poll.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "pattern_generator.h"
#include "plugin_contract.h"
#include "report_runner.h"
#include "sessions.h"

namespace {

const size_t kMaxSubject = REGEX_MAX_STRING_LENGTH;
const size_t kMaxPattern = 1000;

enum Native { MatchOnce, MatchAll, Replace, CompileOnly, kNatives };
const char* const kNativeNames[] = {"regex_match", "regex_match_all", "regex_replace",
                                    "regex_compile_ex"};

enum Family { Run, RunThenOther, Chat, Accents, PatternAlphabet, kFamilies };
const char* const kFamilyNames[] = {"run", "run+other", "chat", "accents", "alphabet"};

// Shapes: X and Y stand for atoms, N for a count.
const char* const kShapes[] = {
    "(?:X+)+Y",       "(?:X|X)*Y",     "X*X*X*Y",
    "(X+)\\1*Y",      "(?=X*Y)X",      "(?:X{N}Y|X{N}Z|X{N}W)",
    "^(X+)+$",        "X.*Y.*Z",       "(?>X+)Y",
    "\\X*Y",          "(?:X+\\.)*X+Y", "(.*?X){N}Y",
    "(?:X+Y?)*Z",     "X+?Y",          "(X|Y)*Z",
    "(?:(?:X+)*)*Y",  "X{N,}Y",        "(?<=X*)Y",
    "(?!X*Y)X",       "(X*)*Y",        "(?:X+|Y+)*Z",
    "X++Y",           "(?s:.*X.*Y)Z",  "(?:\\bX+\\b\\s*)*Y",
    "(X)(?:\\1|X)*Y", "(?m)^X*Y",      "(?:X*?){N}Y",
    "(?:X?){N}X{N}",  "((X+)+)+Y",     "(?:X{1,N}){1,N}Y",
};
// clang-format off
const char* const kAtoms[] = {
    "a", "b", "\\w", "\\W", "\\s", "\\S", "\\d", ".", "[a-z]", "[^b]", "\\X", "\\R", "(?:a|b)",
    "[\\w.]", "[\\w.+-]", "a?", "\\p{L}", "\\H", "\\V", "(?:ab)", "x", " ", "\\N", "[^\\n]",
    "(?:a|aa)", "@", "=", "\\.", "e\\x{301}", "\\x{301}", "[\\x{300}-\\x{36f}]",
};
// clang-format on
const int kOptionChoices[] = {0,
                              PCRE_CASELESS,
                              PCRE_UTF8,
                              PCRE_UTF8 | PCRE_CASELESS,
                              PCRE_MULTILINE,
                              PCRE_DOTALL,
                              PCRE_FIRSTLINE,
                              PCRE_NEWLINE_ANY,
                              PCRE_NEWLINE_CRLF,
                              PCRE_UTF8 | PCRE_UCP,
                              PCRE_UNGREEDY,
                              PCRE_NO_START_OPTIMIZE};

struct Input {
  bool generated = false;  // from the pattern generator, else a shape
  std::string program;     // the generator's choices
  int shape = 0;
  int atoms[4] = {0, 1, 2, 3};
  int count = 100;
  int optionChoice = 0;
  int native = MatchOnce;
  int family = Run;
  std::string unit = "a";
  std::string other = "!";
  size_t length = kMaxSubject;
  unsigned seed = 1;  // for the alphabet family
  std::string pattern() const;
  std::string subject() const;
  std::string describeSubject() const;
  int options() const { return kOptionChoices[optionChoice]; }
};

std::string Input::pattern() const {
  std::string out;
  if (generated) {
    Choices choices(program);
    out = PatternGenerator(choices).pattern();
  } else {
    for (const char* c = kShapes[shape]; *c; c++) {
      switch (*c) {
        case 'X':
          out += kAtoms[atoms[0]];
          break;
        case 'Y':
          out += kAtoms[atoms[1]];
          break;
        case 'Z':
          out += kAtoms[atoms[2]];
          break;
        case 'W':
          out += kAtoms[atoms[3]];
          break;
        case 'N':
          out += std::to_string(count);
          break;
        default:
          out += *c;
      }
    }
  }
  if (out.size() > kMaxPattern) out.resize(kMaxPattern);
  return out;
}

// The literal characters of a pattern, as an alphabet for subjects.
std::string alphabetOf(const std::string& pattern) {
  std::string letters;
  for (size_t i = 0; i < pattern.size(); i++) {
    const char c = pattern[i];
    if (c == '\\') {
      i++;
      continue;
    }
    if (strchr("()[]{}*+?|^$.", c) == nullptr && letters.find(c) == std::string::npos) {
      letters += c;
    }
  }
  return letters.empty() ? "ab" : letters + " ";
}

std::string Input::subject() const {
  std::string s;
  switch (family) {
    case Run:
    case RunThenOther:
      while (s.size() < length) s += unit;
      s.resize(length);
      if (family == RunThenOther && length > other.size()) {
        s.replace(length - other.size(), other.size(), other);
      }
      break;
    case Chat:
      s = dataText("chat.txt");
      if (s.size() > length) s.resize(length);
      break;
    case Accents:
      s = unit;
      while (s.size() + 2 <= length) s += "\xcc\x81";
      break;
    default: {
      const std::string letters = alphabetOf(pattern());
      std::mt19937 random(seed);
      for (size_t i = 0; i < length; i++) s += letters[random() % letters.size()];
      break;
    }
  }
  return s;
}

std::string printable(const std::string& s, size_t max = 120) {
  std::string out;
  for (size_t i = 0; i < s.size() && i < max; i++) {
    const unsigned char ch = static_cast<unsigned char>(s[i]);
    if (ch >= 0x20 && ch < 0x7F) {
      out += static_cast<char>(ch);
    } else {
      char hex[8];
      snprintf(hex, sizeof hex, "\\x%02X", ch);
      out += hex;
    }
  }
  if (s.size() > max) out += "... (" + std::to_string(s.size()) + " B)";
  return out;
}

std::string Input::describeSubject() const {
  const std::string n = std::to_string(length);
  switch (family) {
    case Run:
      return n + " B of \"" + printable(unit) + "\" repeated";
    case RunThenOther:
      return n + " B of \"" + printable(unit) + "\" repeated, ending in \"" + printable(other) +
             "\"";
    case Chat:
      return "the first " + n + " B of bench/data/chat.txt";
    case Accents:
      return "\"" + printable(unit) + "\" and combining accents up to " + n + " B";
    default:
      return n + " B of random text over \"" + printable(alphabetOf(pattern())) + "\" (seed " +
             std::to_string(seed) + ")";
  }
}

std::string describe(const Input& in) {
  char options[16];
  snprintf(options, sizeof options, "0x%X", static_cast<unsigned>(in.options()));
  return std::string(kNativeNames[in.native]) + " '" + printable(in.pattern(), 300) + "' options " +
         options + " on " + in.describeSubject();
}

// One call of the input's native through the module, its CPU time in seconds; the
// native's return value in `rc`.
double run(host::Session& m, const Input& in, cell* rc) {
  m.reset();
  host::Plugin& p = m.plugin();
  const std::string pattern = in.pattern(), subject = in.subject();
  const cell message = p.array(256), result = p.ref(0), offset = p.ref(0);
  const cell re = p.string(pattern);
  double start = 0, t = 0;
  switch (in.native) {
    case MatchOnce:
    case MatchAll: {
      // The pattern compiled with its options first (regex_match takes only letters),
      // then the match timed alone.
      const cell text = p.string(subject);
      cell handle = m.call("regex_compile_ex", {re, in.options(), message, 255, offset});
      if (handle <= 0) {
        *rc = handle;
        return 0;
      }
      start = cpuSeconds();
      *rc = m.call(in.native == MatchOnce ? "regex_match_c" : "regex_match_all_c",
                   {text, handle, result});
      t = cpuSeconds() - start;
      m.free(handle);
      return t;
    }
    case Replace: {
      cell handle = m.call("regex_compile_ex", {re, in.options(), message, 255, offset});
      if (handle <= 0) {
        *rc = handle;
        return 0;
      }
      const cell text = m.textArray(subject, kMaxSubject + 1);
      // A template that keeps the text's length: a text that outgrows its buffer costs
      // the replace's splice (a cost of its own, with its own rows), not the matching.
      const cell tmpl = p.string("$0");
      start = cpuSeconds();
      *rc = m.replaceAt(handle, text, static_cast<cell>(kMaxSubject), tmpl, 0, result);
      t = cpuSeconds() - start;
      m.free(handle);
      return t;
    }
    default: {
      // A pattern compiled before is in the module's cache: a comment that differs every
      // time keeps it out.
      static unsigned serial = 0;
      const cell fresh = p.string(pattern + "(?#" + std::to_string(serial++) + ")");
      start = cpuSeconds();
      *rc = m.call("regex_compile_ex", {fresh, in.options(), message, 255, offset});
      t = cpuSeconds() - start;
      if (*rc > 0) m.free(*rc);
      return t;
    }
  }
}

class Mutator {
 public:
  explicit Mutator(unsigned seed) : random_(seed) {}
  unsigned below(unsigned n) { return random_() % n; }

  Input fresh() {
    Input in;
    in.generated = below(4) == 0;
    for (int i = 0, n = 8 + below(40); i < n; i++) in.program += static_cast<char>(below(256));
    in.shape = below(sizeof kShapes / sizeof kShapes[0]);
    for (int& a : in.atoms) a = below(sizeof kAtoms / sizeof kAtoms[0]);
    in.count = 1 + below(200);
    in.optionChoice = below(4) == 0 ? below(sizeof kOptionChoices / sizeof kOptionChoices[0]) : 0;
    in.native = below(8) == 0 ? static_cast<int>(CompileOnly) : static_cast<int>(below(3));
    in.family = below(kFamilies);
    in.unit = unitPiece();
    in.other = pick(random_, kSubjectPieces);
    in.length = below(3) == 0 ? 1 + below(kMaxSubject) : kMaxSubject;
    in.seed = random_();
    return in;
  }

  Input mutate(Input in) {
    for (int n = 1 + below(3); n > 0; n--) {
      switch (below(10)) {
        case 0:
          in.shape = below(sizeof kShapes / sizeof kShapes[0]);
          in.generated = false;
          break;
        case 1:
          in.atoms[below(4)] = below(sizeof kAtoms / sizeof kAtoms[0]);
          break;
        case 2:
          in.count = std::max(1, static_cast<int>(in.count * (below(2) ? 2 : 0.5)) +
                                     static_cast<int>(below(5)) - 2);
          if (in.count > 9000) in.count = 9000;
          break;
        case 3:
          in.optionChoice = below(sizeof kOptionChoices / sizeof kOptionChoices[0]);
          break;
        case 4:
          in.native = below(kNatives);
          break;
        case 5:
          in.family = below(kFamilies);
          break;
        case 6:
          in.unit = below(2) ? unitPiece() : in.unit + pick(random_, kSubjectPieces);
          if (in.unit.size() > 12) in.unit = unitPiece();
          break;
        case 7:
          in.length = below(2) ? kMaxSubject : std::max<size_t>(1, in.length / 2);
          break;
        case 8:
          if (in.generated && !in.program.empty()) {
            in.program[below(in.program.size())] = static_cast<char>(below(256));
          } else {
            in.other = pick(random_, kSubjectPieces);
          }
          break;
        default:
          in.seed = random_();
          if (in.generated) in.program += static_cast<char>(below(256));
          break;
      }
    }
    return in;
  }

 private:
  template <size_t N>
  static const char* pick(std::mt19937& r, const char* const (&table)[N]) {
    return table[r() % N];
  }
  std::string unitPiece() {
    static const char* const kUnits[] = {"a", "a",        "x",    " ",    "ab",        "a.",
                                         "1", "\xC3\xA9", "\r\n", "aa b", "e\xCC\x81", "\n"};
    return below(3) == 0 ? pick(random_, kSubjectPieces) : pick(random_, kUnits);
  }
  std::mt19937 random_;
};

// The inputs kept to climb from, and how many of them may share one shape.
const size_t kPopulation = 24;
const int kShapeShare = 3;

struct Found {
  Input input;
  double seconds;
  cell rc;
};

struct SearchOptions {
  const char* module = REGEX_MODULE_PATH;
  double seconds = 600;
  unsigned seed = 1;
  double reportMs = 20;
};

// The search in this (child) process until `deadline` (CPU seconds of the process);
// each input is written to `tell` before it runs, and each result after, so that the
// parent knows which one hung.
void searchInChild(const SearchOptions& options, unsigned seed, int tell) {
  host::Session session(kBenchPluginCells);
  openModule(session, options.module);
  Mutator mutator(seed);
  std::vector<Found> population;
  const double deadline = cpuSeconds() + options.seconds;
  while (cpuSeconds() < deadline) {
    Input in = population.empty() || mutator.below(10) < 3
                   ? mutator.fresh()
                   : mutator.mutate(population[mutator.below(population.size())].input);
    const std::string what = describe(in) + "\n";
    if (write(tell, ("?" + what).data(), what.size() + 1) < 0) _exit(1);
    cell rc = 0;
    double t = run(session, in, &rc);
    if (t > 0.005 && t < 0.2) {
      // Slow enough to matter, quick enough to repeat: the median of three.
      double times[3] = {t, run(session, in, &rc), run(session, in, &rc)};
      std::sort(times, times + 3);
      t = times[1];
    }
    char line[64];
    snprintf(line, sizeof line, "=%.3f %d\n", t * 1e3, static_cast<int>(rc));
    if (write(tell, line, strlen(line)) < 0) _exit(1);
    // At most a few of the population share a shape, so that one slow shape does not
    // take all of it: a new input of a full shape competes only with its own kind.
    const int kind = in.generated ? -1 : in.shape;
    int sameKind = 0;
    for (const Found& f : population) sameKind += (f.input.generated ? -1 : f.input.shape) == kind;
    auto fastest = population.end();
    for (auto f = population.begin(); f != population.end(); ++f) {
      const bool rival =
          sameKind < kShapeShare || (f->input.generated ? -1 : f->input.shape) == kind;
      if (rival && (fastest == population.end() || f->seconds < fastest->seconds)) fastest = f;
    }
    if (population.size() < kPopulation && sameKind < kShapeShare) {
      population.push_back({in, t, rc});
    } else if (fastest != population.end() && t > fastest->seconds) {
      *fastest = {in, t, rc};
    }
  }
  _exit(0);
}

double monotonic() {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return now.tv_sec + now.tv_nsec / 1e9;
}

}  // namespace

int main(int argc, char** argv) {
  SearchOptions options;
  for (int i = 1; i < argc; i++) {
    const std::string arg = argv[i];
    if (arg.compare(0, 9, "--module=") == 0) {
      options.module = argv[i] + 9;
    } else if (arg.compare(0, 10, "--seconds=") == 0) {
      options.seconds = atof(argv[i] + 10);
    } else if (arg.compare(0, 7, "--seed=") == 0) {
      options.seed = static_cast<unsigned>(atol(argv[i] + 7));
    } else if (arg.compare(0, 12, "--report-ms=") == 0) {
      options.reportMs = atof(argv[i] + 12);
    } else {
      fprintf(stderr,
              "usage: regex_worst_search [--module=PATH] [--seconds=N] [--seed=N] "
              "[--report-ms=MS]\n");
      return 2;
    }
  }
  printf("Module: %s; searching for %g s of CPU time from seed %u\n", options.module,
         options.seconds, options.seed);
  fflush(stdout);
  std::map<std::string, double> worst;  // input -> ms
  unsigned long calls = 0;
  const double end = monotonic() + options.seconds * 1.5 + 60;
  for (unsigned seed = options.seed; monotonic() < end; seed += 1000) {
    int ends[2];
    if (pipe(ends) != 0) return 1;
    const pid_t pid = fork();
    if (pid == 0) {
      close(ends[0]);
      SearchOptions left = options;
      left.seconds = std::max(1.0, end - monotonic() - 60) / 1.5;
      searchInChild(left, seed, ends[1]);
    }
    close(ends[1]);
    std::string buffer, current;
    bool hung = false;
    for (;;) {
      pollfd p{ends[0], POLLIN, 0};
      const int ready = poll(&p, 1, 60 * 1000);
      if (ready == 0) {
        hung = true;
        break;
      }
      char chunk[4096];
      const ssize_t n = read(ends[0], chunk, sizeof chunk);
      if (n <= 0) break;
      buffer.append(chunk, static_cast<size_t>(n));
      for (size_t nl; (nl = buffer.find('\n')) != std::string::npos; buffer.erase(0, nl + 1)) {
        const std::string line = buffer.substr(0, nl);
        if (line[0] == '?') {
          current = line.substr(1);
          continue;
        }
        calls++;
        double ms = 0;
        int rc = 0;
        sscanf(line.c_str() + 1, "%lf %d", &ms, &rc);
        if (ms >= options.reportMs && ms > worst[current]) {
          printf("%.2f ms, returned %d: %s\n", ms, rc, current.c_str());
          fflush(stdout);
        }
        if (ms > worst[current]) worst[current] = ms;
      }
    }
    if (hung) {
      kill(pid, SIGKILL);
      printf("HANG (over 60 s): %s\n", current.c_str());
      fflush(stdout);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    close(ends[0]);
    if (!hung && WIFEXITED(status) && WEXITSTATUS(status) == 0) break;
    if (!hung) printf("the search process ended (status %d) after: %s\n", status, current.c_str());
  }
  std::vector<std::pair<double, std::string>> sorted;
  for (const auto& w : worst) sorted.emplace_back(w.second, w.first);
  std::sort(sorted.rbegin(), sorted.rend());
  printf("\n%lu calls; the slowest:\n", calls);
  for (size_t i = 0; i < sorted.size() && i < 25; i++) {
    printf("%8.2f ms  %s\n", sorted[i].first, sorted[i].second.c_str());
  }
  return 0;
}
