// The handle table and the natives that create and release patterns, driven through the
// module file as a plugin calls them.
#include <pcre.h>

#include "module_fixture.h"

namespace {

// googletest builds a new fixture object for each test, and the expected handle numbers count from
// 1, so these tests depend on starting with an empty handle table.
class CompileFree : public ModuleTest {};

// The three compiles go through both natives, with and without options, to show that they draw
// numbers from one shared table.
TEST_F(CompileFree, HandlesStartAtOneAndCountUp) {
  EXPECT_EQ(compile("a"), 1);
  EXPECT_EQ(compileEx("b"), 2);
  EXPECT_EQ(compile("c", "i"), 3);
}

TEST_F(CompileFree, RejectedPatternReportsTheEnginesMessageAndOffsetAndFreesTheSlot) {
  // The expected message and offset come from calling the engine directly, so the test follows the
  // linked library's own wording.
  const char* engineError = nullptr;
  int engineOffset = -1;
  ASSERT_EQ(pcre_compile("ab(c", 0, &engineError, &engineOffset, nullptr), nullptr);

  // Handle 1 stays live, so the rejected pattern would have been 2; getting 2 from the last
  // compile proves that the failure kept no slot.
  ASSERT_EQ(compile("first"), 1);
  const cell offset = ref(-99);
  const cell message = arr(64, 'z');
  EXPECT_EQ(call("regex_compile", {str("ab(c"), offset, message, 63, str("")}), -1);
  EXPECT_EQ(plugin.at(offset), engineOffset);
  EXPECT_EQ(plugin.readString(message), engineError);
  // The next compile takes the slot the rejected one would have had.
  EXPECT_EQ(compile("second"), 2);
  EXPECT_TRUE(host.log().empty()) << "a rejected pattern is never logged";
}

TEST_F(CompileFree, CompileExWritesTheOffsetToItsFifthParameter) {
  const cell unused = ref(-5);
  const cell offset = ref(-5);
  const cell message = arr(64, 'z');
  EXPECT_EQ(call("regex_compile_ex", {str("a)"), unused, message, 63, offset}), -1);
  EXPECT_EQ(plugin.at(offset), 1);
  EXPECT_EQ(plugin.readString(message), "unmatched parentheses");
  // The options really reach the engine: an unknown option bit is rejected.
  EXPECT_EQ(
      call("regex_compile_ex", {str("a"), static_cast<cell>(0x80000000u), message, 63, offset}),
      -1);
}

// The engine's offset for an error inside [[:<:]] lies outside the pattern; the plugin
// gets the end of that item.
TEST_F(CompileFree, AnErrorInsideAWordEdgeItemReportsAnOffsetInThePattern) {
  // The item occupies indexes 250 to 256, after the 250 opening parentheses, so the offset just
  // past it is 250 + 7 = 257.
  const std::string pattern = std::string(250, '(') + "[[:<:]]" + std::string(250, ')');
  const cell offset = ref(-5);
  const cell message = arr(64, 'z');
  EXPECT_EQ(call("regex_compile_ex", {str(pattern), 0, message, 63, offset}), -1);
  EXPECT_EQ(plugin.at(offset), 257);
  EXPECT_EQ(plugin.readString(message), "parentheses are too deeply nested");
}

TEST_F(CompileFree, MessageIsCutToTheDeclaredMaximum) {
  // The maximum counts characters without the terminator: with 5, "missing )" becomes "missi",
  // although the array has room for more.
  const cell message = arr(8, 'z');
  EXPECT_EQ(call("regex_compile", {str("("), ref(), message, 5, str("")}), -1);
  EXPECT_EQ(plugin.readString(message), "missi");
}

TEST_F(CompileFree, SuccessWritesNeitherOutParameter) {
  // Distinctive starting values make any write visible. All eight q's must survive, so a
  // successful compile may not even store an empty message.
  const cell offset = ref(1234);
  const cell message = arr(8, 'q');
  EXPECT_EQ(call("regex_compile", {str("a"), offset, message, 7, str("imsx")}), 1);
  EXPECT_EQ(plugin.at(offset), 1234);
  EXPECT_EQ(plugin.readString(message), "qqqqqqqq");
  const cell offsetEx = ref(77);
  EXPECT_EQ(call("regex_compile_ex", {str("b"), PCRE_UTF8, message, 7, offsetEx}), 2);
  EXPECT_EQ(plugin.at(offsetEx), 77);
  EXPECT_EQ(plugin.readString(message), "qqqqqqqq");
}

TEST_F(CompileFree, FreeZeroesTheVariableAndTheNumberComesBack) {
  ASSERT_EQ(compile("a"), 1);
  ASSERT_EQ(compile("b"), 2);
  // regex_free takes the address of the plugin's variable, not the handle itself, which is how it
  // can write 0 back.
  const cell variable = ref(1);
  EXPECT_EQ(call("regex_free", {variable}), 1);
  EXPECT_EQ(plugin.at(variable), 0);
  EXPECT_EQ(compile("c"), 1);
  EXPECT_TRUE(host.log().empty());
}

TEST_F(CompileFree, FreeingTwiceLogsTheHandleThePluginPassed) {
  ASSERT_EQ(compile("a"), 1);
  const cell variable = ref(1);
  EXPECT_EQ(call("regex_free", {variable}), 1);
  // The first call left 0 in the variable, so the second reads 0 and the log names 0 instead of
  // the original 1.
  EXPECT_EQ(call("regex_free", {variable}), 0);
  ASSERT_EQ(host.log().size(), 1u);
  EXPECT_EQ(host.log()[0].text, "[REGEX] Invalid regex handle 0");
  EXPECT_EQ(host.log()[0].error, AMX_ERR_NATIVE);
  EXPECT_EQ(host.log()[0].amx, plugin.amx());
}

TEST_F(CompileFree, InvalidHandlesAreLoggedWithTheirOwnNumber) {
  for (int i = 0; i < 3; i++) ASSERT_EQ(compile("a"), i + 1);
  // Only 1 to 3 are live. The variable is zeroed even though the call fails and returns 0.
  const cell variable = ref(7);
  EXPECT_EQ(call("regex_free", {variable}), 0);
  EXPECT_EQ(plugin.at(variable), 0);
  // With handle 3 live, -3 would reach a real pattern if its sign were dropped.
  const cell negative = ref(-3);
  EXPECT_EQ(call("regex_free", {negative}), 0);
  // The lowest 32-bit value has no positive counterpart, so a lookup that negated it would
  // overflow.
  const cell smallest = ref(static_cast<cell>(0x80000000u));
  EXPECT_EQ(call("regex_free", {smallest}), 0);
  EXPECT_EQ(logText(), (std::vector<std::string>{"[REGEX] Invalid regex handle 7",
                                                 "[REGEX] Invalid regex handle -3",
                                                 "[REGEX] Invalid regex handle -2147483648"}));
}

TEST_F(CompileFree, StaleCopyOfAFreedHandleFailsUntilTheSlotIsReused) {
  ASSERT_EQ(compile("old"), 1);
  const cell variable = ref(1);
  // A plain value, not a reference: regex_free zeroes the variable but this copy keeps the number
  // 1.
  const cell copy = 1;
  ASSERT_EQ(call("regex_free", {variable}), 1);
  const cell result = ref(-1);
  EXPECT_EQ(call("regex_match_c", {str("old"), copy, result}), 0);
  // An invalid handle returns 0, as a failed match would, but leaves the result cell alone; only
  // that cell and the log show the error.
  EXPECT_EQ(plugin.at(result), -1);
  EXPECT_EQ(logText(), std::vector<std::string>{"[REGEX] Invalid regex handle 1"});
  // Once reused, the old number names the new pattern; nothing tells them apart.
  ASSERT_EQ(compile("new"), 1);
  EXPECT_EQ(call("regex_match_c", {str("new"), copy, result}), 1);
}

TEST_F(CompileFree, DetachInvalidatesEveryHandleAndReattachStartsAgainAtOne) {
  ASSERT_EQ(compile("a"), 1);
  ASSERT_EQ(compile("b"), 2);
  host.detach();
  const cell result = ref();
  // Both old numbers are tried before attaching again, because the next compile would make 1 valid
  // once more.
  EXPECT_EQ(call("regex_match_c", {str("a"), 1, result}), 0);
  EXPECT_EQ(call("regex_match_c", {str("b"), 2, result}), 0);
  EXPECT_EQ(logText().size(), 2u);
  ASSERT_EQ(host.attach(), ZORVEN_OK);
  EXPECT_EQ(compile("c"), 1);
}

TEST_F(CompileFree, LowestFreeSlotWins) {
  for (int i = 0; i < 5; i++) ASSERT_EQ(compile("a"), i + 1);
  // Releasing 4 before 2 separates lowest-first from oldest-freed-first, which would hand out 4
  // next. Here 2 and 4 fill the gaps, then 6 extends the table past the live 5.
  for (cell h : {4, 2}) {
    const cell variable = ref(h);
    ASSERT_EQ(call("regex_free", {variable}), 1);
  }
  EXPECT_EQ(compile("x"), 2);
  EXPECT_EQ(compile("y"), 4);
  EXPECT_EQ(compile("z"), 6);
}

}  // namespace
