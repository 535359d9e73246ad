/*
 * Models a plugin's memory as one block of cells in which an address is a byte offset, and aborts
 * on access outside the arrays handed out. Arrays are carved off in rising order with a guard cell
 * after each; find, roomAt and resolve turn an address back into its array. Publics are callbacks
 * kept by index: push gathers arguments and exec consumes them.
 */
#include "plugin.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <utility>

namespace host {

namespace {
// Nonzero, so a guard cell cannot pass for the end of a string.
const cell kGuard = static_cast<cell>(0xDEADBEEF);

[[noreturn]] void fail(const char* what, cell address) {
  fprintf(stderr, "host stand-in: %s outside the plugin's arrays (address %d)\n", what,
          static_cast<int>(address));
  abort();
}
}  // namespace

Plugin::Plugin(size_t capacityCells) : memory_(capacityCells), used_(0), runs_(0), running_(0) {
  amx_.plugin = this;
  reset();
}

// Addresses handed out earlier become invalid; registered publics and pushed arguments stay. Needs
// a capacity of at least one cell.
void Plugin::reset() {
  blocks_.clear();
  // Cell 0 is never handed out, so address 0 names no array.
  used_ = 1;
  memory_[0] = kGuard;
}

cell Plugin::allocate(size_t cells, cell fill) {
  // The first test keeps the sum in the second from wrapping on a huge count. The extra cell is
  // the guard.
  if (cells > memory_.size() || used_ + cells + 1 > memory_.size()) {
    fprintf(stderr, "host stand-in: plugin memory exhausted\n");
    abort();
  }
  const size_t first = used_;
  std::fill(memory_.begin() + first, memory_.begin() + first + cells, fill);
  memory_[first + cells] = kGuard;
  used_ += cells + 1;
  blocks_.push_back(Block{first, cells});
  // In fresh memory with 4-byte cells, an array of 3 takes cells 1 to 3 and gets address 4; its
  // guard is cell 4, and the next array starts at cell 5, address 20.
  return static_cast<cell>(first * sizeof(cell));
}

cell Plugin::string(const std::string& text) {
  const cell address = allocate(text.size() + 1, 0);
  cell* cells = resolve(address, text.size() + 1, "string");
  for (size_t i = 0; i < text.size(); i++) {
    cells[i] = static_cast<unsigned char>(text[i]);
  }
  return address;
}

cell Plugin::array(size_t cells, cell fill) { return allocate(cells, fill); }

cell Plugin::ref(cell value) { return allocate(1, value); }

const Plugin::Block* Plugin::find(cell address) const {
  if (address < 0 || address % sizeof(cell) != 0) {
    return nullptr;
  }
  const size_t index = static_cast<size_t>(address) / sizeof(cell);
  // Finds the first array starting after the index, so the one before it is the only candidate.
  // This needs blocks_ sorted by start, which allocate ensures by appending.
  auto it = std::upper_bound(blocks_.begin(), blocks_.end(), index,
                             [](size_t i, const Block& b) { return i < b.first; });
  if (it == blocks_.begin()) {
    return nullptr;
  }
  --it;
  return index < it->first + it->cells ? &*it : nullptr;
}

// An address inside an array is valid too and gets the cells left from there to the end.
size_t Plugin::roomAt(cell address) const {
  const Block* block = find(address);
  if (!block) {
    return 0;
  }
  return block->first + block->cells - static_cast<size_t>(address) / sizeof(cell);
}

cell* Plugin::resolve(cell address, size_t cells, const char* what) {
  if (cells == 0 || roomAt(address) < cells) {
    fail(what, address);
  }
  return &memory_[static_cast<size_t>(address) / sizeof(cell)];
}

// An unterminated string ends at its array's end here, without an abort.
std::string Plugin::readString(cell address) {
  std::string text;
  const size_t room = roomAt(address);
  cell* cells = resolve(address, 1, "string read");
  for (size_t i = 0; i < room && cells[i] != 0; i++) {
    text.push_back(static_cast<char>(cells[i]));
  }
  return text;
}

void Plugin::addPublic(const std::string& name, Public function) {
  // Replacing in place keeps the index, so one obtained from findPublic stays valid.
  for (auto& entry : publics_) {
    if (entry.first == name) {
      entry.second = std::move(function);
      return;
    }
  }
  publics_.emplace_back(name, std::move(function));
}

int Plugin::findPublic(const char* name, int* index) const {
  for (size_t i = 0; i < publics_.size(); i++) {
    if (strcmp(publics_[i].first.c_str(), name) == 0) {
      *index = static_cast<int>(i);
      return AMX_ERR_NONE;
    }
  }
  return AMX_ERR_NOTFOUND;
}

int Plugin::push(cell value) {
  pushed_.push_back(value);
  return AMX_ERR_NONE;
}

int Plugin::exec(cell* retval, int index) {
  // The arguments were pushed last first.
  std::vector<cell> args(pushed_.rbegin(), pushed_.rend());
  // Emptied before the run, so a public that runs another starts with no leftover arguments. A bad
  // index discards them as well.
  pushed_.clear();
  if (index < 0 || static_cast<size_t>(index) >= publics_.size()) {
    return AMX_ERR_INDEX;
  }
  // A copy: the public may register others, which can move the table.
  const Public function = publics_[static_cast<size_t>(index)].second;
  runs_++;
  running_++;
  int error = AMX_ERR_NONE;
  const cell value = function(args, &error);
  running_--;
  // On an error the caller's cell is left untouched.
  if (error == AMX_ERR_NONE && retval) {
    *retval = value;
  }
  return error;
}

}  // namespace host
