// The instrumented module file: its allocations go through its own operators even in
// this process, which has a C++ runtime of its own loaded, and a failed allocation is
// met with a documented result instead of a crash.
#include <pcre.h>

#include "instrumented_module.h"
#include "module_fixture.h"

namespace {

class Allocation : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    hooks = loadInstrumentedModule(host, &error);
    ASSERT_NE(hooks, nullptr) << error;
    ASSERT_EQ(host.attach(), ZORVEN_OK);
  }
  void TearDown() override { host.detach(); }
  cell compile(const std::string& pattern, cell message) {
    return host.call(plugin, "regex_compile",
                     {plugin.string(pattern), plugin.ref(-9), message, 63, plugin.string("")});
  }

  host::Host host;
  host::Plugin plugin;
  ZorvenAllocationHooks* hooks = nullptr;
};

TEST_F(Allocation, TheModulesNewAndDeleteAreItsOwn) {
  const unsigned long before = hooks->news;
  ASSERT_EQ(compile("(?<name>a)", plugin.array(64)), 1);
  EXPECT_EQ(hooks->news - before, 2u) << "the pattern object and its group name";
  host.detach();
  EXPECT_EQ(hooks->news, hooks->deletes) << "everything allocated was released at detach";
  ASSERT_EQ(host.attach(), ZORVEN_OK);
}

TEST_F(Allocation, NoObjectForANewSlotRejectsThePatternAsOutOfMemory) {
  hooks->failAt = hooks->news + 1;
  const cell message = plugin.array(64);
  const cell offset = plugin.ref(-9);
  EXPECT_EQ(host.call(plugin, "regex_compile",
                      {plugin.string("a"), offset, message, 63, plugin.string("")}),
            -1);
  EXPECT_EQ(plugin.at(offset), 0);
  EXPECT_EQ(plugin.readString(message), "out of memory");
  // Allocation works again: the next compile creates slot 0.
  EXPECT_EQ(compile("a", message), 1);
}

TEST_F(Allocation, NoSubjectCopyIsAnEngineError) {
  ASSERT_EQ(compile("a", plugin.array(64)), 1);
  hooks->failAt = hooks->news + 1;
  const cell result = plugin.ref(-9);
  EXPECT_EQ(host.call(plugin, "regex_match_c", {plugin.string("a"), 1, result}), -2);
  EXPECT_EQ(plugin.at(result), PCRE_ERROR_NOMEMORY);
  EXPECT_EQ(host.call(plugin, "regex_match_c", {plugin.string("a"), 1, result}), 1);
}

}  // namespace
