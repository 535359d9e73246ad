// The module file loaded as the host loads it, and a plugin's memory to call its
// natives with. Every argument is built the way a compiled plugin passes it: strings
// and arrays as plugin addresses, by-reference cells as the address of one cell.
#ifndef REGEX_TRY_MODULE_SESSION_H
#define REGEX_TRY_MODULE_SESSION_H

#include <memory>
#include <string>
#include <vector>

#include "host.h"

class ModuleSession {
 public:
  // Plugin memory is sized for `inputBytes` of strings plus the output arrays.
  explicit ModuleSession(size_t inputBytes);
  ~ModuleSession();

  // Load, query and attach. On failure returns false with the reason in `error`.
  bool open(const std::string& path, std::string* error);

  // Plugin memory.
  cell string(const std::string& text) { return plugin_->string(text); }
  cell array(size_t cells) { return plugin_->array(cells, 0); }
  cell ref(cell value) { return plugin_->ref(value); }
  cell& at(cell address) { return plugin_->at(address); }
  std::string readString(cell address) { return plugin_->readString(address); }
  // Frees all plugin memory; earlier addresses become invalid, handles stay.
  void reset() { plugin_->reset(); }

  cell call(const char* native, const std::vector<cell>& args);
  // regex_free through a handle variable, as a plugin frees.
  void free(cell handle);

  // Log lines the host received, in order.
  std::vector<std::string> log() const;

 private:
  host::Host host_;
  std::unique_ptr<host::Plugin> plugin_;
  bool attached_;
};

// Cells a plugin array needs for a string of `maxLength` characters, as the module
// bounds it: a negative or larger maximum counts as the 16383 the module can serve.
size_t cellsForMaxLength(cell maxLength);

#endif
