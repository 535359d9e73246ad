// regex_replace_fn and regex_reply through the built module file: the plugin's public,
// run by the host stand-in's abstract machine, gives each match's replacement. Every
// rule a callback can meet: replies and no replies, the busy handle, natives on other
// handles and a growing handle table inside the callback, nesting and its depth, a
// missing public, a callback that fails, long replies, the cuts, and the time bound.
#include <pcre.h>

#include <functional>
#include <string>
#include <vector>

#include "instrumented_module.h"
#include "module_fixture.h"

namespace {

const cell kMax = REGEX_MAX_STRING_LENGTH;

class ReplaceFn : public ModuleTest {
 protected:
  ReplaceFn() = default;
  explicit ReplaceFn(TimeBoundSetting setting) : ModuleTest(setting) {}
  struct Result {
    cell rc;
    std::string text;
    cell errcode;
  };
  // regex_replace_fn on `text` in an array of maxLen + 1 cells (at least the text's),
  // with -77 in errcode beforehand.
  Result replaceFn(cell handle, const std::string& text, cell maxLen, const std::string& callback,
                   cell flags = REGEX_FORMAT_DEFAULT) {
    const cell array = session.textArray(text, host::cellsForMaxLength(maxLen));
    const cell errcode = ref(-77);
    const cell rc =
        call("regex_replace_fn", {handle, array, maxLen, str(callback), flags, errcode});
    return Result{rc, plugin.readString(array), plugin.at(errcode)};
  }
  // A public that calls `body` with the handle and the match it receives, and counts its
  // runs.
  void onMatch(const std::string& name, std::function<void(cell handle, cell match)> body) {
    session.addPublic(name, [this, body](const std::vector<cell>& args, int*) {
      EXPECT_EQ(args.size(), 2u);
      runs++;
      body(args[0], args[1]);
      return 0;
    });
  }
  cell reply(cell handle, const std::string& text) {
    return call("regex_reply", {handle, str(text)});
  }
  // Group `number` of match `match`, as a callback reads it with regex_substr_match, into
  // one array that every callback shares.
  std::string group(cell handle, cell match, cell number) {
    if (!buffer) buffer = arr(kMax + 1);
    const cell start = call("regex_match_start", {handle, match});
    if (start < 0 || number >= call("regex_match_groups", {handle, match})) return "";
    EXPECT_EQ(call("regex_substr", {handle, start + number, buffer, kMax}), 1);
    return plugin.readString(buffer);
  }
  // Frees the plugin's memory; handles and publics stay.
  void resetMemory() {
    session.reset();
    buffer = 0;
  }

