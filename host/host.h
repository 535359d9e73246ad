// A stand-in for the Zorven host: loads a module file, runs the query/attach handshake,
// serves the eight host functions a module calls at run time, and calls natives the way
// the Pawn machine does.
//
// Host contract (what the real host guarantees and this stand-in reproduces):
// - "GetAmxString" has three temporary buffers (slots 0, 1, 2) of kStringBufferSize
//   bytes. It copies at most kStringBufferSize - 1 characters (a longer plugin string is
//   cut), one byte per cell, NUL-terminates, stores the length and returns the buffer,
//   which is writable and stays valid until the next read into the same slot.
// - "SetAmxString" writes at most `max` characters, one per cell, then a 0 cell; a
//   negative `max` writes only the 0 cell. It returns the number of characters written.
// - "GetAmxAddr" resolves a plugin address to its cell.
// - "LogError" formats its arguments and keeps the line; tests read it, tools print it.
// - "AddNatives" keeps the table (a new attach starts a new one); natives are then
//   called by name.
// - "amx_FindPublic", "amx_Push" and "amx_Exec" are the abstract machine's: a public of
//   the plugin by name, a cell argument pushed (the last first), the run of a public
//   with the pushed arguments (Plugin::addPublic registers them). A public may call
//   natives, which may run publics again.
// Every other requested name is answered with a stub that aborts the process if the
// module ever calls it. Any access outside the plugin's arrays also aborts.
//
// One Host is active at a time: the module's callbacks carry no context, so the
// services find the active host through a process-wide pointer.
#ifndef ZORVEN_HOST_HOST_H
#define ZORVEN_HOST_HOST_H

#include <initializer_list>
#include <set>
#include <string>
#include <vector>

#include "plugin.h"
#include "zorven_interface.h"

namespace host {

struct LogLine {
  AMX* amx;
  int error;         // the Pawn error code passed with the line
  std::string text;  // the formatted line
};

class Host {
 public:
  static const int kStringSlots = 3;
  static const int kStringBufferSize = 16384;

  Host();
  ~Host();
  Host(const Host&) = delete;
  Host& operator=(const Host&) = delete;

  // dlopen()s the module and finds its seven entry points. On failure returns false
  // and says why in `error`.
  bool load(const std::string& path, std::string* error);
  void unload();

  // Entry points of the loaded module, called as the host calls them.
  int query(int* interfaceVersion, zorven_module_info_s* info);
  int attach();                            // with this host's request callback
  int attachWith(PFN_REQ_FNPTR callback);  // with another callback, null included
  int detach();
  int checkGame(const char* game);
  int pluginsLoaded();
  void pluginsUnloaded();
  void pluginsUnloading();

  // Names this host answers with null, for testing the handshake.
  void answerNullFor(const std::set<std::string>& names) { nullNames_ = names; }
  // Every name the module requested, in order, since the last clearRequests().
  const std::vector<std::string>& requests() const { return requests_; }
  void clearRequests() { requests_.clear(); }

  // Natives registered through "AddNatives", in registration order.
  const std::vector<AMX_NATIVE_INFO>& natives() const { return natives_; }
  bool hasNative(const std::string& name) const;
  // Calls a registered native with params[0] = 4 x the argument count; aborts when the
  // name is not registered. The call itself allocates nothing, so that a benchmark of a
  // native measures the native and the services it calls.
  cell call(Plugin& plugin, const char* name, std::initializer_list<cell> args) {
    return call(plugin, name, args.begin(), args.size());
  }
  cell call(Plugin& plugin, const std::string& name, std::initializer_list<cell> args) {
    return call(plugin, name.c_str(), args.begin(), args.size());
  }
  cell call(Plugin& plugin, const std::string& name, const std::vector<cell>& args) {
    return call(plugin, name.c_str(), args.data(), args.size());
  }
  cell call(Plugin& plugin, const char* name, const cell* args, size_t count);

  const std::vector<LogLine>& log() const { return log_; }
  std::vector<LogLine> takeLog();
  // Print each logged line to standard error as it arrives.
  void setEchoLog(bool echo) { echoLog_ = echo; }

  // The services' view of the active host.
  static Host* active() { return active_; }
  void makeActive() { active_ = this; }
  void* answer(const char* name);
  char* stringBuffer(int slot) { return buffers_[slot]; }
  void addLog(AMX* amx, int error, const std::string& text);
  void addNatives(const AMX_NATIVE_INFO* natives);

 private:
  static Host* active_;

  void* library_;
  ZORVEN_QUERY_FN query_;
  ZORVEN_ATTACH_FN attach_;
  ZORVEN_DETACH_FN detach_;
  ZORVEN_CHECKGAME_FN checkGame_;
  ZORVEN_PLUGINSLOADED_FN pluginsLoaded_;
  ZORVEN_PLUGINSUNLOADED_FN pluginsUnloaded_;
  ZORVEN_PLUGINSUNLOADING_FN pluginsUnloading_;

  std::set<std::string> nullNames_;
  std::vector<std::string> requests_;
  std::vector<AMX_NATIVE_INFO> natives_;
  std::vector<LogLine> log_;
  bool echoLog_;
  char buffers_[kStringSlots][kStringBufferSize];
};

}  // namespace host

#endif
