/*
 * Loads a module with dlopen and stands in for the host it expects, from handshake to native
 * calls. Attaching passes requestCallback to the module; a requested name goes through
 * Host::answer, which returns a service, null or an aborting stub. The services are plain
 * functions without context, so they find the Host through active_ and the plugin through the AMX
 * they receive. Tables registered through serveAddNatives land in natives_, where Host::call looks
 * a native up by name. A load must succeed before an entry point is used, because those calls go
 * through unchecked pointers.
 */
#include "host.h"

#include <dlfcn.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <utility>

namespace host {

// Set by the constructor, attachWith, call and makeActive, so the last Host used wins.
Host* Host::active_ = nullptr;

namespace {

// Relies on the back pointer that Plugin's constructor stores in its AMX. Aborting here stops the
// run at the faulty call instead of letting the module carry on.
Plugin& pluginOf(AMX* amx) {
  if (!amx || !amx->plugin) {
    fprintf(stderr, "host stand-in: a service was called without a plugin\n");
    abort();
  }
  return *amx->plugin;
}

Host& activeHost() {
  if (!Host::active()) {
    fprintf(stderr, "host stand-in: a service was called with no host active\n");
    abort();
  }
  return *Host::active();
}

// --- The services -------------------------------------------------------------------

int serveAddNatives(const AMX_NATIVE_INFO* natives) {
  activeHost().addNatives(natives);
  return 0;
}

char* serveGetAmxString(AMX* amx, cell address, int slot, int* length) {
  if (slot < 0 || slot >= Host::kStringSlots) {
    fprintf(stderr, "host stand-in: GetAmxString into slot %d, which does not exist\n", slot);
    abort();
  }
  Plugin& plugin = pluginOf(amx);
  char* buffer = activeHost().stringBuffer(slot);
  // For an address outside the arrays this is 0, and the resolve below then aborts.
  const size_t room = plugin.roomAt(address);
  const cell* cells = plugin.resolve(address, 1, "GetAmxString");
  size_t n = 0;
  while (n < static_cast<size_t>(Host::kStringBufferSize - 1)) {
    // The array ended before a 0 cell. Asking for one cell more than there is makes resolve abort
    // with this message: with 4 nonzero cells, n reaches 4 and 5 are requested. A string in a
    // larger array is cut at 16383 characters before this matters.
    if (n >= room) {
      plugin.resolve(address, n + 1, "GetAmxString (unterminated string)");  // aborts
    }
    if (cells[n] == 0) {
      break;
    }
    // Keeps only the low byte of the cell.
    buffer[n] = static_cast<char>(cells[n]);
    n++;
  }
  buffer[n] = '\0';
  // The host stores the length unconditionally: a module that passes no place for it
  // would crash the real host.
  if (!length) {
    fprintf(stderr, "host stand-in: GetAmxString called without a place for the length\n");
    abort();
  }
  *length = static_cast<int>(n);
  return buffer;
}

int serveSetAmxString(AMX* amx, cell address, const char* text, int max) {
  size_t n = strlen(text);
  if (max < 0) {
    n = 0;
  } else if (n > static_cast<size_t>(max)) {
    n = static_cast<size_t>(max);
  }
  // Checks the cells really written, not `max`: a `max` beyond the array's end is accepted as long
  // as the text and its 0 cell fit.
  cell* cells = pluginOf(amx).resolve(address, n + 1, "SetAmxString");
  for (size_t i = 0; i < n; i++) {
    // Through unsigned char, so that byte 0xE9 becomes cell 233 and not a negative number.
    cells[i] = static_cast<unsigned char>(text[i]);
  }
  cells[n] = 0;
  return static_cast<int>(n);
}

cell* serveGetAmxAddr(AMX* amx, cell address) {
  return pluginOf(amx).resolve(address, 1, "GetAmxAddr");
}

void serveLogError(AMX* amx, int error, const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  va_list copy;
  va_copy(copy, ap);
  // The first pass only measures. It works on a copy because vsnprintf consumes the argument list,
  // which the second pass needs again. A negative size, meaning a formatting error, leaves an
  // empty line.
  const int size = vsnprintf(nullptr, 0, fmt, copy);
  va_end(copy);
  std::string text(size > 0 ? static_cast<size_t>(size) : 0, '\0');
  vsnprintf(&text[0], text.size() + 1, fmt, ap);
  va_end(ap);
  activeHost().addLog(amx, error, text);
}

int serveFindPublic(AMX* amx, const char* name, int* index) {
  if (!name || !index) {
    fprintf(stderr, "host stand-in: amx_FindPublic called without a name or an index\n");
    abort();
  }
  return pluginOf(amx).findPublic(name, index);
}

int servePush(AMX* amx, cell value) { return pluginOf(amx).push(value); }

int serveExec(AMX* amx, cell* retval, int index) {
  // The public runs natives through the host, which makes itself the active one on each
  // call; it is so again when the run ends.
  Host& host = activeHost();
  const int error = pluginOf(amx).exec(retval, index);
  host.makeActive();
  return error;
}

// --- Stubs for every other request ---------------------------------------------------
// Each requested name gets a distinct stub, so a call can name the function it reached.

const int kStubCount = 128;
// A name's position here is the number of its stub, so entries must not be removed or reordered
// once handed out. The list is shared by all Hosts in the process.
std::vector<std::string>& stubNames() {
  static std::vector<std::string> names;
  return names;
}

// The number is fixed at compile time and the name is looked up only when the stub runs, which
// lets a function without parameters say what was called.
template <int N>
void stub() {
  const char* name = N < static_cast<int>(stubNames().size()) ? stubNames()[N].c_str() : "?";
  fprintf(stderr, "host stand-in: the module called \"%s\", which this host does not serve\n",
          name);
  abort();
}

// Turns a run-time index into one of the stubs instantiated at compile time.
template <int... N>
struct StubTable {
  static void* at(int i) {
    static void (*const table[])() = {&stub<N>...};
    return reinterpret_cast<void*>(table[i]);
  }
};

// Counts down to build the list 0 to Count - 1: MakeStubs<3> derives from MakeStubs<2, 2>, then
// <1, 1, 2>, then <0, 0, 1, 2>, which is StubTable<0, 1, 2>.
template <int Count, int... N>
struct MakeStubs : MakeStubs<Count - 1, Count - 1, N...> {};
template <int... N>
struct MakeStubs<0, N...> : StubTable<N...> {};

// A name requested again gets the same stub, so repeated attaches do not use up the table.
void* stubFor(const char* name) {
  std::vector<std::string>& names = stubNames();
  for (size_t i = 0; i < names.size(); i++) {
    if (names[i] == name) {
      return MakeStubs<kStubCount>::at(static_cast<int>(i));
    }
  }
  // Tested only for a new name: 128 distinct ones fit, and the next aborts.
  if (names.size() >= static_cast<size_t>(kStubCount)) {
    fprintf(stderr, "host stand-in: more than %d distinct host functions requested\n", kStubCount);
    abort();
  }
  names.push_back(name);
  return MakeStubs<kStubCount>::at(static_cast<int>(names.size() - 1));
}

// Looks the Host up when the request arrives, so attachWith has to set active_ before entering the
// module.
void* requestCallback(const char* name) { return activeHost().answer(name); }

template <typename T>
T symbol(void* library, const char* name) {
  return reinterpret_cast<T>(dlsym(library, name));
}

}  // namespace

Host::Host()
    : library_(nullptr),
      query_(nullptr),
      attach_(nullptr),
      detach_(nullptr),
      checkGame_(nullptr),
      pluginsLoaded_(nullptr),
      pluginsUnloaded_(nullptr),
      pluginsUnloading_(nullptr),
      echoLog_(false) {
  memset(buffers_, 0, sizeof(buffers_));
  active_ = this;
}

Host::~Host() {
  unload();
  // Another Host may have become active since; it must stay so.
  if (active_ == this) {
    active_ = nullptr;
  }
}

bool Host::load(const std::string& path, std::string* error) {
  // Loading again replaces the previous module, even if the new one then fails to load.
  unload();
  // RTLD_NOW makes an unresolved symbol fail here rather than at a later call, and RTLD_LOCAL
  // keeps the module's symbols from serving libraries loaded afterwards.
  library_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!library_) {
    if (error) {
      *error = dlerror();
    }
    return false;
  }
  query_ = symbol<ZORVEN_QUERY_FN>(library_, "ZORVEN_Query");
  attach_ = symbol<ZORVEN_ATTACH_FN>(library_, "ZORVEN_Attach");
  detach_ = symbol<ZORVEN_DETACH_FN>(library_, "ZORVEN_Detach");
  checkGame_ = symbol<ZORVEN_CHECKGAME_FN>(library_, "ZORVEN_CheckGame");
  pluginsLoaded_ = symbol<ZORVEN_PLUGINSLOADED_FN>(library_, "ZORVEN_PluginsLoaded");
  pluginsUnloaded_ = symbol<ZORVEN_PLUGINSUNLOADED_FN>(library_, "ZORVEN_PluginsUnloaded");
  pluginsUnloading_ = symbol<ZORVEN_PLUGINSUNLOADING_FN>(library_, "ZORVEN_PluginsUnloading");
  // All seven are required, so the forwarding methods need no null checks after a successful load.
  if (!query_ || !attach_ || !detach_ || !checkGame_ || !pluginsLoaded_ || !pluginsUnloaded_ ||
      !pluginsUnloading_) {
    if (error) {
      *error = path + ": not a Zorven module (an entry point is missing)";
    }
    unload();
    return false;
  }
  return true;
}