  int runs = 0;
  cell buffer = 0;
};

// What the include and the guide show: a mention "@12" becomes the player's name, and
// only the words on the plugin's own list are censored.
TEST_F(ReplaceFn, MentionsAndACensorList) {
  const std::vector<std::string> names = {"", "Anna", "Bob"};
  onMatch("OnMention", [&](cell handle, cell match) {
    const int id = std::stoi(group(handle, match, 1));
    if (id > 0 && id < static_cast<int>(names.size())) reply(handle, names[id]);
  });
  const cell mention = compile("@(\\d+)");
  Result r = replaceFn(mention, "hi @1 and @2, not @7", kMax, "OnMention");
  EXPECT_EQ(r.rc, 2) << "@7 has no name: no reply, no replacement";
  EXPECT_EQ(r.text, "hi Anna and Bob, not @7");
  EXPECT_EQ(r.errcode, -77);
  EXPECT_EQ(runs, 3);
  // After the call the handle holds the matches it found, as after regex_replace.
  EXPECT_EQ(call("regex_match_count", {mention}), 3);

  const std::vector<std::string> banned = {"darn", "heck"};
  onMatch("OnWord", [&](cell handle, cell match) {
    const std::string word = group(handle, match, 0);
    for (const std::string& b : banned) {
      if (b == word) reply(handle, std::string(word.size(), '*'));
    }
  });
  const cell words = compile("\\w+");
  r = replaceFn(words, "darn it, heck no darnit", kMax, "OnWord", REGEX_FORMAT_CUT_AT_END);
  EXPECT_EQ(r.rc, 2);
  EXPECT_EQ(r.text, "**** it, **** no darnit");
  EXPECT_TRUE(logText().empty());
}

// A callback that replies what a template gives must give regex_replace's text and
// count, for every path the replace takes: texts that fit, texts that overflow and are
// spliced, cut at the end, overlapping matches, NOCOPY, FIRSTONLY, UTF-8 cuts.
TEST_F(ReplaceFn, RepliesGiveWhatTheSameTemplateGives) {
  // A reply the callback makes of the match, and the template that gives the same.
  using Make = std::string (*)(const std::string& whole, const std::string& group1);
  struct Same {
    Make make;
    const char* tmpl;
  };
  const Same bracket{[](const std::string& w, const std::string&) { return "[" + w + "]"; },
                     "[$&]"};
  const Same grow{[](const std::string&, const std::string&) { return std::string("XYZ"); }, "XYZ"};
  const Same accent{[](const std::string&, const std::string&) { return std::string("\xc3\xa9"); },
                    "\xc3\xa9"};
  const Same none{[](const std::string&, const std::string&) { return std::string(); }, ""};
  const Same first{[](const std::string&, const std::string& g) { return "<" + g + ">"; }, "<$1>"};
  struct Row {
    const char* pattern;
    const char* text;
    cell maxLen, flags;
    Same same;
    int options;
  };
  const cell cut = REGEX_FORMAT_CUT_AT_END;
  const Row rows[] = {
      {"b", "abcb", kMax, 0, bracket, 0},
      {"b", "abcb", 8, 0, grow, 0},
      {"b", "abcb", 7, 0, grow, 0},
      {"b", "abcb", 5, 0, grow, 0},
      {"bad", "say bad bad word", 16, 0, grow, 0},
      {"bad", "say bad bad word", 16, cut, bracket, 0},
      {"b", "abcb", 5, REGEX_FORMAT_NOCOPY, bracket, 0},
      {"b", "abcb", kMax, REGEX_FORMAT_FIRSTONLY, bracket, 0},
      {"b", "abcb", kMax, REGEX_FORMAT_FIRSTONLY | REGEX_FORMAT_NOCOPY, bracket, 0},
      {"b|$", "abc", 5, 0, grow, 0},
      {"^", "abc", 4, 0, grow, 0},
      {"x*", "abc", 0, 0, grow, 0},
      {"x*", "ab", kMax, 0, none, 0},
      {"b", "abab", 5, cut, accent, PCRE_UTF8},
      {"b", "abab", 4, 0, accent, PCRE_UTF8},
      {"\xc3\xa9", "a\xc3\xa9\xc3\xa9", 4, 0, accent, PCRE_UTF8},
      {"(?<=\\Ka)b", "abab", 4, cut, bracket, 0},
      {"(?<=a\\K)", "aaa", 5, cut, bracket, 0},
      {"(\\w)(\\w)?", "ab c", kMax, 0, first, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.pattern) + " on " + row.text + ", maxLen " +
                 std::to_string(row.maxLen) + ", flags " + std::to_string(row.flags));
    resetMemory();
    const cell handle = compileEx(row.pattern, row.options);
    ASSERT_GE(handle, 1);
    onMatch("OnTemplate", [&](cell h, cell match) {
      reply(h, row.same.make(group(h, match, 0), group(h, match, 1)));
    });
    const Replaced expected = replace(handle, row.text, row.maxLen, row.same.tmpl, row.flags);
    const Result got = replaceFn(handle, row.text, row.maxLen, "OnTemplate", row.flags);
    EXPECT_EQ(got.rc, expected.rc);
    EXPECT_EQ(got.text, expected.text);
    if (expected.rc <= 0) {
      EXPECT_EQ(got.errcode, expected.resultCell);
    }
    call("regex_free", {ref(handle)});
    // A reply longer than maxLen is logged (below); every other reply fits.
    const std::vector<std::string> log = logText();
    if (row.maxLen > 2) {
      EXPECT_TRUE(log.empty()) << log.front();
    }
  }
}

