// Fixture for tests that drive the built module file as the host does: load, query,
// attach, call natives with plugin memory, detach.
#ifndef REGEX_TESTS_MODULE_FIXTURE_H
#define REGEX_TESTS_MODULE_FIXTURE_H

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host.h"

class ModuleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    ASSERT_TRUE(host.load(REGEX_MODULE_PATH, &error)) << error;
    ASSERT_EQ(host.attach(), ZORVEN_OK);
  }
  void TearDown() override { host.detach(); }

  cell str(const std::string& text) { return plugin.string(text); }
  cell ref(cell value = 0) { return plugin.ref(value); }
  cell arr(size_t cells, cell fill = 0) { return plugin.array(cells, fill); }
  cell call(const std::string& name, std::initializer_list<cell> args) {
    return host.call(plugin, name, args);
  }
  std::vector<std::string> logText() {
    std::vector<std::string> lines;
    for (const host::LogLine& line : host.takeLog()) lines.push_back(line.text);
    return lines;
  }

  // regex_compile_ex with a message array of `maxLen` + 1 cells.
  cell compileEx(const std::string& pattern, int options = 0) {
    return call("regex_compile_ex", {str(pattern), options, arr(256), 255, ref()});
  }
  cell compile(const std::string& pattern, const std::string& flags = "") {
    return call("regex_compile", {str(pattern), ref(), arr(256), 255, str(flags)});
  }
  // regex_substr of pair `index` into a fresh array; returns the native's result.
  cell substr(cell handle, cell index, std::string* out, cell maxLen = 255) {
    const size_t cells = maxLen < 0 || maxLen > 16383 ? 16384 : static_cast<size_t>(maxLen) + 1;
    const cell buffer = arr(cells, 'z');
    const cell rc = call("regex_substr", {handle, index, buffer, maxLen});
    if (out) *out = plugin.readString(buffer);
    return rc;
  }
  // Every recorded pair of the handle's last match, read back with regex_substr.
  std::vector<std::string> substrings(cell handle) {
    std::vector<std::string> all;
    std::string s;
    for (cell i = 0; substr(handle, i, &s, 16383) == 1; i++) all.push_back(s);
    return all;
  }

  // regex_replace on `text` in an array of maxLen + 1 cells (or `cells` when given), with
  // -77 in the result cell beforehand.
  struct Replaced {
    cell rc;
    std::string text;
    cell resultCell;
  };
  Replaced replace(cell handle, const std::string& text, cell maxLen, const std::string& tmpl,
                   cell flags = 0, size_t cells = 0) {
    if (cells == 0) cells = maxLen < 0 ? 1 : static_cast<size_t>(maxLen) + 1;
    if (cells < text.size() + 1) cells = text.size() + 1;
    const cell array = arr(cells);
    cell* data = plugin.resolve(array, text.size() + 1, "test");
    for (size_t i = 0; i < text.size(); i++) data[i] = static_cast<unsigned char>(text[i]);
    data[text.size()] = 0;
    const cell result = ref(-77);
    const cell rc = call("regex_replace", {handle, array, maxLen, str(tmpl), flags, result});
    return Replaced{rc, plugin.readString(array), plugin.at(result)};
  }

  host::Host host;
  host::Plugin plugin;
};

#endif