void Host::unload() {
  if (library_) {
    dlclose(library_);
  }
  library_ = nullptr;
  query_ = nullptr;
  attach_ = nullptr;
  detach_ = nullptr;
  checkGame_ = nullptr;
  pluginsLoaded_ = nullptr;
  pluginsUnloaded_ = nullptr;
  pluginsUnloading_ = nullptr;
  // The entries point into the library's code and must not outlive it.
  natives_.clear();
}

int Host::query(int* interfaceVersion, zorven_module_info_s* info) {
  return query_(interfaceVersion, info);
}

int Host::attach() { return attachWith(&requestCallback); }

int Host::attachWith(PFN_REQ_FNPTR callback) {
  active_ = this;
  natives_.clear();  // a module registers its natives again at every attach
  return attach_(callback);
}

int Host::detach() { return detach_(); }
int Host::checkGame(const char* game) { return checkGame_(game); }
int Host::pluginsLoaded() { return pluginsLoaded_(); }
void Host::pluginsUnloaded() { pluginsUnloaded_(); }
void Host::pluginsUnloading() { pluginsUnloading_(); }

void* Host::answer(const char* name) {
  // Recorded before the null check, so withheld names show up in requests() too.
  requests_.push_back(name);
  // Comes before the services, which lets a test withhold even a function this host does serve.
  if (nullNames_.count(name)) {
    return nullptr;
  }
  if (strcmp(name, "AddNatives") == 0) return reinterpret_cast<void*>(&serveAddNatives);
  if (strcmp(name, "GetAmxString") == 0) return reinterpret_cast<void*>(&serveGetAmxString);
  if (strcmp(name, "SetAmxString") == 0) return reinterpret_cast<void*>(&serveSetAmxString);
  if (strcmp(name, "GetAmxAddr") == 0) return reinterpret_cast<void*>(&serveGetAmxAddr);
  if (strcmp(name, "LogError") == 0) return reinterpret_cast<void*>(&serveLogError);
  if (strcmp(name, "amx_FindPublic") == 0) return reinterpret_cast<void*>(&serveFindPublic);
  if (strcmp(name, "amx_Push") == 0) return reinterpret_cast<void*>(&servePush);
  if (strcmp(name, "amx_Exec") == 0) return reinterpret_cast<void*>(&serveExec);
  return stubFor(name);
}