TEST_F(ReplaceFn, UnrepliedMatchesKeepTheirTextAndASecondReplyReplacesTheFirst) {
  onMatch("OnEven", [&](cell handle, cell match) {
    if (match % 2 == 0) {
      EXPECT_EQ(reply(handle, "first"), 1);
      EXPECT_EQ(reply(handle, "<" + std::to_string(match) + ">"), 1);
    }
  });
  const cell handle = compile("\\d");
  const Result r = replaceFn(handle, "1 2 3 4 5", kMax, "OnEven");
  EXPECT_EQ(r.rc, 3);
  EXPECT_EQ(r.text, "<0> 2 <2> 4 <4>");
  EXPECT_EQ(runs, 5);

  // No reply at all: nothing replaced, as when nothing matched.
  runs = 0;
  onMatch("OnNothing", [](cell, cell) {});
  Result none = replaceFn(handle, "1 2", kMax, "OnNothing");
  EXPECT_EQ(none.rc, 0);
  EXPECT_EQ(none.text, "1 2");
  EXPECT_EQ(none.errcode, 0);
  EXPECT_EQ(runs, 2);
  none = replaceFn(handle, "no digits", kMax, "OnNothing");
  EXPECT_EQ(none.rc, 0);
  EXPECT_EQ(none.text, "no digits");
  EXPECT_EQ(none.errcode, 0);
  EXPECT_EQ(runs, 2) << "no match runs no callback";

  // FIRSTONLY: the callbacks run until the first reply.
  runs = 0;
  onMatch("OnThird", [&](cell h, cell match) {
    if (match >= 2) reply(h, "x");
  });
  const Result firstOnly = replaceFn(handle, "1 2 3 4 5", kMax, "OnThird", REGEX_FORMAT_FIRSTONLY);
  EXPECT_EQ(firstOnly.rc, 1);
  EXPECT_EQ(firstOnly.text, "1 2 x 4 5");
  EXPECT_EQ(runs, 3);
  EXPECT_TRUE(logText().empty());
}

// Inside its callback the handle can be read but not changed or freed; each refusal is
// logged and leaves the running replace as it was.
TEST_F(ReplaceFn, TheBusyHandleRefusesWhatWouldChangeOrFreeIt) {
  const cell handle = compile("(\\w)\\w*");
  onMatch("OnBusy", [&](cell h, cell match) {
    const cell result = ref(-77);
    EXPECT_EQ(call("regex_match_c", {str("x"), h, result}), REGEX_MATCH_ERROR);
    EXPECT_EQ(plugin.at(result), REGEX_ERROR_HANDLE_BUSY);
    plugin.at(result) = -77;
    EXPECT_EQ(call("regex_match_all_c", {str("x"), h, result}), REGEX_MATCH_ERROR);
    EXPECT_EQ(plugin.at(result), REGEX_ERROR_HANDLE_BUSY);
    plugin.at(result) = -77;
    const cell text = session.textArray("abc", 64);
    EXPECT_EQ(call("regex_replace", {h, text, 63, str("x"), 0, result}), REGEX_MATCH_ERROR);
    EXPECT_EQ(plugin.at(result), REGEX_ERROR_HANDLE_BUSY);
    EXPECT_EQ(plugin.readString(text), "abc");
    plugin.at(result) = -77;
    EXPECT_EQ(call("regex_replace_fn", {h, text, 63, str("OnBusy"), 0, result}), REGEX_MATCH_ERROR);
    EXPECT_EQ(plugin.at(result), REGEX_ERROR_HANDLE_BUSY);
    const cell variable = ref(h);
    EXPECT_EQ(call("regex_free", {variable}), 0);
    EXPECT_EQ(plugin.at(variable), h) << "the variable is left as it is";
    // Reading works, and sees this replace's matches.
    EXPECT_EQ(call("regex_match_count", {h}), 2);
    EXPECT_EQ(call("regex_capture_count", {h}), 1);
    reply(h, group(h, match, 1));
  });
  const Result r = replaceFn(handle, "hello world", kMax, "OnBusy");
  EXPECT_EQ(r.rc, 2);
  EXPECT_EQ(r.text, "h w");
  const std::vector<std::string> log = logText();
  ASSERT_EQ(log.size(), 10u);
  for (const char* native :
       {"regex_match_c", "regex_match_all_c", "regex_replace", "regex_replace_fn", "regex_free"}) {
    bool found = false;
    for (const std::string& line : log) {
      found |= line == "[REGEX] " + std::string(native) + ": regex handle " +
                           std::to_string(handle) +
                           " is busy: its regex_replace_fn is running the callback that made "
                           "this call";
    }
    EXPECT_TRUE(found) << native;
  }
  // Once the replace is over, the handle is free for everything again.
  EXPECT_EQ(call("regex_match_c", {str("abc"), handle, ref()}), 2);
  EXPECT_EQ(session.free(handle), 1);
  EXPECT_TRUE(logText().empty());
}

