// Lets tests and fuzz targets choose the engine a pattern runs in, and make single
// engine calls as the module makes them.
#ifndef REGEX_TESTS_REGEX_ENGINE_ACCESS_H
#define REGEX_TESTS_REGEX_ENGINE_ACCESS_H

#include <string.h>

#include <vector>

#include "CRegEx.h"
#include "pattern_cache.h"

struct RegExEngineAccess {
  using Path = RegEx::EnginePath;

  // Compile as Compile(pattern, options) does, with the engine path given instead of
  // the module's choice. Path::Jit falls back to the interpreter only where the JIT
  // cannot compile the pattern at all.
  static int compile(RegEx& r, const char* pattern, int options, Path path) {
    return r.compile(pattern, options, path);
  }
  static bool usesJit(const RegEx& r) { return r.mCompiled && r.mCompiled->jit != nullptr; }

  // One engine call on `subject` from `start` with `options`, through the path the
  // pattern runs in, from its plain compile with the engine's default limit. Returns the engine's
  // result; the pairs it set go to `pairs` (start and end of each, up to the result's count).
  static int exec(RegEx& r, const char* subject, int start, int options, std::vector<int>* pairs) {
    size_t length = 0;
    r.ClearMatch();
    if (!r.copySubject(subject, strlen(subject), &length)) return PCRE_ERROR_NOMEMORY;
    const int rc = r.execPlain(static_cast<int>(length), start, options);
    pairs->clear();
    const int count = rc == 0 ? REGEX_MAX_SUBPATTERNS / 3 : rc;
    for (int i = 0; i < 2 * count; i++) pairs->push_back(r.ovector[i]);
    r.ClearMatch();
    return rc;
  }
};

#endif
