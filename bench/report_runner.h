// What the reports (the worst-case report, the false-refusal report) share: their
// command line, CPU timing of one native call, and rows run each in a child process of
// its own, which loads the module afresh: a row can be stopped at the cap, a module that
// takes its process down is reported instead of ending the report, and no row inherits
// another's handles or heap.
#ifndef REGEX_BENCH_REPORT_RUNNER_H
#define REGEX_BENCH_REPORT_RUNNER_H

#include <stdio.h>

#include <functional>
#include <string>
#include <vector>

#include "session.h"

struct ReportOptions {
  const char* module = nullptr;   // the module file to measure
  double cap = 0;                 // wall-clock seconds a row may take; 0 for no cap
  bool small = false;             // shrink the inputs that take long
  bool list = false;              // list the rows instead of running them
  std::vector<std::string> only;  // run only these rows
};

// Reads the options every report takes:
//   [--module=PATH] [--cap=SECONDS] [--small] [--rows=ID,...] [--list]
// False, after printing the usage of `program`, on anything else.
bool parseReportOptions(int argc, char** argv, const char* program, ReportOptions* options);
bool wantedRow(const char* id, const ReportOptions& options);

double cpuSeconds();
// "12.3 us", "4.56 ms", "7.2 s".
std::string seconds(double s);
std::string bytes(double b);
std::string repeat(const std::string& unit, size_t times);
// A table cell: a "|" inside would end it.
std::string cellText(const std::string& text);

struct Timed {
  double seconds;
  cell rc;
};
// Times `call`, with `before` run untimed ahead of every call; a call under 50 ms is
// timed again, up to 21 times or half a second, and the median counts.
Timed timeCall(const std::function<void()>& before, const std::function<cell()>& call);
// The same for work outside the module (the engine called directly).
double timeWork(const std::function<void()>& work);

// regex_match_all of `pattern` with `options` on `subject` (compile, match globally, keep
// the handle on a match), timed as timeCall times it, the handle kept freed ahead of every
// call: the time and the last call's return, and its result cell.
struct TimedMatchAll {
  Timed timed;
  cell result;
};
TimedMatchAll timedMatchAll(host::Session& m, const std::string& subject,
                            const std::string& pattern, int options);

// Runs `row` in a child process with a session on the module file, and returns the
// cells it gave, or, when the child was stopped at the cap or died, one cell saying so.
std::vector<std::string> runInChild(
    const std::function<std::vector<std::string>(host::Session&)>& row,
    const ReportOptions& options);

// A text of ../data (bench/data/NAME in the source tree); exits when it cannot be read.
std::string dataText(const char* name);

// The main of a report whose rows have an `id`, a `native` and an `input`: reads the
// options (the module file `module` unless --module names another), then lists the rows
// for --list, or prints `header(options)` and runs `runRow(row, options)` for each row
// asked for, which prints its line. Returns the exit status.
template <typename Row, typename Header, typename RunRow>
int reportMain(int argc, char** argv, const char* program, const char* module,
               const std::vector<Row>& rows, Header header, RunRow runRow) {
  ReportOptions options;
  options.module = module;
  if (!parseReportOptions(argc, argv, program, &options)) return 2;
  if (options.list) {
    for (const Row& row : rows) printf("%s\t%s\t%s\n", row.id, row.native, row.input.c_str());
    return 0;
  }
  header(options);
  for (const Row& row : rows) {
    if (!wantedRow(row.id, options)) continue;
    runRow(row, options);
    fflush(stdout);
  }
  return 0;
}

#endif
