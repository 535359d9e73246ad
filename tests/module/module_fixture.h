// Fixture for tests that drive the built module file as the host does: load, query,
// attach, call natives with plugin memory, detach.
#ifndef REGEX_TESTS_MODULE_FIXTURE_H
#define REGEX_TESTS_MODULE_FIXTURE_H

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "plugin_contract.h"
#include "session.h"
#ifdef REGEX_INSTRUMENTED_MODULE_PATH
#include "instrumented_module.h"
#endif

class ModuleTest : public ::testing::Test {
 protected:
  ModuleTest() = default;
  // With `boundRaised`, the tests load the instrumented module file instead of the
  // shipped one and raise its time bound out of reach, so that long matches give their
  // answers under valgrind and the sanitizers too, which make them many times slower.
  explicit ModuleTest(bool boundRaised) : boundRaised_(boundRaised) {}

  void SetUp() override {
    std::string error;
#ifdef REGEX_INSTRUMENTED_MODULE_PATH
    if (boundRaised_) {
      ASSERT_TRUE(session.open(REGEX_INSTRUMENTED_MODULE_PATH, &error)) << error;
      timeBound = instrumentedTimeBound();
      ASSERT_NE(timeBound, nullptr);
      productionBound = timeBound->boundNanoseconds;
      timeBound->boundNanoseconds = UINT64_MAX / 2;
      return;
    }
#endif
    ASSERT_TRUE(session.open(REGEX_MODULE_PATH, &error)) << error;
  }
  void TearDown() override {
#ifdef REGEX_INSTRUMENTED_MODULE_PATH
    if (timeBound) timeBound->boundNanoseconds = productionBound;
#endif
    session.close();
  }

  cell str(const std::string& text) { return session.string(text); }
  cell ref(cell value = 0) { return session.ref(value); }
  cell arr(size_t cells, cell fill = 0) { return session.array(cells, fill); }
  cell call(const std::string& name, std::initializer_list<cell> args) {
    return session.call(name, args);
  }
  std::vector<std::string> logText() { return session.takeLogText(); }

  cell compileEx(const std::string& pattern, int options = 0) {
    return session.compileEx(pattern, options);
  }
  cell compile(const std::string& pattern, const std::string& flags = "") {
    return session.compile(pattern, flags);
  }
  // regex_substr of pair `index` into a fresh array; returns the native's result.
  cell substr(cell handle, cell index, std::string* out, cell maxLen = 255) {
    const cell buffer = arr(host::cellsForMaxLength(maxLen), 'z');
    const cell rc = call("regex_substr", {handle, index, buffer, maxLen});
    if (out) *out = plugin.readString(buffer);
    return rc;
  }
  // Every recorded pair of the handle's last match, read back with regex_substr.
  std::vector<std::string> substrings(cell handle) {
    std::vector<std::string> all;
    std::string s;
    for (cell i = 0; substr(handle, i, &s, REGEX_MAX_STRING_LENGTH) == 1; i++) all.push_back(s);
    return all;
  }

  using Replaced = host::Session::Replaced;
  // regex_replace on `text` (see host::Session::replace).
  Replaced replace(cell handle, const std::string& text, cell maxLen, const std::string& tmpl,
                   cell flags = 0, size_t cells = 0) {
    return session.replace(handle, text, maxLen, tmpl, flags, cells);
  }

  host::Session session;
  host::Host& host = session.host();
  host::Plugin& plugin = session.plugin();
#ifdef REGEX_INSTRUMENTED_MODULE_PATH
  // The raised bound's control, and the bound as the file had it (for a test that
  // wants it back); null when the shipped file is loaded.
  TimeBoundControl* timeBound = nullptr;
  uint64_t productionBound = 0;
#endif

 private:
  bool boundRaised_ = false;
};

#endif