// The callback compiles enough patterns to grow the handle table many times over,
// matches with them, frees them, and runs one-call matches: the running replace goes on
// with its own pattern, and every handle answers as it should afterwards.
TEST_F(ReplaceFn, NativesOnOtherHandlesAndAGrowingTableInsideTheCallback) {
  const cell handle = compile("\\d+");
  std::vector<cell> made;
  onMatch("OnGrow", [&](cell h, cell match) {
    for (int i = 0; i < 200; i++) {
      const cell other = compile("n" + std::to_string(match) + "_" + std::to_string(i));
      ASSERT_GT(other, 0);
      made.push_back(other);
    }
    const cell last = made.back();
    EXPECT_EQ(call("regex_match_c", {str("xn" + std::to_string(match) + "_199"), last, ref()}), 1);
    const cell result = ref();
    const cell once = call("regex_match", {str("abc"), str("(b)"), result, arr(64), 63});
    EXPECT_GT(once, 0);
    EXPECT_EQ(session.free(once), 1);
    // Freed in the callback: their numbers are handed out again by the next compile.
    for (int i = 0; i < 100; i++) {
      EXPECT_EQ(session.free(made.back()), 1);
      made.pop_back();
    }
    reply(h, "#" + group(h, match, 0) + "#");
  });
  const Result r = replaceFn(handle, "1 22 333", kMax, "OnGrow");
  EXPECT_EQ(r.rc, 3);
  EXPECT_EQ(r.text, "#1# #22# #333#");
  EXPECT_EQ(made.size(), 300u);
  for (size_t i = 0; i < made.size(); i++) {
    const int match = static_cast<int>(i / 100);
    const int index = static_cast<int>(i % 100);
    const std::string subject = "n" + std::to_string(match) + "_" + std::to_string(index);
    ASSERT_EQ(call("regex_match_c", {str(subject), made[i], ref()}), 1) << subject;
  }
  EXPECT_EQ(call("regex_match_count", {handle}), 3);
  EXPECT_TRUE(logText().empty());
}

