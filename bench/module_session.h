// The module as a plugin meets it, and the host's share of the same calls.
//
// ModuleSession loads a module file into the host stand-in, attaches it and calls its
// natives with plugin memory through host::Host::call, as the Pawn machine would.
// HostShare is a second stand-in host whose natives carry the module's names, in the
// module's order, but only make the host-service calls the module's natives make for
// the same arguments (string reads into the slot buffers, address lookups, the write
// back of a replaced text) and nothing else: timing it gives the host's own work, which
// the figures take out of the module's time where they measure the module alone.
#ifndef REGEX_BENCH_MODULE_SESSION_H
#define REGEX_BENCH_MODULE_SESSION_H

#include <initializer_list>
#include <memory>
#include <string>

#include "host.h"

class ModuleSession {
 public:
  explicit ModuleSession(const char* path);
  ~ModuleSession();

  host::Host& host() { return *host_; }
  host::Plugin& plugin() { return *plugin_; }
  cell call(const char* name, std::initializer_list<cell> args) {
    return host_->call(*plugin_, name, args);
  }
  // regex_compile with flag letters; aborts on a rejected pattern.
  cell compile(const std::string& pattern, const std::string& flags);
  void free(cell handle);

 private:
  std::unique_ptr<host::Host> host_;
  std::unique_ptr<host::Plugin> plugin_;
};

// The module file the timings measure: the one built with the benchmarks unless
// setModulePath names another (an older build, to compare with).
const char* modulePath();
void setModulePath(const char* path);

// The session every timing shares, on modulePath().
ModuleSession& shippedModule();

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
