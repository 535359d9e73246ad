/*
 * Wraps the module in a host and gives it one plugin's memory, so that callers can build arguments
 * and call natives. The constructor only sizes that memory; open() must succeed before call() or
 * free(), since it loads, queries and attaches in turn. The destructor detaches what open()
 * attached.
 */
#include "module_session.h"

namespace {
const size_t kLargestString = host::Host::kStringBufferSize - 1;
// Room for the arrays the natives write into (error message, substrings, text), each
// with the plugin's guard cell, and a few by-reference cells.
const size_t kOutputCells = 4 * (kLargestString + 2) + 64;
}  // namespace

size_t cellsForMaxLength(cell maxLength) {
  // Both out-of-range cases get the full buffer, and the extra cell is for the terminator: 10
  // gives 11 cells, while -1 or 20000 gives 16384.
  if (maxLength < 0 || static_cast<size_t>(maxLength) > kLargestString) {
    return kLargestString + 1;
  }
  return static_cast<size_t>(maxLength) + 1;
}

ModuleSession::ModuleSession(size_t inputBytes)
    : plugin_(new host::Plugin(inputBytes + kOutputCells)), attached_(false) {}

ModuleSession::~ModuleSession() {
  if (attached_) {
    host_.detach();
  }
}

bool ModuleSession::open(const std::string& path, std::string* error) {
  if (!host_.load(path, error)) {
    return false;
  }
  int version = ZORVEN_INTERFACE_VERSION;
  zorven_module_info_s info;
  if (host_.query(&version, &info) != ZORVEN_OK) {
    *error = path + ": the module does not speak interface version " +
             std::to_string(ZORVEN_INTERFACE_VERSION) + " (it answered " +
             std::to_string(version) + ")";
    return false;
  }
  if (host_.attach() != ZORVEN_OK) {
    *error = path + ": the module refused to attach";
    return false;
  }
  // Set before the natives are checked, so that the destructor still detaches when open() fails on
  // a missing one.
  attached_ = true;
  for (const char* native :
       {"regex_compile", "regex_compile_ex", "regex_match", "regex_match_c", "regex_match_all",
        "regex_match_all_c", "regex_substr", "regex_replace", "regex_free", "regex_match_count",
        "regex_match_start", "regex_match_groups", "regex_substr_offset"}) {
    if (!host_.hasNative(native)) {
      *error = path + ": the module does not register the native " + native;
      return false;
    }
  }
  return true;
}

cell ModuleSession::call(const char* native, const std::vector<cell>& args) {
  return host_.call(*plugin_, native, args);
}

// The handle goes into a fresh cell, so the caller's own copy keeps its old value after the call.
void ModuleSession::free(cell handle) { call("regex_free", {ref(handle)}); }

std::vector<std::string> ModuleSession::log() const {
  std::vector<std::string> lines;
  for (const host::LogLine& line : host_.log()) {
    lines.push_back(line.text);
  }
  return lines;
}
