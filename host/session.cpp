/*
 * Takes a module through load, query and attach, then runs its regex natives on arguments built in
 * the plugin's cell memory and copies the outcome back into C++ values. The compile and replace
 * helpers allocate new blocks on each call and free none, so plugin memory fills up until reset().
 * The attached_ flag ties open() to close(), which the destructor also runs.
 */
#include "session.h"

namespace host {

size_t cellsForMaxLength(cell maxLength) {
  const size_t largest = Host::kStringBufferSize - 1;
  // With maxLength 10 the result is 11, the extra cell holding the terminator; -1 gives
  // kStringBufferSize.
  if (maxLength < 0 || static_cast<size_t>(maxLength) > largest) return largest + 1;
  return static_cast<size_t>(maxLength) + 1;
}

Session::Session(size_t pluginCells) : plugin_(pluginCells), attached_(false) {}

Session::~Session() { close(); }

bool Session::open(const std::string& path, std::string* error) {
  // The previous module is detached before the load, so a failed open() leaves nothing attached.
  close();
  if (!host_.load(path, error)) return false;
  int version = ZORVEN_INTERFACE_VERSION;
  zorven_module_info_s info;
  if (host_.query(&version, &info) != ZORVEN_OK) {
    *error = path + ": the module does not speak interface version " +
             std::to_string(ZORVEN_INTERFACE_VERSION) + " (it answered " + std::to_string(version) +
             ")";
    return false;
  }
  if (host_.attach() != ZORVEN_OK) {
    *error = path + ": the module refused to attach";
    return false;
  }
  // Set only after the whole handshake, so close() never detaches a module that refused.
  attached_ = true;
  return true;
}

void Session::close() {
  if (attached_) host_.detach();
  attached_ = false;
}

cell Session::textArray(const std::string& text, size_t cells) {
  // "abc" with cells 2 gets 4 cells.
  if (cells < text.size() + 1) cells = text.size() + 1;
  const cell address = plugin_.array(cells);
  cell* data = plugin_.resolve(address, text.size() + 1, "text");
  // Going through unsigned char keeps byte 0xE9 as 233 where a signed char would give -23.
  for (size_t i = 0; i < text.size(); i++) data[i] = static_cast<unsigned char>(text[i]);
  return address;
}

cell Session::compile(const std::string& pattern, const std::string& flags, std::string* message) {
  const cell array = plugin_.array(256);
  // 255 leaves the last of the 256 cells for the terminator.
  const cell rc = call("regex_compile", {string(pattern), ref(), array, 255, string(flags)});
  if (message) *message = readString(array);
  return rc;
}

cell Session::compileEx(const std::string& pattern, int options, std::string* message) {
  const cell array = plugin_.array(256);
  const cell rc = call("regex_compile_ex", {string(pattern), options, array, 255, ref()});
  if (message) *message = readString(array);
  return rc;
}

Session::Replaced Session::replace(cell handle, const std::string& text, cell maxLen,
                                   const std::string& tmpl, cell flags, size_t cells) {
  // For a negative maxLen the 1 is only a floor, which textArray raises to fit the text.
  if (cells == 0) cells = maxLen < 0 ? 1 : cellsForMaxLength(maxLen);
  const cell array = textArray(text, cells);
  const cell result = ref(-77);
  const cell rc = replaceAt(handle, array, maxLen, string(tmpl), flags, result);
  return Replaced{rc, readString(array), at(result)};
}

std::vector<std::string> Session::logText() const {
  std::vector<std::string> lines;
  for (const LogLine& line : host_.log()) lines.push_back(line.text);
  return lines;
}

std::vector<std::string> Session::takeLogText() {
  std::vector<std::string> lines = logText();
  // The texts are copied first because this empties the host's log.
  host_.takeLog();
  return lines;
}

}  // namespace host
