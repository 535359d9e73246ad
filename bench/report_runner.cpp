/*
 * Parses a report's command line, times calls in CPU seconds, formats the figures, and runs a row
 * in a forked child. The child sends whatever it prints, then a mark byte and its tab-separated
 * cells, down one pipe. The parent reads that pipe to its end or to the cap, reaps the child, and
 * either splits the cells or returns cells that tell how the child ended. The cap is wall-clock
 * time, so a row that sleeps still meets it.
 */
#include "report_runner.h"

#include <poll.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>

#include "sessions.h"

// The module path is kept as a pointer into argv, so argv must outlive `options`. A repeated
// --module or --cap replaces the earlier value, while repeated --rows lists add up.
bool parseReportOptions(int argc, char** argv, const char* program, ReportOptions* options) {
  for (int i = 1; i < argc; i++) {
    const std::string arg = argv[i];
    if (arg.compare(0, 9, "--module=") == 0) {
      options->module = argv[i] + 9;
    } else if (arg == "--module" && i + 1 < argc) {
      options->module = argv[++i];
    } else if (arg.compare(0, 6, "--cap=") == 0) {
      options->cap = atof(argv[i] + 6);
    } else if (arg == "--small") {
      options->small = true;
    } else if (arg.compare(0, 7, "--rows=") == 0) {
      const std::string ids = arg.substr(7);
      // For "a,,b" the commas are found at 1 and 2 and the end at 4: "a" is stored, the empty
      // piece at 2 is skipped, "b" is stored, and start becomes 5, which ends the loop.
      for (size_t start = 0; start <= ids.size();) {
        const size_t comma = std::min(ids.find(',', start), ids.size());
        if (comma > start) options->only.push_back(ids.substr(start, comma - start));
        start = comma + 1;
      }
    } else if (arg == "--list") {
      options->list = true;
    } else {
      fprintf(stderr,
              "usage: %s [--module=PATH] [--cap=SECONDS] [--small] [--rows=ID,...] [--list]\n",
              program);
      return false;
    }
  }
  return true;
}

bool wantedRow(const char* id, const ReportOptions& options) {
  return options.only.empty() ||
         std::find(options.only.begin(), options.only.end(), id) != options.only.end();
}

double cpuSeconds() {
  timespec t;
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return t.tv_sec + t.tv_nsec / 1e9;
}

std::string seconds(double s) {
  char text[32];
  if (s >= 1) {
    snprintf(text, sizeof text, "%.1f s", s);
  } else if (s >= 1e-3) {
    snprintf(text, sizeof text, "%.2f ms", s * 1e3);
  } else {
    snprintf(text, sizeof text, "%.1f us", s * 1e6);
  }
  return text;
}

std::string bytes(double b) {
  char text[32];
  if (b >= 1 << 20) {
    snprintf(text, sizeof text, "%.1f MB", b / (1 << 20));
  } else if (b >= 1 << 10) {
    snprintf(text, sizeof text, "%.1f KB", b / (1 << 10));
  } else {
    snprintf(text, sizeof text, "%.0f B", b);
  }
  return text;
}

std::string repeat(const std::string& unit, size_t times) {
  std::string s;
  for (size_t i = 0; i < times; i++) s += unit;
  return s;
}

std::string cellText(const std::string& text) {
  std::string s;
  for (char c : text) {
    if (c == '|') s += '\\';
    s += c;
  }
  return s;
}

Timed timeCall(const std::function<void()>& before, const std::function<cell()>& call) {
  std::vector<double> times;
  cell rc = 0;
  double total = 0;
  do {
    if (before) before();
    const double start = cpuSeconds();
    rc = call();
    const double t = cpuSeconds() - start;
    times.push_back(t);
    total += t;
  } while (times[0] < 0.05 && times.size() < 21 && total < 0.5);
  std::sort(times.begin(), times.end());
  return Timed{times[times.size() / 2], rc};
}

double timeWork(const std::function<void()>& work) {
  return timeCall({},
                  [&] {
                    work();
                    return 0;
                  })
      .seconds;
}

namespace {

double monotonicSeconds() {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return now.tv_sec + now.tv_nsec / 1e9;
}

// Reads `fd` to its end into `out`, waiting until `deadline` (monotonicSeconds(); 0 for
// none) at most. False when the deadline came first.
bool readToEnd(int fd, std::string* out, double deadline) {
  char chunk[4096];
  for (;;) {
    int wait = -1;
    if (deadline > 0) {
      // Worked out afresh on each pass, so a child that keeps writing cannot push its deadline
      // back.
      const double left = deadline - monotonicSeconds();
      if (left <= 0) return false;
      // Rounded up: 0.4 ms left would otherwise give a wait of 0 and make the loop spin until the
      // deadline.
      wait = static_cast<int>(left * 1000) + 1;
    }
    pollfd p{fd, POLLIN, 0};
    const int ready = poll(&p, 1, wait);
    if (ready == 0) continue;
    if (ready < 0) return false;
    const ssize_t n = read(fd, chunk, sizeof chunk);
    if (n <= 0) return true;
    out->append(chunk, static_cast<size_t>(n));
  }
}

// Ends the child's output and stands before its cells, after whatever the child wrote
// to standard error; the cells are separated by tabs.
const char kOutcomeMark = '\x1e';

}  // namespace

