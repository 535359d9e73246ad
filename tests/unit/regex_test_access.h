// Read access to RegEx's private state for unit tests.
#ifndef REGEX_TESTS_REGEX_TEST_ACCESS_H
#define REGEX_TESTS_REGEX_TEST_ACCESS_H

#include <string>
#include <utility>
#include <vector>

#include "CRegEx.h"
#include "pattern_cache.h"

struct RegExTestAccess {
  static int numSubpatterns(const RegEx& r) { return r.mNumSubpatterns; }
  static const pcre* compiled(const RegEx& r) { return r.re; }
  static const CompiledPattern* shared(const RegEx& r) { return r.mCompiled; }
  static const char* subject(const RegEx& r) { return r.subject; }
  static std::vector<std::pair<std::string, size_t>> names(const RegEx& r) {
    std::vector<std::pair<std::string, size_t>> out;
    if (!r.mCompiled || !r.mCompiled->names) return out;
    for (const RegEx::NamedGroup& g : *r.mCompiled->names)
      out.emplace_back(g.name.chars(), g.index);
    return out;
  }
  static std::vector<std::pair<int, int>> pairs(const RegEx& r) {
    std::vector<std::pair<int, int>> out;
    for (const RegEx::RegExSub& s : r.mSubStrings) out.emplace_back(s.start, s.end);
    return out;
  }
  static std::vector<unsigned> counts(const RegEx& r) {
    return std::vector<unsigned>(r.mMatchesSubs.begin(), r.mMatchesSubs.end());
  }
};

#endif
