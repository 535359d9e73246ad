// The instrumented module file: its allocations go through its own operators even in
// this process, which has a C++ runtime of its own loaded, and a failed allocation is
// met with a documented result instead of a crash.
#include <pcre.h>
#include <stdint.h>

#include <functional>
#include <string>

#include "instrumented_module.h"
#include "module_fixture.h"
#include "time_bound.h"

namespace {

// 49 empty groups: a match at every byte, 50 pairs each.
std::string fortyNineGroups() {
  std::string s;
  for (int i = 0; i < 49; i++) s += "()";
  return s;
}

class Allocation : public InstrumentedModuleTest {
 protected:
  void SetUp() override {
    InstrumentedModuleTest::SetUp();
    ASSERT_EQ(host.attach(), ZORVEN_OK);
  }
  void TearDown() override {
    timeBound.restore();
    host.detach();
  }
  // The long global match of 49 groups takes the engine alone about 40 ms: past the
  // time bound, which the tests of its result lists raise out of reach.
  void raiseTimeBound() {
    ASSERT_TRUE(timeBound.take());
    timeBound.raise();
  }
  cell compile(const std::string& pattern, cell message) {
    return host.call(plugin, "regex_compile",
                     {plugin.string(pattern), plugin.ref(-9), message, 63, plugin.string("")});
  }
  // The largest result lists there are: 49 empty groups matched globally through handle
  // 1 on the longest subject, 50 pairs at every byte and at the end.
  static constexpr cell kLongMatchPairs = (REGEX_MAX_STRING_LENGTH + 1) * 50;
  cell compileFortyNineGroups() { return compile(fortyNineGroups(), plugin.array(64)); }
  cell matchLongSubject(cell result) {
    return host.call(plugin, "regex_match_all_c",
                     {plugin.string(std::string(REGEX_MAX_STRING_LENGTH, 'a')), 1, result});
  }