std::vector<std::string> runInChild(
    const std::function<std::vector<std::string>(host::Session&)>& row,
    const ReportOptions& options) {
  int pipeEnds[2];
  if (pipe(pipeEnds) != 0) return {"cannot create a pipe"};
  // Text still buffered at the fork would exist in both processes, and the child's copy would go
  // into the pipe as if the row had written it.
  fflush(stdout);
  fflush(stderr);
  const pid_t pid = fork();
  if (pid < 0) return {"cannot fork"};
  if (pid == 0) {
    close(pipeEnds[0]);
    dup2(pipeEnds[1], STDOUT_FILENO);
    dup2(pipeEnds[1], STDERR_FILENO);
    host::Session session(kBenchPluginCells);
    openModule(session, options.module);
    const std::vector<std::string> cells = row(session);
    printf("%c", kOutcomeMark);
    for (size_t i = 0; i < cells.size(); i++) printf("%s%s", i ? "\t" : "", cells[i].c_str());
    // _exit does not flush stdio, and it skips the exit handlers and static destructors the child
    // inherited.
    fflush(stdout);
    _exit(0);
  }
  // While the parent held a write end of its own, readToEnd would never see the end.
  close(pipeEnds[1]);
  std::string output;
  // Read before waiting: a child that fills the pipe blocks until someone reads, so calling
  // waitpid first could hang.
  const bool finished =
      readToEnd(pipeEnds[0], &output, options.cap > 0 ? monotonicSeconds() + options.cap : 0);
  if (!finished) kill(pid, SIGKILL);
  int status = 0;
  waitpid(pid, &status, 0);
  close(pipeEnds[0]);
  if (!finished) {
    char text[64];
    snprintf(text, sizeof text, "over %g s", options.cap);
    return {"stopped at the cap", text};
  }
  // The last mark counts, so the same byte in earlier output does not matter. There is no mark
  // when the row ended the process itself, even with status 0.
  const size_t mark = output.rfind(kOutcomeMark);
  if (WIFSIGNALED(status) || WEXITSTATUS(status) != 0 || mark == std::string::npos) {
    std::string why = WIFSIGNALED(status)
                          ? std::string("the process died: ") + strsignal(WTERMSIG(status))
                          : "the process exited with " + std::to_string(WEXITSTATUS(status));
    const std::string first = output.substr(0, output.find('\n'));
    if (!first.empty()) why += " after writing \"" + first + "\"";
    return {why};
  }
  std::vector<std::string> cells;
  const std::string line = output.substr(mark + 1);
  // "12\t\t7" yields "12", "" and "7"; an empty line still yields one empty cell.
  for (size_t start = 0;;) {
    const size_t tab = line.find('\t', start);
    cells.push_back(line.substr(start, tab == std::string::npos ? std::string::npos : tab - start));
    if (tab == std::string::npos) break;
    start = tab + 1;
  }
  return cells;
}

std::string dataText(const char* name) {
  const std::string path = std::string(REGEX_BENCH_DATA_DIR) + "/" + name;
  FILE* f = fopen(path.c_str(), "rb");
  if (!f) {
    fprintf(stderr, "cannot read %s\n", path.c_str());
    exit(1);
  }
  std::string text;
  char chunk[4096];
  size_t n;
  while ((n = fread(chunk, 1, sizeof chunk, f)) > 0) text.append(chunk, n);
  fclose(f);
  return text;
}

TimedMatchAll timedMatchAll(host::Session& m, const std::string& subject,
                            const std::string& pattern, int options) {
  host::Plugin& p = m.plugin();
  const cell text = p.string(subject), re = p.string(pattern);
  const cell message = p.array(256), result = p.ref(0), variable = p.ref(0);
  const Timed t = timeCall(
      [&] {
        // The cell starts at 0, so the first pass frees nothing; later passes free the handle the
        // previous call stored.
        if (p.at(variable) > 0) m.call("regex_free", {variable});
      },
      [&] {
        return p.at(variable) =
                   m.call("regex_match_all", {text, re, options, message, 255, result});
      });
  return TimedMatchAll{t, p.at(result)};
}
