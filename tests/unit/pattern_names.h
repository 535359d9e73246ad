// The named groups of a pattern two ways: as the module's scan of its text finds them,
// and as the engine's name table of the compiled pattern lists them.
#ifndef REGEX_TESTS_PATTERN_NAMES_H
#define REGEX_TESTS_PATTERN_NAMES_H

#include <pcre.h>

#include <set>
#include <string>
#include <utility>

#include "pattern_scan.h"

using PatternNames = std::set<std::pair<std::string, int>>;

struct ScannedNames : ScanVisitor {
  PatternNames names;
  void openGroup(const ScanGroup& g) override {
    if (g.name) names.insert({std::string(g.name, g.nameLength), g.number});
  }
};

inline PatternNames engineNames(const pcre* re) {
  PatternNames names;
  int count = 0, size = 0;
  const unsigned char* table = nullptr;
  pcre_fullinfo(re, nullptr, PCRE_INFO_NAMECOUNT, &count);
  pcre_fullinfo(re, nullptr, PCRE_INFO_NAMEENTRYSIZE, &size);
  pcre_fullinfo(re, nullptr, PCRE_INFO_NAMETABLE, &table);
  for (int i = 0; i < count; i++, table += size) {
    names.insert({reinterpret_cast<const char*>(table + 2), (table[0] << 8) | table[1]});
  }
  return names;
}

#endif
