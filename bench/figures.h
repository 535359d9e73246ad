// The figures of the benchmark table, computed from the timings of one run, and the
// table itself, over several runs.
#ifndef REGEX_BENCH_FIGURES_H
#define REGEX_BENCH_FIGURES_H

#include <functional>
#include <map>
#include <string>
#include <vector>

// CPU nanoseconds per iteration, by benchmark name, of one run of the suite.
typedef std::map<std::string, double> Timings;

struct Figure {
  std::string work;  // what is measured
  std::string what;  // how the figure is formed
  std::string unit;  // "x" for ratios, else the unit of the value
  double target;     // the figure must not exceed it; negative: printed only
  std::function<double(const Timings&)> value;
};

std::vector<Figure> benchmarkFigures();

// Prints one line per figure: its median over the runs, the spread, the target and
// whether the median meets it.
void printFigureTable(const std::vector<Figure>& figures, const std::vector<Timings>& runs);

#endif
