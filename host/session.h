// A module file in the host stand-in with a plugin's memory beside it, as every client
// of the module meets it: the module tests, regex-try and the benchmarks. It loads the
// file, runs the query/attach handshake, builds the plugin's arguments (strings, arrays,
// by-reference cells), calls natives by name and reads back what they wrote.
#ifndef ZORVEN_HOST_SESSION_H
#define ZORVEN_HOST_SESSION_H

#include <stddef.h>

#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "host.h"
#include "plugin.h"

namespace host {

// Cells a plugin array needs for a string of `maxLength` characters, as a native bounds
// it: a negative or larger maximum counts as the longest string the host can pass.
size_t cellsForMaxLength(cell maxLength);

class Session {
 public:
  explicit Session(size_t pluginCells = 1u << 20);
  ~Session();  // detaches an attached module
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  // Load, query (the interface version this host speaks) and attach. On failure returns
  // false with the reason in `error`.
  bool open(const std::string& path, std::string* error);
  // Detach when attached; open() may follow.
  void close();

  Host& host() { return host_; }
  Plugin& plugin() { return plugin_; }

  // Plugin memory.
  cell string(const std::string& text) { return plugin_.string(text); }
  cell array(size_t cells, cell fill = 0) { return plugin_.array(cells, fill); }
  cell ref(cell value = 0) { return plugin_.ref(value); }
  cell& at(cell address) { return plugin_.at(address); }
  std::string readString(cell address) { return plugin_.readString(address); }
  // `text` in a new array of `cells` cells (at least one more than its length), the rest
  // of the array 0: a string a native may rewrite in place.
  cell textArray(const std::string& text, size_t cells);
  // Frees all plugin memory; earlier addresses become invalid, handles stay.
  void reset() { plugin_.reset(); }
  // A public function of the plugin (Plugin::addPublic).
  void addPublic(const std::string& name, Plugin::Public function) {
    plugin_.addPublic(name, std::move(function));
  }

  cell call(const char* native, std::initializer_list<cell> args) {
    return host_.call(plugin_, native, args);
  }
  cell call(const std::string& native, std::initializer_list<cell> args) {
    return host_.call(plugin_, native, args);
  }
  cell call(const char* native, const std::vector<cell>& args) {
    return host_.call(plugin_, native, args.data(), args.size());
  }

  // regex_compile with flag letters and a message array of 256 cells; the native's
  // result, the message in `message` when given.
  cell compile(const std::string& pattern, const std::string& flags,
               std::string* message = nullptr);
  // regex_compile_ex with numeric options, the same message array and no offset cell.
  cell compileEx(const std::string& pattern, int options, std::string* message = nullptr);
  // regex_free through a handle variable, as a plugin frees; the native's result.
  cell free(cell handle) { return call("regex_free", {ref(handle)}); }

  // regex_replace with its arguments in plugin memory already: `text` is rewritten in
  // place, `result` receives the engine's error code.
  cell replaceAt(cell handle, cell text, cell maxLen, cell tmpl, cell flags, cell result) {
    return call("regex_replace", {handle, text, maxLen, tmpl, flags, result});
  }
  // regex_replace on `text` in a fresh array of `cells` cells (by default as many as
  // maxLen asks for, one when it is negative, and never fewer than the text needs),
  // with -77 in the result cell beforehand.
  struct Replaced {
    cell rc;
    std::string text;  // the array's string afterwards
    cell resultCell;
  };
  Replaced replace(cell handle, const std::string& text, cell maxLen, const std::string& tmpl,
                   cell flags = 0, size_t cells = 0);

  // Log lines the host received, in order; takeLogText() also forgets them.
  std::vector<std::string> logText() const;
  std::vector<std::string> takeLogText();

 private:
  Host host_;
  Plugin plugin_;
  bool attached_;
};

}  // namespace host

#endif