// A callback may run regex_replace_fn on another handle, and so on, to
// REGEX_REPLACE_FN_DEPTH replaces at once; the next is refused and logged, and the
// replaces running go on.
TEST_F(ReplaceFn, NestedReplacesToTheDocumentedDepth) {
  std::vector<cell> handles;
  for (int i = 0; i <= REGEX_REPLACE_FN_DEPTH; i++) handles.push_back(compile("[a-z]"));
  std::vector<Result> inner(handles.size());
  // The callback of level n replies with the letter it matched followed by what the
  // replace of "ab" on the handle of level n + 1 gives.
  session.addPublic("OnLevel", [&](const std::vector<cell>& args, int*) {
    const cell h = args[0];
    size_t level = 0;
    while (handles[level] != h) level++;
    std::string mine = group(h, args[1], 0);
    if (level + 1 < handles.size()) {
      inner[level + 1] = replaceFn(handles[level + 1], "ab", 600, "OnLevel");
      if (inner[level + 1].rc > 0) mine += inner[level + 1].text;
    }
    reply(h, mine);
    return 0;
  });
  const Result r = replaceFn(handles[0], "xy", kMax, "OnLevel");
  // Levels 1 to 7 replace; level 8 would be the ninth replace at once and is refused.
  const size_t deepest = REGEX_REPLACE_FN_DEPTH;
  EXPECT_EQ(inner[deepest].rc, REGEX_MATCH_ERROR);
  EXPECT_EQ(inner[deepest].errcode, REGEX_ERROR_TOO_DEEP);
  EXPECT_EQ(inner[deepest].text, "ab");
  std::string expected = "ab";
  for (size_t level = deepest - 1; level > 1; level--) {
    EXPECT_EQ(inner[level].rc, 2) << level;
    EXPECT_EQ(inner[level].text, expected) << level;
    expected = "a" + expected + "b" + expected;
  }
  EXPECT_EQ(r.rc, 2);
  EXPECT_EQ(r.text, "x" + expected + "y" + expected);
  const std::vector<std::string> log = logText();
  EXPECT_EQ(log.size(), 256u) << "one refused replace under each of the 2^8 deepest matches";
  for (const std::string& line : log) {
    ASSERT_EQ(line,
              "[REGEX] regex_replace_fn: 8 replaces already run inside one another's "
              "callbacks, the most there may be");
  }
}

// A callback that is no public, and a callback that fails: -2 with the code, a log line
// that says why, and the text as it was.
TEST_F(ReplaceFn, MissingOrFailingCallbacksLeaveTheText) {
  const cell handle = compile("\\w");
  Result r = replaceFn(handle, "abc", kMax, "OnNowhere");
  EXPECT_EQ(r.rc, REGEX_MATCH_ERROR);
  EXPECT_EQ(r.errcode, REGEX_ERROR_NO_CALLBACK);
  EXPECT_EQ(r.text, "abc");
  EXPECT_EQ(logText(), (std::vector<std::string>{
                           "[REGEX] regex_replace_fn: \"OnNowhere\" is not a public function of "
                           "the plugin"}));

  session.addPublic("OnFault", [&](const std::vector<cell>& args, int* error) {
    runs++;
    reply(args[0], "x");
    if (args[1] == 1) *error = 4;  // an array index out of bounds, say
    return 0;
  });
  r = replaceFn(handle, "abc", kMax, "OnFault");
  EXPECT_EQ(r.rc, REGEX_MATCH_ERROR);
  EXPECT_EQ(r.errcode, REGEX_ERROR_CALLBACK_FAILED);
  EXPECT_EQ(r.text, "abc");
  EXPECT_EQ(runs, 2) << "no callback runs after the one that failed";
  EXPECT_EQ(logText(), (std::vector<std::string>{
                           "[REGEX] regex_replace_fn: the callback \"OnFault\" failed with "
                           "abstract machine error 4 at match 1; the text is left as it was"}));
  EXPECT_EQ(call("regex_match_count", {handle}), 0) << "the results go, as after an error";
  EXPECT_EQ(plugin.pendingPushes(), 0u);
  // The handle works again at once.
  onMatch("OnUpper", [&](cell h, cell match) { reply(h, group(h, match, 0) == "b" ? "B" : ""); });
  r = replaceFn(handle, "abc", kMax, "OnUpper");
  EXPECT_EQ(r.rc, 3);
  EXPECT_EQ(r.text, "B");
}

