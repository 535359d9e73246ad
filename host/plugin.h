// A simulated Pawn plugin: cell memory addressed the way natives see it, and the public
// functions a module may run.
//
// Plugin addresses are byte offsets into the plugin's data, as in the Pawn machine.
// Every allocation is a separate block with a guard cell after it; the host services
// check every cell they touch against the blocks, so a module that reads or writes
// past a plugin array fails loudly instead of corrupting a neighbour.
#ifndef ZORVEN_HOST_PLUGIN_H
#define ZORVEN_HOST_PLUGIN_H

#include <stddef.h>

#include <functional>
#include <string>
#include <vector>

#include "zorven_interface.h"

namespace host {
class Plugin;
}

// The host's abstract machine instance: modules see only the pointer.
struct AMX {
  host::Plugin* plugin;
};

namespace host {

class Plugin {
 public:
  explicit Plugin(size_t capacityCells = 1u << 20);
  Plugin(const Plugin&) = delete;
  Plugin& operator=(const Plugin&) = delete;

  AMX* amx() { return &amx_; }

  // Each returns the plugin address of a new block.
  cell string(const std::string& text);     // one byte per cell, then a 0 cell
  cell array(size_t cells, cell fill = 0);  // an array the module may write into
  cell ref(cell value);                     // one by-reference cell

  cell& at(cell address) { return *resolve(address, 1, "cell access"); }
  std::string readString(cell address);
  // Frees every block; earlier addresses become invalid.
  void reset();

  // The host services' access path: a pointer to `cells` cells from `address`, all in
  // one block, or a loud failure naming `what`.
  cell* resolve(cell address, size_t cells, const char* what);
  // Cells from `address` to the end of its block (0 when it is in none).
  size_t roomAt(cell address) const;

  // Public functions, standing for the plugin's compiled Pawn. One receives the cells
  // pushed before its run, first argument first, and returns the public's value; it may
  // call natives (through the host, with this plugin), and setting *error to an abstract
  // machine error ends its run with that error, as a public that faults ends.
  using Public = std::function<cell(const std::vector<cell>& args, int* error)>;
  // Registers a public under `name`; its index is the number of publics before it.
  // Registering a name again replaces that public's function.
  void addPublic(const std::string& name, Public function);
  void clearPublics() { publics_.clear(); }
  // The abstract machine's calls, as the host serves them: a public's index by name
  // (AMX_ERR_NOTFOUND when there is none), a pushed argument (the last one first), and
  // the run of public `index` with the arguments pushed since the last run
  // (AMX_ERR_INDEX when there is no such public; the pushed arguments go either way).
  int findPublic(const char* name, int* index) const;
  int push(cell value);
  int exec(cell* retval, int index);
  // Runs of publics so far, and the runs under way (a public whose natives run another).
  size_t runs() const { return runs_; }
  size_t runningNow() const { return running_; }
  // Arguments pushed and not yet taken by a run.
  size_t pendingPushes() const { return pushed_.size(); }

 private:
  struct Block {
    size_t first;  // cell index
    size_t cells;
  };
  const Block* find(cell address) const;
  cell allocate(size_t cells, cell fill);

  AMX amx_;
  std::vector<cell> memory_;
  std::vector<Block> blocks_;  // in address order
  size_t used_;
  std::vector<std::pair<std::string, Public>> publics_;  // in index order
  std::vector<cell> pushed_;                             // in push order
  size_t runs_;
  size_t running_;
};

}  // namespace host

#endif
