// Measures how much machine stack the engine's interpreter uses per level of
// recursion, to size REGEX_MATCH_LIMIT_RECURSION.
//
// For each pattern it runs one match on a subject of n letters 'a' in a thread whose
// stack is painted beforehand, reads how far the paint was overwritten, and finds the
// smallest recursion limit that does not stop the match (the depth the match needs).
// Stack per level = stack used / depth.
#include <pcre.h>
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>

namespace {
const size_t kStack = 64u << 20;
const unsigned char kPaint = 0x5A;

struct Run {
  const char* pattern;
  std::string subject;
  unsigned long limit;  // 0: the engine's default
  int rc;
};

void* matchOnce(void* arg) {
  Run* run = static_cast<Run*>(arg);
  const char* error = nullptr;
  int offset = 0;
  pcre* re = pcre_compile(run->pattern, 0, &error, &offset, nullptr);
  if (!re) {
    run->rc = -1000;
    return nullptr;
  }
  pcre_extra extra;
  memset(&extra, 0, sizeof(extra));
  extra.flags = PCRE_EXTRA_MATCH_LIMIT_RECURSION;
  extra.match_limit_recursion = run->limit;
  int ovector[150];
  run->rc = pcre_exec(re, run->limit ? &extra : nullptr, run->subject.data(),
                      static_cast<int>(run->subject.size()), 0, 0, ovector, 150);
  pcre_free(re);
  return nullptr;
}

// Runs the match on a stack of our own; returns the bytes of it that were used.
size_t runOnStack(Run* run, char* stack, bool measure) {
  if (measure) memset(stack, kPaint, kStack);
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstack(&attr, stack, kStack);
  pthread_t thread;
  pthread_create(&thread, &attr, matchOnce, run);
  pthread_join(thread, nullptr);
  pthread_attr_destroy(&attr);
  if (!measure) return 0;
  const char* low = stack;
  while (low < stack + kStack && static_cast<unsigned char>(*low) == kPaint) low++;
  return static_cast<size_t>(stack + kStack - low);
}
}  // namespace

int main() {
  char* stack = static_cast<char*>(malloc(kStack));
  // Asking the interpreter with these arguments makes it report its frame size.
  printf("frame size reported by the engine: %d bytes\n",
         -pcre_exec(nullptr, nullptr, nullptr, -999, -999, 0, nullptr, 0));
  const char* patterns[] = {"(a|b)*c",   "((a))*c",    "(\\w)+c",
                            "(?>a|b)*c", "^(a(?1)?)$", "(?:a?)*?c"};
  printf("%-12s %6s %10s %8s %12s %10s\n", "pattern", "n", "stack", "depth", "bytes/level",
         "levels/char");
  for (const char* pattern : patterns) {
    for (int n : {1000, 4000}) {
      Run run{pattern, std::string(n, 'a'), 0, 0};
      const size_t used = runOnStack(&run, stack, true);
      unsigned long lo = 1, hi = 1000000;
      while (lo < hi) {
        Run probe{pattern, run.subject, (lo + hi) / 2, 0};
        runOnStack(&probe, stack, false);
        if (probe.rc == PCRE_ERROR_RECURSIONLIMIT)
          lo = probe.limit + 1;
        else
          hi = probe.limit;
      }
      printf("%-12s %6d %10zu %8lu %12.1f %10.2f\n", pattern, n, used, lo,
             static_cast<double>(used) / lo, static_cast<double>(lo) / n);
    }
  }
  free(stack);
  return 0;
}
