// The module as a plugin meets it, and the host's share of the same calls.
//
// Every timing drives a module file through host::Session: loaded into the host
// stand-in, attached, its natives called with plugin memory as the Pawn machine would.
// HostShare is a second stand-in host whose natives carry the module's names, in the
// module's order, but only make the host-service calls the module's natives make for
// the same arguments (string reads into the slot buffers, address lookups, the write
// back of a replaced text) and nothing else: timing it gives the host's own work, which
// the figures take out of the module's time where they measure the module alone.
#ifndef REGEX_BENCH_SESSIONS_H
#define REGEX_BENCH_SESSIONS_H

#include <initializer_list>
#include <memory>
#include <string>

#include "session.h"

// Plugin memory for the largest workload: several copies of a 16384-cell text.
const size_t kBenchPluginCells = 4u << 20;

// Opens `session` on the module file at `path`; exits the program when it cannot.
void openModule(host::Session& session, const char* path);
// regex_compile with flag letters; exits on a rejected pattern.
cell compileOrDie(host::Session& session, const std::string& pattern, const std::string& flags);
// regex_free; exits when it fails.
void freeOrDie(host::Session& session, cell handle);

// The module file the timings measure: the one built with the benchmarks unless
// setModulePath names another (an older build, to compare with).
const char* modulePath();
void setModulePath(const char* path);

// The session every timing shares, on modulePath().
host::Session& shippedModule();

class HostShare {
 public:
  HostShare();
  // The same call as the module's native of that name would get.
  cell call(host::Plugin& plugin, const char* name, std::initializer_list<cell> args) {
    return host_->call(plugin, name, args);
  }
  // What the stand-in regex_replace writes back: the module's result for the same call.
  void setReplacedText(const std::string& text);

 private:
  std::unique_ptr<host::Host> host_;
};

HostShare& hostShare();

#endif
