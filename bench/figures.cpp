#include "figures.h"

#include <stdio.h>

#include <algorithm>

#include "bench_names.h"
#include "workloads.h"

namespace {

double at(const Timings& t, const std::string& name) {
  auto it = t.find(name);
  return it == t.end() ? 0.0 : it->second;
}

// The module's own time: the call through the host, less the host's share of it.
double moduleShare(const Timings& t, const std::string& work, const std::string& variant = "") {
  return at(t, benchName(work, "module", variant)) - at(t, benchName(work, "host", variant));
}

double perByte(const Timings& t, size_t bytes, bool withHost) {
  const std::string n = std::to_string(bytes);
  const double time = withHost ? at(t, benchName("replace", "module", n))
                               : moduleShare(t, "replace", n);
  return time / bytes;
}

double flatness(const Timings& t, bool withHost) {
  double lo = 1e300, hi = 0;
  for (size_t bytes : kReplaceSizes) {
    lo = std::min(lo, perByte(t, bytes, withHost));
    hi = std::max(hi, perByte(t, bytes, withHost));
  }
  return lo > 0 ? hi / lo : 0;
}

}  // namespace

std::vector<Figure> benchmarkFigures() {
  std::vector<Figure> f;
  const std::vector<ChatCase>& cases = chatCases();
  for (size_t i = 0; i < cases.size(); i++) {
    const std::string k = std::to_string(i);
    const std::string work = std::string("regex_match_c, ") + cases[i].name + " (" +
                             std::to_string(cases[i].subject.size()) + " B)";
    f.push_back({work, "module share / pcre_exec", "x", 1.25, [k](const Timings& t) {
                   return moduleShare(t, "match_c", k) / at(t, benchName("match_c", "pcre", k));
                 }});
    f.push_back({work, "with the host's work / pcre_exec", "x", -1, [k](const Timings& t) {
                   return at(t, benchName("match_c", "module", k)) /
                          at(t, benchName("match_c", "pcre", k));
                 }});
  }
  f.push_back({"regex_match_all_c, 16,000 B, match every 8 B",
               "module share / copy + pcre_exec loop + pairs", "x", 1.15, [](const Timings& t) {
                 return moduleShare(t, "match_all_c") / at(t, benchName("match_all_c", "pcre"));
               }});
  f.push_back({"regex_match_all_c, 16,000 B, match every 8 B", "with the host's work / the same",
               "x", -1, [](const Timings& t) {
                 return at(t, benchName("match_all_c", "module")) /
                        at(t, benchName("match_all_c", "pcre"));
               }});
  for (size_t bytes : kReplaceSizes) {
    f.push_back({"regex_replace ([a-z])(\\d) by $2, " + std::to_string(bytes) + " B",
                 "time per byte, with the host's work", "ns/B", -1,
                 [bytes](const Timings& t) { return perByte(t, bytes, true); }});
  }
  f.push_back({"regex_replace, 1,000 / 4,000 / 16,000 B", "largest / smallest time per byte",
               "x", 1.3, [](const Timings& t) { return flatness(t, true); }});
  f.push_back({"regex_replace, 1,000 / 4,000 / 16,000 B", "the same, module share", "x", -1,
               [](const Timings& t) { return flatness(t, false); }});
  const std::string largest = std::to_string(kReplaceSizes[2]);
  f.push_back({"regex_replace, 16,000 B", "time / pcre_exec loop building the output once", "x",
               1.5, [largest](const Timings& t) {
                 return at(t, benchName("replace", "module", largest)) /
                        at(t, benchName("replace", "pcre", largest));
               }});
  f.push_back({"regex_replace, 16,000 B", "module share / the same", "x", -1,
               [largest](const Timings& t) {
                 return moduleShare(t, "replace", largest) /
                        at(t, benchName("replace", "pcre", largest));
               }});
  f.push_back({"regex_replace, 16,000 B", "time / pcre2_substitute global", "x", 1.0,
               [largest](const Timings& t) {
                 return at(t, benchName("replace", "module", largest)) /
                        at(t, benchName("replace", "pcre2", largest));
               }});
  f.push_back({"regex_replace, 16,000 B", "module share / the same", "x", -1,
               [largest](const Timings& t) {
                 return moduleShare(t, "replace", largest) /
                        at(t, benchName("replace", "pcre2", largest));
               }});
  for (const char* live : {"1", "100", "10000"}) {
    f.push_back({std::string("regex_compile + regex_free, ") + live + " other live", "time",
                 "ns", -1, [live](const Timings& t) {
                   return at(t, benchName("compile_free", "module", live));
                 }});
  }
  f.push_back({"regex_compile + regex_free", "time at 10,000 live / time at 1", "x", 1.2,
               [](const Timings& t) {
                 return at(t, benchName("compile_free", "module", "10000")) /
                        at(t, benchName("compile_free", "module", "1"));
               }});
  for (size_t i = 0; i < cases.size(); i++) {
    const std::string k = std::to_string(i);
    const std::string work = std::string("engine JIT, ") + cases[i].name;
    f.push_back({work, "pcre_compile", "ns", -1,
                 [k](const Timings& t) { return at(t, benchName("jit", "compile", k)); }});
    f.push_back({work, "pcre_study with the JIT", "ns", -1,
                 [k](const Timings& t) { return at(t, benchName("jit", "study", k)); }});
    f.push_back({work, "pcre_exec, JIT / interpreter", "x", -1, [k](const Timings& t) {
                   return at(t, benchName("jit", "exec", k)) /
                          at(t, benchName("match_c", "pcre", k));
                 }});
    f.push_back({work, "matches to repay the JIT study", "calls", -1, [k](const Timings& t) {
                   const double saved = at(t, benchName("match_c", "pcre", k)) -
                                        at(t, benchName("jit", "exec", k));
                   return saved > 0 ? at(t, benchName("jit", "study", k)) / saved : -1;
                 }});
  }
  f.push_back({"engine JIT, 16,000 B scan of ([a-z])(\\d)", "JIT / interpreter", "x", -1,
               [](const Timings& t) {
                 return at(t, benchName("jit", "scan_jit")) /
                        at(t, benchName("jit", "scan_interpreter"));
               }});
  return f;
}

void printFigureTable(const std::vector<Figure>& figures, const std::vector<Timings>& runs) {
  printf("| Work | Figure | Median | Min - max over %zu runs | Target | Met |\n", runs.size());
  printf("|---|---|---|---|---|---|\n");
  for (const Figure& fig : figures) {
    std::vector<double> values;
    for (const Timings& t : runs) values.push_back(fig.value(t));
    std::sort(values.begin(), values.end());
    const double median = values.size() % 2
                              ? values[values.size() / 2]
                              : (values[values.size() / 2 - 1] + values[values.size() / 2]) / 2;
    const char* format = fig.unit == "x" ? "%.3f" : "%.1f";
    char med[32], lo[32], hi[32];
    snprintf(med, sizeof med, format, median);
    snprintf(lo, sizeof lo, format, values.front());
    snprintf(hi, sizeof hi, format, values.back());
    std::string target = "-";
    std::string met = "-";
    if (fig.target >= 0) {
      char buf[32];
      snprintf(buf, sizeof buf, "<= %.2f", fig.target);
      target = buf;
      met = median <= fig.target ? (values.back() <= fig.target ? "yes" : "yes (median)") : "NO";
    }
    const std::string unit = fig.unit == "x" ? "" : " " + fig.unit;
    printf("| %s | %s | %s%s | %s - %s | %s | %s |\n", fig.work.c_str(), fig.what.c_str(), med,
           unit.c_str(), lo, hi, target.c_str(), met.c_str());
  }
}
