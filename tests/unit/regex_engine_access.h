// Lets tests and fuzz targets choose the engine a pattern runs in, and make single
// engine calls as the module makes them, through the pattern object's interface.
#ifndef REGEX_TESTS_REGEX_ENGINE_ACCESS_H
#define REGEX_TESTS_REGEX_ENGINE_ACCESS_H

#include <vector>

#include "CRegEx.h"
#include "pattern_cache.h"

struct RegExEngineAccess {
  using Path = RegEx::EnginePath;

  // Compile as Compile(pattern, options) does, with the engine path given instead of
  // the module's choice. Path::Jit falls back to the interpreter only where the JIT
  // cannot compile the pattern at all.
  static int compile(RegEx& r, const char* pattern, int options, Path path) {
    return r.Compile(pattern, options, path);
  }
  static bool usesJit(const RegEx& r) { return r.Shared() && r.Shared()->jit != nullptr; }

  // One engine call on `subject` from `start` with `options`, through the path the
  // pattern runs in, from its plain compile under a match limit of `limit` steps a
  // position and no time bound. Returns the engine's result; the pairs it set go to
  // `pairs` (start and end of each, up to the result's count).
  static int exec(RegEx& r, const char* subject, int start, int options, std::vector<int>* pairs,
                  unsigned long limit) {
    int offsets[REGEX_MAX_SUBPATTERNS];
    const int rc = r.ExecPlain(subject, start, options, offsets, limit);
    pairs->clear();
    if (rc == PCRE_ERROR_NOMEMORY) return rc;
    const int count = rc == 0 ? REGEX_MAX_PAIRS : rc;
    for (int i = 0; i < 2 * count; i++) pairs->push_back(offsets[i]);
    return rc;
  }
};

#endif