TEST_F(ReplaceFn, RepliesOutsideTheirCallbackAreRefused) {
  const cell handle = compile("a");
  const cell other = compile("b");
  EXPECT_EQ(reply(handle, "x"), 0);
  onMatch("OnOther", [&](cell h, cell) {
    EXPECT_EQ(reply(other, "y"), 0);
    EXPECT_EQ(reply(h, "z"), 1);
  });
  const Result r = replaceFn(handle, "aa", kMax, "OnOther");
  EXPECT_EQ(r.text, "zz");
  EXPECT_EQ(reply(handle, "x"), 0);
  const std::string other_line = "[REGEX] regex_reply: the running callback is for regex handle " +
                                 std::to_string(handle) + ", not " + std::to_string(other);
  const std::string outside =
      "[REGEX] regex_reply: no regex_replace_fn callback is running to take the reply";
  EXPECT_EQ(logText(), (std::vector<std::string>{outside, other_line, other_line, outside}));
}

// A reply longer than the text can hold is cut to maxLen (between characters for a
// UTF-8 pattern), logged once a call; the later callbacks still run and count.
TEST_F(ReplaceFn, LongRepliesAreCutAndTheLaterCallbacksStillRun) {
  const cell handle = compileEx("\\d", PCRE_UTF8);
  const std::string accents = "\xc3\xa9\xc3\xa9\xc3\xa9";
  onMatch("OnLong", [&](cell h, cell) { EXPECT_EQ(reply(h, accents), 1); });
  const std::string cutReply = "\xc3\xa9\xc3\xa9";
  for (cell flags : {REGEX_FORMAT_CUT_AT_END, REGEX_FORMAT_DEFAULT}) {
    SCOPED_TRACE(flags);
    runs = 0;
    const Result r = replaceFn(handle, "1 2 3", 5, "OnLong", flags);
    const Replaced expected = replace(handle, "1 2 3", 5, cutReply, flags);
    EXPECT_EQ(r.rc, expected.rc);
    EXPECT_EQ(r.text, expected.text);
    EXPECT_EQ(runs, 3);
    EXPECT_EQ(logText(), (std::vector<std::string>{
                             "[REGEX] regex_reply: a reply of 6 characters is cut to the 5 the "
                             "text can hold"}));
  }
  EXPECT_EQ(replaceFn(handle, "1 2 3", 5, "OnLong", REGEX_FORMAT_CUT_AT_END).text,
            "\xc3\xa9\xc3\xa9 ");
}

// Replies are kept until the text is built, up to 4 MiB for one call: past that the call
// fails as out of memory, the text as it was, and the module goes on.
TEST_F(ReplaceFn, RepliesPastTheirBoundFailTheCall) {
  const cell handle = compile("");
  const std::string text(kMax, 'a');
  const cell longReply = str(std::string(kMax, 'r'));
  onMatch("OnHuge", [&](cell h, cell) { call("regex_reply", {h, longReply}); });
  const Result r = replaceFn(handle, text, kMax, "OnHuge");
  EXPECT_EQ(r.rc, REGEX_MATCH_ERROR);
  EXPECT_EQ(r.errcode, PCRE_ERROR_NOMEMORY);
  EXPECT_EQ(r.text, text);
  EXPECT_EQ(runs, 257) << "4 MiB hold 256 replies of 16383 characters";
  EXPECT_EQ(logText(), (std::vector<std::string>{
                           "[REGEX] regex_reply: the replies of one call pass 4194304 bytes; the "
                           "text is left as it was"}));
  onMatch("OnShort", [&](cell h, cell match) { reply(h, match < 2 ? "-" : ""); });
  EXPECT_EQ(replaceFn(handle, "abc", kMax, "OnShort").text, "-a-bc");
}

