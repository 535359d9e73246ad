/*
 * Measures what live handles cost in memory, in a forked child that sends its figures back as
 * tab-separated lines over a pipe. The child takes readings of heap and anonymous executable
 * memory before compiling, after compiling and after matching, and divides the differences by the
 * number of handles. It does this once for patterns on the JIT and once for the interpreter, each
 * in a fresh session. The parent reads the pipe to its end, then reaps the child, and accepts the
 * figures only if the child exited with 0 and sent all four.
 */
#include "handle_memory.h"

#include <malloc.h>
#include <pcre.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

#include "sessions.h"

namespace {

const int kHandles = 10000;
const int kMatches = 40;

// Leaves through _exit, so a child that fails neither flushes stdio buffers inherited from the
// parent nor runs its exit handlers; stderr is unbuffered, so the message still gets out.
void die(const char* why) {
  fprintf(stderr, "regex_bench: memory per handle: %s\n", why);
  _exit(1);
}

// Bytes the C library has handed out and not taken back.
double heapBytes() {
  // uordblks counts the bytes in use in the arenas, hblkhd those of large blocks that malloc maps
  // on their own; both are needed, or large blocks would go uncounted.
  const struct mallinfo2 info = mallinfo2();
  return static_cast<double>(info.uordblks) + static_cast<double>(info.hblkhd);
}

// Anonymous executable mappings, where the engine's JIT keeps its code.
double executableBytes() {
  FILE* maps = fopen("/proc/self/maps", "r");
  if (!maps) die("no /proc/self/maps");
  char line[512];
  double total = 0;
  while (fgets(line, sizeof line, maps)) {
    unsigned long from = 0, to = 0, inode = 1;
    char perms[8] = "";
    int pathStart = 0;
    // Four conversions make a usable line, since the starred fields and %n are not counted. The
    // blank before %n also swallows the newline, so pathStart lands on the terminator when the
    // mapping has no name.
    if (sscanf(line, "%lx-%lx %7s %*s %*s %lu %n", &from, &to, perms, &inode, &pathStart) < 4) {
      continue;
    }
    // The name test keeps out [vdso], which is executable and has inode 0 too. An unnamed
    // "7f0000000000-7f0000010000 rwxp" line adds 65536 bytes.
    const bool named = line[pathStart] != '\0' && line[pathStart] != '\n';
    if (inode == 0 && !named && strchr(perms, 'x')) total += static_cast<double>(to - from);
  }
  fclose(maps);
  return total;
}

double usedBytes() { return heapBytes() + executableBytes(); }

// Distinct 40-byte patterns of three groups, and a chat line each one matches.
const double kPatternBytes = 41;
// Five digits keep each pattern at 40 characters for numbers up to 9999; kPatternBytes adds the
// terminating null.
std::string patternNumber(int i) {
  char text[64];
  snprintf(text, sizeof text, "player%05d said (\\w+) to (\\w+) at (\\d+)", i);
  return text;
}
std::string subjectNumber(int i) {
  char text[64];
  snprintf(text, sizeof text, "player%05d said hello to bob at 1930", i);
  return text;
}

struct Sizes {
  double compiled = 0;
  double jit = 0;
};

// The engine's own sizes of the patterns, compiled directly.
Sizes engineSizes(int options, bool jit) {
  Sizes s;
  for (int i = 0; i < kHandles; i++) {
    const char* error = nullptr;
    int offset = 0;
    pcre* re = pcre_compile(patternNumber(i).c_str(), options, &error, &offset, nullptr);
    if (!re) die("a pattern is rejected");
    size_t size = 0;
    pcre_fullinfo(re, nullptr, PCRE_INFO_SIZE, &size);
    s.compiled += static_cast<double>(size);
    if (jit) {
      pcre_extra* extra = pcre_study(re, PCRE_STUDY_JIT_COMPILE, &error);
      size_t jitSize = 0;
      // A study can succeed without producing machine code, so a JIT size of 0 counts as a failure
      // as well.
      if (!extra || pcre_fullinfo(re, extra, PCRE_INFO_JITSIZE, &jitSize) != 0 || jitSize == 0) {
        die("the JIT cannot take a pattern");
      }
      s.jit += static_cast<double>(jitSize);
      pcre_free_study(extra);
    }
    pcre_free(re);
  }
  s.compiled /= kHandles;
  s.jit /= kHandles;
  return s;
}

// Takes totals over all handles but sizes that are already averages. With averages of 200 and 1000
// bytes the bound is 600 + 400 + 2000 + 41 + 200 = 3241; without the JIT it is 1241.
MemoryFigure figure(const std::string& state, double bytes, double heap, const Sizes& sizes) {
  MemoryFigure f;
  f.state = state;
  f.perHandle = bytes / kHandles;
  f.heapPerHandle = heap / kHandles;
  f.engineSize = sizes.compiled;
  f.jitSize = sizes.jit;
  // Every compiled pattern keeps its text (41 bytes here): the cache's key, and what its
  // compile with callouts for the time bound is made from when a long subject comes.
  f.bound = 600 + 2 * sizes.compiled + 2 * sizes.jit + kPatternBytes + 200;
  return f;
}

// 10,000 handles compiled with `options`, then each matched 40 times.
void measure(host::Session& m, int options, bool jit, const char* patterns,
             std::vector<MemoryFigure>* out) {
  host::Plugin& p = m.plugin();
  p.reset();
  // Everything the plugin passes is in its memory before the first figure is taken.
  std::vector<cell> pattern, subject;
  for (int i = 0; i < kHandles; i++) {
    pattern.push_back(p.string(patternNumber(i)));
    subject.push_back(p.string(subjectNumber(i)));
  }
  const cell message = p.array(256), offset = p.ref(0), result = p.ref(0);
  std::vector<cell> handles;
  // Reserved before the first reading, so that the growth of this vector is not charged to the
  // handles.
  handles.reserve(kHandles);

  const double heap0 = heapBytes(), used0 = usedBytes();
  for (int i = 0; i < kHandles; i++) {
    const cell h = m.call("regex_compile_ex", {pattern[i], options, message, 255, offset});
    if (h <= 0) die("regex_compile_ex failed");
    handles.push_back(h);
  }
  const double heap1 = heapBytes(), used1 = usedBytes();
  for (int i = 0; i < kHandles; i++) {
    for (int k = 0; k < kMatches; k++) {
      // A match returns 4: the whole match and the three groups.
      if (m.call("regex_match_c", {subject[i], handles[i], result}) != 4) die("no match");
    }
  }
  const double heap2 = heapBytes(), used2 = usedBytes();
  // Runs after the last reading, so the engine's own compiles cannot move the figures.
  const Sizes sizes = engineSizes(options, jit);
  // Both figures start from the same baseline, so the second includes what compiling took.
  out->push_back(figure(std::string(patterns) + ", compiled", used1 - used0, heap1 - heap0, sizes));
  out->push_back(figure(std::string(patterns) + ", compiled and matched 40 times", used2 - used0,
                        heap2 - heap0, sizes));
  for (cell h : handles) freeOrDie(m, h);
}

void childMeasures(int fd) {
  std::vector<MemoryFigure> figures;
  {
    host::Session m(kBenchPluginCells);
    openModule(m, modulePath());
    measure(m, 0, true, "on the JIT", &figures);
  }
  {
    // PCRE_FIRSTLINE keeps a pattern with the interpreter.
    host::Session m(kBenchPluginCells);
    openModule(m, modulePath());
    measure(m, PCRE_FIRSTLINE, false, "with the interpreter (PCRE_FIRSTLINE)", &figures);
  }
  FILE* out = fdopen(fd, "w");
  for (const MemoryFigure& f : figures) {
    fprintf(out, "%s\t%f\t%f\t%f\t%f\t%f\n", f.state.c_str(), f.perHandle, f.heapPerHandle,
            f.engineSize, f.jitSize, f.bound);
  }
  // Closing flushes the lines into the pipe; the _exit that follows in the child would drop them.
  fclose(out);
}

}  // namespace