void Host::addNatives(const AMX_NATIVE_INFO* natives) {
  // The table ends at an entry whose name is null.
  for (const AMX_NATIVE_INFO* n = natives; n->name; n++) {
    natives_.push_back(*n);
  }
}

bool Host::hasNative(const std::string& name) const {
  for (const AMX_NATIVE_INFO& n : natives_) {
    if (name == n.name) {
      return true;
    }
  }
  return false;
}

// If a name was registered twice, the first registration is the one called.
cell Host::call(Plugin& plugin, const char* name, const cell* args, size_t count) {
  for (const AMX_NATIVE_INFO& n : natives_) {
    if (strcmp(name, n.name) == 0) {
      // Natives take at most a handful of arguments; more go to the heap.
      cell local[16];
      std::vector<cell> many;
      cell* params = local;
      // One cell goes to the count, so up to 15 arguments stay on the stack. The vector is
      // declared outside this block to live until the native returns.
      if (count + 1 > sizeof local / sizeof local[0]) {
        many.resize(count + 1);
        params = many.data();
      }
      // The size in bytes, not the number of arguments: 3 arguments of 4-byte cells give 12.
      params[0] = static_cast<cell>(count * sizeof(cell));
      for (size_t i = 0; i < count; i++) params[i + 1] = args[i];
      // The native may call services, and another Host may have been used since the attach.
      active_ = this;
      return n.func(plugin.amx(), params);
    }
  }
  fprintf(stderr, "host stand-in: no native \"%s\" is registered\n", name);
  abort();
}

void Host::addLog(AMX* amx, int error, const std::string& text) {
  if (echoLog_) {
    fprintf(stderr, "L %s\n", text.c_str());
  }
  log_.push_back(LogLine{amx, error, text});
}

std::vector<LogLine> Host::takeLog() {
  std::vector<LogLine> lines;
  // Leaves log_ empty, so the next call returns only lines logged after this one.
  lines.swap(log_);
  return lines;
}

}  // namespace host
