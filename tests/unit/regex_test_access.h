// Read access to a pattern object's state for unit tests, through its interface.
#ifndef REGEX_TESTS_REGEX_TEST_ACCESS_H
#define REGEX_TESTS_REGEX_TEST_ACCESS_H

#include <string>
#include <utility>
#include <vector>

#include "CRegEx.h"
#include "match_view.h"
#include "pattern_cache.h"

// Copies a pattern object's name table, offset pairs and match counts into plain vectors that
// tests can compare, while the compiled pattern and subject come back as borrowed pointers.
struct RegExTestAccess {
  static int numSubpatterns(const RegEx& r) { return r.CaptureCount() + 1; }
  static const pcre* compiled(const RegEx& r) { return r.Shared() ? r.Shared()->re : nullptr; }
  static const CompiledPattern* shared(const RegEx& r) { return r.Shared(); }
  // The 0 fills the subject length parameter; no reader here uses that length.
  static const char* subject(const RegEx& r) { return r.Results(0).subject; }
  static std::vector<std::pair<std::string, size_t>> names(const RegEx& r) {
    std::vector<std::pair<std::string, size_t>> out;
    // Without a compiled pattern or a name table the list is empty.
    if (!r.Shared() || !r.Shared()->names) return out;
    for (const RegEx::NamedGroup& g : *r.Shared()->names) out.emplace_back(g.name.chars(), g.index);
    return out;
  }
  // Pairs of all matches lie end to end; counts() splits them: with counts {2, 3}, the second
  // match starts at pair 2.
  static std::vector<std::pair<int, int>> pairs(const RegEx& r) {
    const MatchView view = r.Results(0);
    std::vector<std::pair<int, int>> out;
    for (size_t i = 0; i < view.pairCount; i++)
      out.emplace_back(view.pairs[i].start, view.pairs[i].end);
    return out;
  }
  static std::vector<unsigned> counts(const RegEx& r) {
    const MatchView view = r.Results(0);
    return std::vector<unsigned>(view.counts, view.counts + view.matches);
  }
};

#endif
