/*
 * Turns raw benchmark timings into the rows of the result table. benchmarkFigures describes each
 * row by its texts, unit, target and a function that computes its value from the timings of one
 * run; nothing is timed or computed while the list is built. printFigureTable later applies each
 * function to every run and prints the median, the spread and whether the target is met. The two
 * sides meet through names built by benchName, so a name here must equal the one its benchmark was
 * registered under.
 */
#include "figures.h"

#include <stdio.h>

#include <algorithm>

#include "bench_names.h"
#include "workloads.h"

namespace {

double at(const Timings& t, const std::string& name) {
  auto it = t.find(name);
  // A benchmark that has no timing in this run reads as 0.
  return it == t.end() ? 0.0 : it->second;
}

// The module's own time: the call through the host, less the host's share of it.
double moduleShare(const Timings& t, const std::string& work, const std::string& variant = "") {
  // The variant goes into both names, so both timings concern the same input: 900 ns through the
  // module and 250 ns for the host leave 650 ns. As a difference of two measurements, it can come
  // out negative when the share is small.
  return at(t, benchName(work, "module", variant)) - at(t, benchName(work, "host", variant));
}

double perByte(const Timings& t, size_t bytes, bool withHost) {
  // The size serves both as the variant in the benchmark's name and as the divisor: 32,000 ns
  // under "replace/module/16000" make 2 ns per byte.
  const std::string n = std::to_string(bytes);
  const double time =
      withHost ? at(t, benchName("replace", "module", n)) : moduleShare(t, "replace", n);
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

// The order of the pushes is the order of the table's rows. A target of -1 marks a row that is
// only reported; targets from 0 up are upper limits for the median.
std::vector<Figure> benchmarkFigures() {
  // The module runs a pattern under the JIT from its compile on, unless the pattern is
  // of a class the JIT answers differently (none of the benchmarks' patterns is). Each
  // figure sets the module against the engine doing the same work directly: under its
  // JIT, and under its interpreter, its default.
  std::vector<Figure> f;
  // The names are captured by value because the returned function runs long after this one has
  // returned and its strings are gone.
  auto ratio = [](std::string num, std::string den) {
    return [num, den](const Timings& t) { return at(t, num) / at(t, den); };
  };
  // Like ratio, but the host's part is taken off the numerator only; the denominator is an engine
  // called directly, without a host.
  auto shareRatio = [](std::string work, std::string variant, std::string den) {
    return [work, variant, den](const Timings& t) {
      return moduleShare(t, work, variant) / at(t, den);
    };
  };
  const std::vector<ChatCase>& cases = chatCases();

  f.push_back({"regex_match + regex_free, the five chat cases in turn",
               "time / pcre_compile + copy + pcre_exec + pairs + pcre_free", "x", 0.50,
               ratio(benchName("match_once", "module"), benchName("match_once", "pcre"))});
  f.push_back(
      {std::string("regex_match_all + regex_free, ") + kMentionPattern + " on a 200 B chat line",
       "time / pcre_compile + copy + pcre_exec loop + pairs + pcre_free", "x", 0.50,
       ratio(benchName("match_all_once", "module"), benchName("match_all_once", "pcre"))});

  for (size_t i = 0; i < cases.size(); i++) {
    // The case's index is the variant: case 0 reads "match_c/module/0", "match_c/host/0" and
    // "match_c/pcre_jit/0". The benchmarks must therefore number the cases in the order of
    // chatCases().
    const std::string k = std::to_string(i);
    const std::string work = std::string("regex_match_c, ") + cases[i].name + " (" +
                             std::to_string(cases[i].subject.size()) + " B)";
    // Of the three rows for a case only this one has a target: the module may add at most a tenth
    // to the time of the direct JIT call. The next two give context.
    f.push_back({work, "module share / copy + pcre_jit_exec + pairs", "x", 1.10,
                 shareRatio("match_c", k, benchName("match_c", "pcre_jit", k))});
    f.push_back({work, "module share / copy + pcre_exec (interpreter) + pairs", "x", -1,
                 shareRatio("match_c", k, benchName("match_c", "pcre", k))});
    f.push_back({work, "with the host's work / copy + pcre_jit_exec + pairs", "x", -1,
                 ratio(benchName("match_c", "module", k), benchName("match_c", "pcre_jit", k))});
  }
  const std::string all = "regex_match_all_c, 16,000 B, match every 8 B";
  f.push_back({all, "module share / copy + pcre_jit_exec loop + pairs", "x", 1.00,
               shareRatio("match_all_c", "", benchName("match_all_c", "pcre_jit"))});
  f.push_back({all, "module share / the same loop (interpreter)", "x", -1,
               shareRatio("match_all_c", "", benchName("match_all_c", "pcre"))});
  f.push_back({all, "with the host's work / the same loop (JIT)", "x", -1,
               ratio(benchName("match_all_c", "module"), benchName("match_all_c", "pcre_jit"))});
  f.push_back({"regex_match_start, the matches of a global match one by one",
               "time per call at 16,000 matches", "ns", -1, [](const Timings& t) {
                 return at(t, benchName("match_start", "module", "16000"));
               }});
  // Checks that reaching a match does not get slower as the matches grow in number: with 16 times
  // as many, a call may take at most 1.2 times as long.
  f.push_back({"regex_match_start, the matches of a global match one by one",
               "time per call at 16,000 matches / at 1,000", "x", 1.2,
               ratio(benchName("match_start", "module", "16000"),
                     benchName("match_start", "module", "1000"))});
  for (size_t bytes : kReplaceSizes) {
    // The size is captured by value, since the loop variable no longer exists when the row is
    // computed.
    f.push_back({"regex_replace ([a-z])(\\d) by $2, " + std::to_string(bytes) + " B",
                 "time per byte, with the host's work", "ns/B", -1,
                 [bytes](const Timings& t) { return perByte(t, bytes, true); }});
  }
  const std::string sizes = "regex_replace, 1,000 / 4,000 / 16,000 B";
  f.push_back({sizes, "largest / smallest time per byte", "x", 1.3,
               [](const Timings& t) { return flatness(t, true); }});
  f.push_back({sizes, "the same, module share", "x", -1,
               [](const Timings& t) { return flatness(t, false); }});
  // The third size is taken to be 16,000 here and in the row texts, which spell the number out. A
  // change to kReplaceSizes has to be carried into those texts.
  const std::string n = std::to_string(kReplaceSizes[2]);
  const std::string module = benchName("replace", "module", n);
  const std::string big = "regex_replace, 16,000 B";
  struct Floor {
    const char* name;
    const char* work;
    double target;       // of the time with the host's work
    double shareTarget;  // of the module's share, against the JIT
  };
  // Each entry yields three rows: the whole call against the engine's JIT and against its
  // interpreter, both held to target, then the module's share against the JIT. For pcre the share
  // is only reported, as its shareTarget is -1.
  for (const Floor& floor : {Floor{"pcre", "pcre_exec loop building the output once", 1.5, -1},
                             Floor{"pcre2", "pcre2_substitute global", 1.0, 0.80}}) {
    // For the first entry this makes "replace/pcre_jit/16000", and the interpreter's name is the
    // same without "_jit".
    const std::string jit = benchName("replace", std::string(floor.name) + "_jit", n);
    const std::string interpreter = benchName("replace", floor.name, n);
    f.push_back({big, std::string("time / ") + floor.work + " (JIT)", "x", floor.target,
                 ratio(module, jit)});
    f.push_back({big, std::string("time / ") + floor.work + " (interpreter)", "x", floor.target,
                 ratio(module, interpreter)});
    f.push_back({big, std::string("module share / ") + floor.work + " (JIT)", "x",
                 floor.shareTarget, shareRatio("replace", n, jit)});
  }
  const std::string byFunction =
      "regex_replace_fn ([a-z])(\\d), a public replying group 2, 16,000 B (2,000 matches)";
  f.push_back({byFunction, "time / regex_replace by $2", "x", -1,
               ratio(benchName("replace_fn", "module", n), module)});
  f.push_back({byFunction, "time per match, the public's natives included", "ns", -1,
               [n](const Timings& t) {
                 // The text has one match every 8 bytes, so 16,000 / 8 = 2,000 matches share the
                 // time: 4,000,000 ns would be 2,000 ns per match.
                 return at(t, benchName("replace_fn", "module", n)) / (kReplaceSizes[2] / 8);
               }});
  f.push_back({"regex_replace \\S+ by $0!, a 16,362 B chat log outgrowing its 16,384 B buffer",
               "time, with the host's work", "us", 1000, [](const Timings& t) {
                 // Timings are in nanoseconds, so dividing by 1000 gives the microseconds of the
                 // unit; the target of 1000 is thus one millisecond.
                 return at(t, benchName("replace_outgrown", "module", "16362")) / 1000;
               }});
  for (const char* live : {"1", "100", "10000"}) {
    // Capturing the bare pointer is enough here: live points to a string literal, which outlasts
    // the loop.
    f.push_back(
        {std::string("regex_compile + regex_free, ") + live + " other live", "time", "ns", -1,
         [live](const Timings& t) { return at(t, benchName("compile_free", "module", live)); }});
  }
  f.push_back({"regex_compile + regex_free", "time at 10,000 live / time at 1", "x", 1.2,
               ratio(benchName("compile_free", "module", "10000"),
                     benchName("compile_free", "module", "1"))});
  for (size_t i = 0; i < cases.size(); i++) {
    const std::string k = std::to_string(i);
    const std::string work = std::string("what the JIT costs and saves, ") + cases[i].name;
    f.push_back({work, "pcre_study for the JIT / pcre_compile", "x", -1,
                 ratio(benchName("jit", "study", k), benchName("jit", "compile", k))});
    f.push_back({work, "copy + match + pairs, JIT / interpreter", "x", -1,
                 ratio(benchName("match_c", "pcre_jit", k), benchName("match_c", "pcre", k))});
    f.push_back({work, "matches that repay the JIT's compile", "calls", -1, [k](const Timings& t) {
                   const double saved = at(t, benchName("match_c", "pcre", k)) -
                                        at(t, benchName("match_c", "pcre_jit", k));
                   // The study's cost is divided by what one match saves: 20,000 ns of study and
                   // 400 ns saved per match are repaid after 50 calls. When the JIT saves nothing
                   // the row shows -1, since no number of calls would repay it.
                   return saved > 0 ? at(t, benchName("jit", "study", k)) / saved : -1;
                 }});
  }
  return f;
}

// Needs at least one run, because the median and the extremes are read from values without a check
// for an empty list.
void printFigureTable(const std::vector<Figure>& figures, const std::vector<Timings>& runs) {
  printf("| Work | Figure | Median | Min - max over %zu runs | Target | Met |\n", runs.size());
  printf("|---|---|---|---|---|---|\n");
  for (const Figure& fig : figures) {
    std::vector<double> values;
    // The figure is computed within each run and the median taken afterwards, so a ratio never
    // mixes timings of different runs.
    for (const Timings& t : runs) values.push_back(fig.value(t));
    std::sort(values.begin(), values.end());
    // With 5 runs this is the sorted value at index 2; with 4 it is the mean of those at 1 and 2.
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
      // A plain "yes" needs the highest run within the target too. With a target of 1.3, runs of
      // 1.0, 1.1 and 1.4 give "yes (median)", and a median of 1.4 gives "NO".
      met = median <= fig.target ? (values.back() <= fig.target ? "yes" : "yes (median)") : "NO";
    }
    // Ratios are printed bare; other units follow the median only, not the minimum and maximum.
    const std::string unit = fig.unit == "x" ? "" : " " + fig.unit;
    printf("| %s | %s | %s%s | %s - %s | %s | %s |\n", fig.work.c_str(), fig.what.c_str(), med,
           unit.c_str(), lo, hi, target.c_str(), met.c_str());
  }
}