std::vector<MemoryFigure> measureHandleMemory() {
  int fds[2];
  if (pipe(fds) != 0) die("no pipe");
  fflush(nullptr);
  const pid_t child = fork();
  if (child < 0) die("no fork");
  if (child == 0) {
    close(fds[0]);
    childMeasures(fds[1]);
    _exit(0);
  }
  // The parent must give up its write end, or fgets would never see the end of the pipe.
  close(fds[1]);
  std::vector<MemoryFigure> figures;
  FILE* in = fdopen(fds[0], "r");
  char line[512];
  while (fgets(line, sizeof line, in)) {
    MemoryFigure f;
    char* tab = strchr(line, '\t');
    if (!tab) break;
    f.state.assign(line, tab);
    if (sscanf(tab + 1, "%lf %lf %lf %lf %lf", &f.perHandle, &f.heapPerHandle, &f.engineSize,
               &f.jitSize, &f.bound) != 5) {
      break;
    }
    figures.push_back(f);
  }
  fclose(in);
  int status = 0;
  // Two measurements give two figures each. A malformed line ends the reading early and so shows
  // up here as a wrong count.
  if (waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0 ||
      figures.size() != 4) {
    fprintf(stderr, "regex_bench: the memory measurement failed\n");
    exit(1);
  }
  return figures;
}

void printMemoryTable(const std::vector<MemoryFigure>& figures) {
  printf(
      "| 10,000 handles of distinct 40-byte patterns | Bytes per live handle | Of which heap | "
      "PCRE_INFO_SIZE | PCRE_INFO_JITSIZE | Bound: 600 + 2 x sizes + text + 200 | Met |\n"
      "|---|---|---|---|---|---|---|\n");
  for (const MemoryFigure& f : figures) {
    // The comparison uses unrounded values, so 3241.4 against 3241.0 prints as two equal numbers
    // and "NO".
    printf("| %s | %.0f | %.0f | %.0f | %.0f | %.0f | %s |\n", f.state.c_str(), f.perHandle,
           f.heapPerHandle, f.engineSize, f.jitSize, f.bound,
           f.perHandle <= f.bound ? "yes" : "NO");
  }
}
