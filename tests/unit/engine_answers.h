// The engine's own answer to a match operation, for tests to hold the module's against:
// the pattern compiled as the plugin wrote it and run by the interpreter, without study
// data, under the engine's default match limit and the module's recursion limit, in the
// module's global loop (after an empty match an anchored non-empty try at the same
// place, then a step of one character). Patterns with \K are not for it.
#ifndef REGEX_TESTS_ENGINE_ANSWERS_H
#define REGEX_TESTS_ENGINE_ANSWERS_H

#include <pcre.h>

#include <string>
#include <utility>
#include <vector>

struct EngineAnswer {
  int rc;                                  // 1 a match, 0 none, else the engine's error
  std::vector<std::pair<int, int>> pairs;  // of every match, back to back
  std::vector<unsigned> counts;            // pairs of each match of a global one
};

inline EngineAnswer engineAnswer(const std::string& pattern, int options,
                                 const std::string& subject, bool all) {
  const char* error = nullptr;
  int offset = 0;
  pcre* re = pcre_compile(pattern.c_str(), options, &error, &offset, nullptr);
  if (!re) return EngineAnswer{-100, {}, {}};
  unsigned long compiled = 0;
  pcre_fullinfo(re, nullptr, PCRE_INFO_OPTIONS, &compiled);
  const bool utf8 = (compiled & PCRE_UTF8) != 0;
  pcre_extra extra = {};
  extra.flags = PCRE_EXTRA_MATCH_LIMIT_RECURSION;
  extra.match_limit_recursion = 5000;  // REGEX_MATCH_LIMIT_RECURSION
  EngineAnswer out{0, {}, {}};
  int ovector[150];
  const int length = static_cast<int>(subject.size());
  int start = 0;
  int exoptions = 0;
  int notEmpty = 0;
  for (;;) {
    int rc =
        pcre_exec(re, &extra, subject.c_str(), length, start, exoptions | notEmpty, ovector, 150);
    exoptions = PCRE_NO_UTF8_CHECK;
    if (rc == 0) rc = 50;
    if (rc > 0) {
      for (int i = 0; i < rc; i++) out.pairs.emplace_back(ovector[2 * i], ovector[2 * i + 1]);
      if (!all) break;
      out.counts.push_back(static_cast<unsigned>(rc));
      start = ovector[1];
      notEmpty = ovector[0] == ovector[1] ? (PCRE_NOTEMPTY | PCRE_ANCHORED) : 0;
      continue;
    }
    if (rc == PCRE_ERROR_NOMATCH && all && notEmpty != 0 && start < length) {
      start++;
      while (utf8 && start < length && (static_cast<unsigned char>(subject[start]) & 0xC0) == 0x80)
        start++;
      notEmpty = 0;
      continue;
    }
    if (rc != PCRE_ERROR_NOMATCH) {
      out = EngineAnswer{rc, {}, {}};
      pcre_free(re);
      return out;
    }
    break;
  }
  out.rc = out.pairs.empty() ? 0 : 1;
  if (!all) out.counts.clear();
  pcre_free(re);
  return out;
}

#endif
