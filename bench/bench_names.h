// Names under which the benchmarks report, shared by their registration and the table.
#ifndef REGEX_BENCH_BENCH_NAMES_H
#define REGEX_BENCH_BENCH_NAMES_H

#include <string>

// What one timing measures: the module through the host, the host's share alone, or the
// same work done directly with an engine.
inline std::string benchName(const std::string& work, const std::string& who,
                             const std::string& variant = "") {
  return work + "/" + who + (variant.empty() ? "" : "/" + variant);
}

#endif
