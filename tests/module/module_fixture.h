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

// Which module file a test loads, and how its time bound is set.
enum class TimeBoundSetting {
  Shipped,  // the shipped file, as a server runs it
  // The instrumented file, with its time bound's control in `control` as shipped, for
  // tests of the bound; whatever a test changes there is put back after it.
  Instrumented,
  // The instrumented file with its bound raised out of reach, so that long matches give
  // their answers under valgrind and the sanitizers too, which make them many times
  // slower.
  Raised,
};

class ModuleTest : public ::testing::Test {
 protected:
  ModuleTest() = default;
  explicit ModuleTest(TimeBoundSetting setting) : setting_(setting) {}

  void SetUp() override {
    std::string error;
#ifdef REGEX_INSTRUMENTED_MODULE_PATH
    if (setting_ != TimeBoundSetting::Shipped) {
      ASSERT_TRUE(session.open(REGEX_INSTRUMENTED_MODULE_PATH, &error)) << error;
      ASSERT_TRUE(seam_.take());
      if (setting_ == TimeBoundSetting::Raised) seam_.raise();
      return;
    }
#endif
    ASSERT_TRUE(session.open(REGEX_MODULE_PATH, &error)) << error;
  }
  void TearDown() override {
#ifdef REGEX_INSTRUMENTED_MODULE_PATH
    seam_.restore();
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
 private:
  TimeBoundSeam seam_;

 protected:
  // The instrumented file's time bound control, and the control as the file had it
  // (for a test that wants the production bound back); null when the shipped file is
  // loaded.
  TimeBoundControl*& control = seam_.control;
  const TimeBoundControl& production = seam_.saved;
#endif

 private:
  TimeBoundSetting setting_ = TimeBoundSetting::Shipped;
};

#endif
