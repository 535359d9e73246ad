// The named groups of a pattern two ways: as the module's scan of its text finds them,
// and as the engine's name table of the compiled pattern lists them.
#ifndef REGEX_TESTS_PATTERN_NAMES_H
#define REGEX_TESTS_PATTERN_NAMES_H

#include <pcre.h>

#include <set>
#include <string>
#include <utility>

#include "engine_info.h"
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
  const EngineNames table = engineNamesOf(re);
  for (int i = 0; i < table.count; i++) {
    names.insert({table.name(i), static_cast<int>(table.group(i))});
  }
  return names;
}

#endif