  TimeBoundSeam timeBound;
};

TEST_F(Allocation, TheModulesNewAndDeleteAreItsOwn) {
  const unsigned long before = hooks->news;
  ASSERT_EQ(compile("(?<name>a)", plugin.array(64)), 1);
  EXPECT_EQ(hooks->news - before, 8u)
      << "the free-slot list, the pattern object, the handle table, the cache's record of the "
         "compiled pattern and its index, the name table, its block and the group name";
  host.detach();
  EXPECT_EQ(hooks->news, hooks->deletes) << "everything allocated was released at detach";
  EXPECT_EQ(hooks->liveBytes, 0u);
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

// A global match whose result list cannot grow any further, deep into a long subject,
// gives the out-of-memory result and keeps nothing of what it had recorded.
TEST_F(Allocation, AResultListThatCannotGrowIsOutOfMemory) {
  raiseTimeBound();
  const cell result = plugin.ref(-9);
  ASSERT_EQ(compileFortyNineGroups(), 1);
  // The first long match also makes the pattern's guarded compile, which the cache
  // keeps: the counted matches run on fresh slots of the same pattern.
  ASSERT_EQ(matchLongSubject(result), kLongMatchPairs);
  ASSERT_EQ(host.call(plugin, "regex_free", {plugin.ref(1)}), 1);
  ASSERT_EQ(compileFortyNineGroups(), 1);
  const unsigned long before = hooks->news;
  ASSERT_EQ(matchLongSubject(result), kLongMatchPairs);
  const unsigned long growths = hooks->news - before;  // the subject copy and every growth
  ASSERT_GT(growths, 10u);
  ASSERT_EQ(host.call(plugin, "regex_free", {plugin.ref(1)}), 1);
  ASSERT_EQ(compileFortyNineGroups(), 1);
  // The same allocations again on the freed slot's fresh lists: the last growth fails,
  // at the last of the 16,384 matches.
  hooks->failAt = hooks->news + growths;
  EXPECT_EQ(matchLongSubject(result), -2);
  EXPECT_EQ(plugin.at(result), PCRE_ERROR_NOMEMORY);
  EXPECT_EQ(host.call(plugin, "regex_substr", {1, 0, plugin.array(8), 7}), 0)
      << "nothing of the failed match is left to read";
  // The handle works on: the same match again, now with memory.
  EXPECT_EQ(matchLongSubject(result), kLongMatchPairs);
}

// A freed slot keeps result lists of a small size only; a handle in use keeps its
// lists between matches, so matching it again allocates nothing.
TEST_F(Allocation, AFreedSlotReleasesLargeResultLists) {
  raiseTimeBound();
  const cell result = plugin.ref(-9);
  ASSERT_EQ(compileFortyNineGroups(), 1);
  const unsigned long liveAfterCompile = hooks->liveBytes;
  ASSERT_EQ(matchLongSubject(result), kLongMatchPairs);
  EXPECT_GT(hooks->liveBytes, liveAfterCompile + (6u << 20)) << "50 pairs at every byte";
  const unsigned long news = hooks->news;
  ASSERT_EQ(matchLongSubject(result), kLongMatchPairs);
  EXPECT_EQ(hooks->news, news) << "a live handle reuses its lists";

  ASSERT_EQ(host.call(plugin, "regex_free", {plugin.ref(1)}), 1);
  // What stays besides what the compile made (the slot's object, the handle table, the
  // free-slot list, the cache's record of the pattern): lists of at most 64 items.
  EXPECT_LT(hooks->liveBytes, liveAfterCompile + 4096);
}

// What a chat hook calls on every message, once warm (a handle matched before, a
// one-shot pattern the cache holds, a replace of a text of the same size): a call
// allocates nothing and releases nothing.
TEST_F(Allocation, WarmCallsAllocateNothing) {
  const cell message = plugin.array(64), result = plugin.ref(-9), variable = plugin.ref(0);
  const std::string command = "^[!/](\\w+)\\s*(.*)$";
  const cell chat = plugin.string("!kick bob spam!!");
  const cell commandPattern = plugin.string(command), letters = plugin.string("i");
  const cell commandHandle = compile(command, message);
  std::string mentions, pairs;
  while (mentions.size() < 200) mentions += "gg @alice nice @bob_2 ";
  while (pairs.size() < 1000) pairs += "word a1 ";
  const cell line = plugin.string(mentions), mentionPattern = plugin.string("@(\\w+)");
  const cell mentionHandle = compile("@(\\w+)", message);
  const cell pairHandle = compile("([a-z])(\\d)", message);
  const cell substring = plugin.array(64);
  ASSERT_GT(commandHandle, 0);
  ASSERT_GT(mentionHandle, 0);
  ASSERT_GT(pairHandle, 0);

  struct Row {
    const char* name;
    std::function<cell()> call;  // the native's result, above 0 when it did its work
  };
  const Row rows[] = {
      {"regex_match_c",
       [&] {
         return session.call("regex_match_c", {chat, commandHandle, result});
       }},
      {"regex_match_all_c",
       [&] {
         return session.call("regex_match_all_c", {line, mentionHandle, result});
       }},
      {"regex_substr",
       [&] {
         return session.call("regex_substr", {mentionHandle, 1, substring, 63});
       }},
      {"regex_match and regex_free",
       [&] {
         plugin.at(variable) =
             session.call("regex_match", {chat, commandPattern, result, message, 63, letters});
         return plugin.at(variable) > 0 ? session.call("regex_free", {variable}) : 0;
       }},
      {"regex_match_all and regex_free",
       [&] {
         plugin.at(variable) =
             session.call("regex_match_all", {line, mentionPattern, 0, message, 63, result});
         return plugin.at(variable) > 0 ? session.call("regex_free", {variable}) : 0;
       }},
      {"regex_replace", [&] { return session.replace(pairHandle, pairs, 1023, "$2").rc; }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    for (int i = 0; i < 64; i++) ASSERT_GT(row.call(), 0);  // warm
    const unsigned long news = hooks->news, deletes = hooks->deletes;
    for (int i = 0; i < 64; i++) ASSERT_GT(row.call(), 0);
    EXPECT_EQ(hooks->news - news, 0u);
    EXPECT_EQ(hooks->deletes - deletes, 0u);
  }
}

}  // namespace