// The result is built from the text as it was when the call began: a callback that
// writes into the plugin's array, and natives that reuse the host's string buffers,
// change nothing of it; without a reply the array keeps what the callback wrote.
TEST_F(ReplaceFn, TheResultIsBuiltFromTheTextAsTheCallBegan) {
  const cell handle = compile("o");
  cell array = session.textArray("foo", 64);
  const cell other = compile("x");
  bool replies = true;
  onMatch("OnScribble", [&](cell h, cell) {
    plugin.at(array) = 'Z';
    EXPECT_EQ(call("regex_match_c", {str(std::string(300, 'x')), other, ref()}), 1);
    if (replies) reply(h, "0");
  });
  const cell errcode = ref(-77);
  EXPECT_EQ(call("regex_replace_fn", {handle, array, 63, str("OnScribble"), 0, errcode}), 2);
  EXPECT_EQ(plugin.readString(array), "f00");
  replies = false;
  array = session.textArray("foo", 64);
  EXPECT_EQ(call("regex_replace_fn", {handle, array, 63, str("OnScribble"), 0, errcode}), 0);
  EXPECT_EQ(plugin.readString(array), "Zoo");
}

TEST_F(ReplaceFn, InvalidHandleAndMatchingErrors) {
  onMatch("OnAny", [&](cell h, cell) { reply(h, "x"); });
  Result r = replaceFn(99, "abc", kMax, "OnAny");
  EXPECT_EQ(r.rc, 0);
  EXPECT_EQ(r.errcode, -77);
  EXPECT_EQ(logText(), (std::vector<std::string>{"[REGEX] Invalid regex handle 99"}));
  const cell utf8 = compileEx("a", PCRE_UTF8);
  r = replaceFn(utf8, "a\xff", kMax, "OnAny");
  EXPECT_EQ(r.rc, REGEX_MATCH_ERROR);
  EXPECT_EQ(r.errcode, PCRE_ERROR_BADUTF8);
  EXPECT_EQ(r.text, "a\xff");
  EXPECT_EQ(runs, 0);
}

// The time bound counts the module's own matching, never the callback's time: a
// callback that takes many times the bound (a clock it moves on) leaves its replace and
// a replace nested in it to answer, each under a deadline of its own.
class ReplaceFnTimeBound : public ReplaceFn {
 protected:
  ReplaceFnTimeBound() : ReplaceFn(TimeBoundSetting::Instrumented) {}
  void SetUp() override {
    ReplaceFn::SetUp();
    ASSERT_NE(control, nullptr);
    control->cpuNanoseconds = stillClock;
    control->cheapNanoseconds = nullptr;
    control->ticks = 1;
    control->guardFromLength = 0;  // every match runs guarded and reads the clock
  }
  static uint64_t stillClock() { return now; }

  static uint64_t now;
};
uint64_t ReplaceFnTimeBound::now = 0;

TEST_F(ReplaceFnTimeBound, TheCallbacksTimeDoesNotCount) {
  const cell outer = compile("(\\w+)\\s*");
  const cell inner = compile("\\w+");
  const unsigned long guardedBefore = control->guardedOperations;
  onMatch("OnSlow", [&](cell h, cell match) {
    now += 10 * control->boundNanoseconds;
    const Result nested = replaceFn(inner, "one two", kMax, "OnSlowInner");
    EXPECT_EQ(nested.rc, 2);
    reply(h, group(h, match, 1) + "=" + nested.text + ";");
  });
  onMatch("OnSlowInner", [&](cell h, cell) {
    now += 10 * control->boundNanoseconds;
    reply(h, "1");
  });
  const Result r = replaceFn(outer, "a b c", kMax, "OnSlow");
  EXPECT_EQ(r.rc, 3);
  EXPECT_EQ(r.text, "a=1 1;b=1 1;c=1 1;");
  EXPECT_EQ(control->timeouts, production.timeouts);
  EXPECT_EQ(control->guardedOperations, guardedBefore + 4) << "the clock was read";
  EXPECT_TRUE(logText().empty());
}

}  // namespace
