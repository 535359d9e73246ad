// What a plugin can throw at the natives on purpose or by accident: patterns that
// backtrack without end or recurse deeply, invalid UTF-8, patterns at the engine's
// limits, templates of 16383 reference characters, every negative and huge index and
// length, and ten thousand live handles. Each gets its documented result; none may
// crash, hang or write outside a buffer (the host stand-in aborts on any access
// outside a plugin array).
#include <limits.h>
#include <pcre.h>
#include <pthread.h>

#include <functional>

#include "module_fixture.h"

namespace {

const size_t kMaxString = REGEX_MAX_STRING_LENGTH;
const cell kLongest = REGEX_MAX_STRING_LENGTH;  // as a plugin passes it

struct Result {
  cell rc;
  cell resultCell;
};

// Runs `body` on a thread of its own with a stack of `bytes`.
void runOnStack(size_t bytes, const std::function<void()>& body) {
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, bytes);
  pthread_t thread;
  auto trampoline = [](void* arg) -> void* {
    (*static_cast<const std::function<void()>*>(arg))();
    return nullptr;
  };
  ASSERT_EQ(pthread_create(&thread, &attr, trampoline, const_cast<std::function<void()>*>(&body)),
            0);
  pthread_join(thread, nullptr);
  pthread_attr_destroy(&attr);
}

class HostileInput : public ModuleTest {
 protected:
  explicit HostileInput(TimeBoundSetting setting = TimeBoundSetting::Shipped)
      : ModuleTest(setting) {}
  Result matchWith(const char* native, const std::string& subject, cell handle) {
    const cell result = ref(-77);
    const cell rc = call(native, {str(subject), handle, result});
    return Result{rc, plugin.at(result)};
  }
  // regex_replace on `text` in an array of maxLen + 1 cells; the rewritten text in `out`.
  Result replace(cell handle, const std::string& text, cell maxLen, const std::string& tmpl,
                 cell flags = 0, std::string* out = nullptr) {
    const Replaced replaced = session.replace(handle, text, maxLen, tmpl, flags);
    if (out) *out = replaced.text;
    return Result{replaced.rc, replaced.resultCell};
  }
  // The engine's own verdict on a pattern, for comparing messages and offsets.
  static std::string engineError(const std::string& pattern, int options, int* offset) {
    const char* error = nullptr;
    pcre* re = pcre_compile(pattern.c_str(), options, &error, offset, nullptr);
    if (re) pcre_free(re);
    return re ? "" : error;
  }
};

// Long subjects, where only the answers count, under valgrind too.
class HostileInputLong : public HostileInput {
 protected:
  HostileInputLong() : HostileInput(TimeBoundSetting::Raised) {}
};

TEST_F(HostileInput, CatastrophicBacktrackingStopsAtTheMatchLimit) {
  const std::string subject = std::string(30, 'a') + "b";
  const cell result = ref(-77);
  EXPECT_EQ(call("regex_match", {str(subject), str("(a+)+$"), result, arr(64), 63}), -2);
  EXPECT_EQ(plugin.at(result), PCRE_ERROR_MATCHLIMIT);
  const cell handle = compileEx("(a+)+$");
  for (const char* native : {"regex_match_c", "regex_match_all_c"}) {
    const Result r = matchWith(native, subject, handle);
    EXPECT_EQ(r.rc, -2) << native;
    EXPECT_EQ(r.resultCell, PCRE_ERROR_MATCHLIMIT) << native;
  }
  std::string text;
  const Result r = replace(handle, subject, 63, "X", 0, &text);
  EXPECT_EQ(r.rc, -2);
  EXPECT_EQ(r.resultCell, PCRE_ERROR_MATCHLIMIT);
  EXPECT_EQ(text, subject);
}

// Deep patterns on the longest subject a plugin can pass, on a thread with a 3 MB
// stack. The JIT keeps its backtracking on a stack of the module's own; the interpreter,
// which runs the patterns kept off the JIT and every anchored retry after an empty
// match, recurses on the machine stack, and its recursion limit keeps it within about
// 1.8 MB. Every call returns, with a result or a limit error, instead of overflowing.
enum class MustHit { Nothing, RecursionLimit, RecursionLimitWhenGlobal };
struct DeepCase {
  const char* pattern;
  int options;
  std::string subject;
  MustHit mustHit;
};
struct DeepOutcome {
  Result single, global, replaced;
};

TEST_F(HostileInputLong, RecursionLimitHoldsOnASmallStack) {
  const std::string as(kMaxString, 'a');
  std::string abs;
  while (abs.size() + 2 <= kMaxString) abs += "ab";
  std::string accents;
  while (accents.size() + 2 <= kMaxString) accents += "\xC3\xA9";
  // With a "c" on a later line, so that a call runs: without one it answers "no match"
  // before the engine starts, every match needing a "c".
  const std::string asThenC = std::string(kMaxString - 2, 'a') + "\nc";
  const std::string absThenC = abs.substr(0, kMaxString - 2) + "\nc";
  const DeepCase cases[] = {
      {"(a|b)*c", 0, as, MustHit::Nothing},
      {"(a|b)*c", 0, abs, MustHit::Nothing},
      {"((a))*c", 0, as, MustHit::Nothing},
      {"(?:a|b)*c", 0, abs, MustHit::Nothing},
      {"(?<n>a|b)*c", 0, as, MustHit::Nothing},
      {"^(a(?1)?)$", 0, as, MustHit::Nothing},
      {"(\\w)+c", 0, as, MustHit::Nothing},
      {"(?:a?)*?c", 0, as, MustHit::Nothing},
      {"(a*)*b", 0, as, MustHit::Nothing},
      {"(a)(?:\\1)*c", 0, as, MustHit::Nothing},
      {"(?:(a|b)(a|b))*c", 0, abs, MustHit::Nothing},
      {"(?i)(A|B)*C", 0, abs, MustHit::Nothing},
      {"(.|b)*c", PCRE_UTF8, accents, MustHit::Nothing},
      {"(\\X)*c", PCRE_UTF8 | PCRE_UCP, accents, MustHit::Nothing},
      {"(?>(a|b)*)c", 0, abs, MustHit::Nothing},
      {"(?=(a|b)*c)", 0, abs, MustHit::Nothing},
      // Kept off the JIT (PCRE_FIRSTLINE changes nothing on one line), and anchored, so
      // that the interpreter's recursion limit stops it before the work budget does.
      {"^(a|b)*c", PCRE_FIRSTLINE, asThenC, MustHit::RecursionLimit},
      {"^(?:(a|b)(a|b))*c", PCRE_FIRSTLINE, absThenC, MustHit::RecursionLimit},
      // Under the JIT, but the anchored retry after the empty match runs in the
      // interpreter, with its limit.
      {"|(a|b)*c", 0, asThenC, MustHit::RecursionLimitWhenGlobal},
  };
  const size_t n = sizeof(cases) / sizeof(cases[0]);
  std::vector<cell> handles;
  for (const DeepCase& c : cases) {
    handles.push_back(compileEx(c.pattern, c.options));
    ASSERT_GE(handles.back(), 1) << c.pattern;
  }

  std::vector<DeepOutcome> outcomes;
  const uint64_t raised = control->boundNanoseconds;
  runOnStack(3u << 20, [&] {
    for (size_t i = 0; i < n; i++) {
      // The rows that must reach the recursion limit get the time to; the others may
      // stop at the bound, as on a server.
      control->boundNanoseconds =
          cases[i].mustHit == MustHit::Nothing ? production.boundNanoseconds : raised;
      DeepOutcome o;
      o.single = matchWith("regex_match_c", cases[i].subject, handles[i]);
      o.global = matchWith("regex_match_all_c", cases[i].subject, handles[i]);
      o.replaced = replace(handles[i], cases[i].subject, kLongest, "$1");
      outcomes.push_back(o);
    }
  });

  ASSERT_EQ(outcomes.size(), n);
  for (size_t i = 0; i < n; i++) {
    const DeepCase& c = cases[i];
    const DeepOutcome& o = outcomes[i];
    for (const Result& r : {o.single, o.global, o.replaced}) {
      if (r.rc == -2) {
        EXPECT_TRUE(r.resultCell == PCRE_ERROR_RECURSIONLIMIT ||
                    r.resultCell == PCRE_ERROR_MATCHLIMIT ||
                    r.resultCell == PCRE_ERROR_JIT_STACKLIMIT)
            << c.pattern << ": engine error " << r.resultCell;
      } else {
        EXPECT_GE(r.rc, 0) << c.pattern;
      }
    }
    if (c.mustHit == MustHit::RecursionLimit) {
      EXPECT_EQ(o.single.rc, -2) << c.pattern;
      EXPECT_EQ(o.single.resultCell, PCRE_ERROR_RECURSIONLIMIT) << c.pattern;
    }
    if (c.mustHit != MustHit::Nothing) {
      for (const Result& r : {o.global, o.replaced}) {
        EXPECT_EQ(r.rc, -2) << c.pattern;
        EXPECT_EQ(r.resultCell, PCRE_ERROR_RECURSIONLIMIT) << c.pattern;
      }
    }
  }
}

TEST_F(HostileInput, InvalidUtf8IsAnEngineErrorForEveryMatchingNative) {
  const char* const invalid[] = {
      "\xC3",  // a lead byte at the end
      "\xA9",  // a lone continuation byte
      "a\xFF"
      "b",                 // a byte that is never UTF-8
      "\xC0\x80",          // an overlong NUL
      "\xED\xA0\x80",      // a surrogate
      "\xF4\x90\x80\x80",  // above U+10FFFF
      "\xF8\x88\x80\x80\x80",
      "ok\xE2\x82",  // a cut three-byte sequence
      "\xE2\x82(",
  };
  const cell handle = compileEx(".", PCRE_UTF8);
  const cell inPattern = compile("(*UTF8).");  // UTF-8 mode set inside the pattern
  for (const char* subject : invalid) {
    for (cell h : {handle, inPattern}) {
      for (const char* native : {"regex_match_c", "regex_match_all_c"}) {
        const Result r = matchWith(native, subject, h);
        EXPECT_EQ(r.rc, -2) << native << " on " << testing::PrintToString(subject);
        EXPECT_EQ(r.resultCell, PCRE_ERROR_BADUTF8) << native;
      }
      std::string text;
      const Result r = replace(h, subject, 63, "X", 1, &text);
      EXPECT_EQ(r.rc, -2);
      EXPECT_EQ(r.resultCell, PCRE_ERROR_BADUTF8);
      EXPECT_EQ(text, subject) << "a failed replace leaves the text";
    }
    const cell result = ref(-77);
    EXPECT_EQ(call("regex_match_all", {str(subject), str("."), PCRE_UTF8, arr(64), 63, result}),
              -2);
    EXPECT_EQ(plugin.at(result), PCRE_ERROR_BADUTF8);
  }
  EXPECT_TRUE(host.log().empty());
}

TEST_F(HostileInput, InvalidUtf8PatternsAreRejectedEvenUnchecked) {
  // The engine would read past the end of such a pattern if told to skip the check.
  for (const char* pattern : {"(\xC3", "a\xFF", "[\xED\xA0\x80]", "\xF8\x88\x80\x80\x80+"}) {
    int offset = -1;
    const std::string expected = engineError(pattern, PCRE_UTF8, &offset);
    ASSERT_NE(expected, "") << pattern;
    for (int options : {PCRE_UTF8, PCRE_UTF8 | PCRE_NO_UTF8_CHECK}) {
      const cell message = arr(128), offsetCell = ref(-77);
      EXPECT_EQ(call("regex_compile_ex", {str(pattern), options, message, 127, offsetCell}), -1);
      EXPECT_EQ(plugin.readString(message), expected);
      EXPECT_EQ(plugin.at(offsetCell), offset);
      const cell result = ref(-77);
      EXPECT_EQ(call("regex_match_all", {str("a"), str(pattern), options, arr(128), 127, result}),
                -1);
      EXPECT_EQ(plugin.at(result), offset);
    }
  }
}

// Patterns the module refuses before the engine compiles them: \C in UTF-8 mode, where
// the engine can read outside the subject (the second pattern made a bare engine
// program crash inside pcre_exec), and subroutine calls that multiply, which would
// hold the compile for minutes. The plugin gets -1, the message and the offset where
// the construct starts, as for any rejected pattern.
TEST_F(HostileInput, PatternsRefusedBeforeTheEngineCompilesThem) {
  std::string chain;
  for (int i = 1; i < 31; i++) {
    const std::string next = std::to_string(i + 1);
    chain += "((?:(?" + next + ")|(?" + next + ")z))";
  }
  chain += "(y)";
  struct Row {
    std::string pattern;
    int options;
    const char* message;
    cell offset;
  } rows[] = {
      {"\\C", PCRE_UTF8, "\\C is not allowed in UTF-8 mode", 0},
      {"\\C[^\\v]+\\x80", PCRE_UTF8, "\\C is not allowed in UTF-8 mode", 0},
      {"(*UTF8)a\\C", 0, "\\C is not allowed in UTF-8 mode", 8},
      {chain, 0, "subroutine calls nested too deeply", 4},
  };
  for (const Row& row : rows) {
    const cell message = arr(128), offsetCell = ref(-77);
    EXPECT_EQ(call("regex_compile_ex", {str(row.pattern), row.options, message, 127, offsetCell}),
              -1)
        << row.pattern;
    EXPECT_EQ(plugin.readString(message), row.message) << row.pattern;
    EXPECT_EQ(plugin.at(offsetCell), row.offset) << row.pattern;
    const cell result = ref(-77);
    EXPECT_EQ(call("regex_match_all", {str("[A\xE1\xBF\xBB"
                                           "B\xC5\x80"
                                           "C]"),
                                       str(row.pattern), row.options, arr(128), 127, result}),
              -1);
    EXPECT_EQ(plugin.at(result), row.offset);
  }
  // Without UTF-8 mode \C is one byte, and the same text compiles.
  const cell bytes = compileEx("\\C[^\\v]+\\x80");
  ASSERT_GE(bytes, 1);
  EXPECT_EQ(matchWith("regex_match_c",
                      "[A\xE1\xBF\xBB"
                      "B\xC5\x80"
                      "C]",
                      bytes)
                .rc,
            1);
  EXPECT_TRUE(host.log().empty());
}

TEST_F(HostileInput, PatternsAtTheEngineLimits) {
  struct Row {
    std::string pattern;
    const char* what;
    size_t replaceOn = 3;  // letters a in the text given to regex_replace
  };
  std::string groups, nest250, nest251, deep, names;
  while (groups.size() + 2 <= kMaxString) groups += "()";
  nest250 = std::string(250, '(') + "a" + std::string(250, ')');
  nest251 = std::string(251, '(') + "a" + std::string(251, ')');
  deep = std::string(kMaxString, '(');
  for (int i = 0; names.size() + 11 <= kMaxString; i++) {
    char group[32];  // room for any int
    snprintf(group, sizeof(group), "(?<g%04d>a)", i);
    names += group;
  }
  const Row rows[] = {
      {groups, "8191 groups"},
      {nest250, "the deepest nesting the engine takes"},
      {nest251, "one level deeper"},
      {deep, "16383 open parentheses"},
      {names, "1489 named groups", 2 * 1489},
      {"(?<" + std::string(32, 'n') + ">a)", "a 32-character name"},
      {"(?<" + std::string(33, 'n') + ">a)", "a 33-character name"},
      {"(?:(?:abc|def){200}){200}", "a compiled pattern over the engine's size"},
      {"a{0,65535}", "the largest repeat count"},
      {"a{0,65536}", "one more"},
  };
  for (const Row& row : rows) {
    int offset = 0;
    const std::string error = engineError(row.pattern, 0, &offset);
    const cell message = arr(128), offsetCell = ref(-77);
    const cell rc = call("regex_compile_ex", {str(row.pattern), 0, message, 127, offsetCell});
    if (!error.empty()) {
      EXPECT_EQ(rc, -1) << row.what;
      EXPECT_EQ(plugin.readString(message), error) << row.what;
      EXPECT_EQ(plugin.at(offsetCell), offset) << row.what;
      continue;
    }
    ASSERT_GE(rc, 1) << row.what;
    // A match, or the work budget spent: on long subjects it is shared among the start
    // positions, and a pattern of thousands of items can spend it at the first.
    auto matchedOrOverBudget = [&](const Result& r) {
      if (r.rc == -2) {
        EXPECT_EQ(r.resultCell, PCRE_ERROR_MATCHLIMIT) << row.what;
      } else {
        EXPECT_GE(r.rc, 1) << row.what;
      }
    };
    const std::string subject(kMaxString, 'a');
    const Result single = matchWith("regex_match_c", subject, rc);
    matchedOrOverBudget(single);
    EXPECT_LE(single.rc, 50) << row.what << ": at most 50 pairs are recorded";
    const std::string tmpl = "$49${g1488}${" + std::string(32, 'n') + "}";
    matchedOrOverBudget(replace(rc, std::string(row.replaceOn, 'a'), kLongest, tmpl));
  }
  const cell manyGroups = compileEx(groups);
  EXPECT_EQ(matchWith("regex_match_c", "", manyGroups).rc, 50)
      << "8191 groups take part, 50 are kept";
}

TEST_F(HostileInputLong, TemplatesOf16383ReferenceCharacters) {
  const cell handle = compileEx("(?<w>b)(c)?");
  const std::string text = "b" + std::string(kMaxString - 3, 'x') + "bb";
  auto repeat = [](const std::string& piece) {
    std::string t;
    while (t.size() + piece.size() <= kMaxString) t += piece;
    return t + std::string(kMaxString - t.size(), '$');
  };
  for (const char* piece :
       {"$1", "${w}", "$&", "$_", "$'", "$`", "$+", "${1}", "\\1", "${nope}", "$2", "$9"}) {
    const std::string tmpl = repeat(piece);
    ASSERT_EQ(tmpl.size(), kMaxString);
    std::string out;
    const Result r = replace(handle, text, kMaxString, tmpl, 0, &out);
    EXPECT_GE(r.rc, 1) << piece;
    EXPECT_LE(out.size(), kMaxString) << piece;
    const Result noCopy = replace(handle, text, kMaxString, tmpl, 1, &out);
    EXPECT_GE(noCopy.rc, 1) << piece;
    EXPECT_LE(out.size(), kMaxString) << piece;
  }
}

TEST_F(HostileInput, NegativeAndHugeIndexesAndLengths) {
  const cell values[] = {INT_MIN, INT_MIN + 1, -(kLongest + 1), -2,       -1,           0,
                         1,       2,           kLongest - 1,    kLongest, kLongest + 1, INT_MAX};
  const cell handle = compileEx("(a)b");
  ASSERT_EQ(matchWith("regex_match_c", "xab", handle).rc, 2);
  for (cell v : values) {
    std::string out;
    // An index is taken as unsigned: only 0 and 1 name a recorded pair.
    EXPECT_EQ(substr(handle, v, &out, 63), v == 0 || v == 1 ? 1 : 0) << "index " << v;
    // A maximum length is taken as unsigned and capped at 16383 (fixture sizes the array).
    EXPECT_EQ(substr(handle, 0, &out, v), 1) << "maxLen " << v;
    EXPECT_EQ(out,
              std::string("ab").substr(0, static_cast<ucell>(v) < 2 ? static_cast<ucell>(v) : 2));
    // regex_replace clamps its maximum to 0..16383.
    const Result r = replace(handle, "xab", v, "<$1>", 0, &out);
    const cell clamped = v < 0 ? 0 : (v > kLongest ? kLongest : v);
    if (clamped < 3) {
      EXPECT_EQ(r.rc, 0) << "maxLen " << v << ": the cut text has no match";
    } else {
      EXPECT_EQ(r.rc, 1);
      EXPECT_EQ(out, std::string("x<a>").substr(0, static_cast<size_t>(clamped)));
    }
    // Replace flags: only the two defined bits count.
    const Result flagged = replace(handle, "xab", 63, "<$1>", v, &out);
    std::string expected;
    replace(handle, "xab", 63, "<$1>", v & 3, &expected);
    EXPECT_EQ(flagged.rc, 1);
    EXPECT_EQ(out, expected) << "flags " << v;
    // The error message of a rejected pattern: a negative bound writes none of it.
    const cell message = arr(128, 'z');
    EXPECT_EQ(call("regex_compile", {str("("), ref(), message, v, str("")}), -1);
    const std::string full = "missing )";
    EXPECT_EQ(plugin.readString(message), full.substr(0, v < 0 ? 0 : static_cast<size_t>(v)));
    // Engine options that are not options at all are the engine's to reject.
    if (v < 0 || v == INT_MAX) {
      EXPECT_EQ(call("regex_compile_ex", {str("a"), v, arr(128), 127, ref()}), -1) << v;
    }
  }
  // Handles: everything but the one live handle is invalid, and says so.
  host.takeLog();
  for (cell h : {INT_MIN, -1, 0, 2, 16384, INT_MAX}) {
    const cell result = ref(-77);
    EXPECT_EQ(call("regex_match_c", {str("ab"), h, result}), 0);
    EXPECT_EQ(call("regex_match_all_c", {str("ab"), h, result}), 0);
    EXPECT_EQ(plugin.at(result), -77);
    EXPECT_EQ(substr(h, 0, nullptr), 0);
    EXPECT_EQ(replace(h, "ab", 63, "x").rc, 0);
    const cell variable = ref(h);
    EXPECT_EQ(call("regex_free", {variable}), 0);
    EXPECT_EQ(plugin.at(variable), 0);
    const std::string line = "[REGEX] Invalid regex handle " + std::to_string(h);
    EXPECT_EQ(logText(), std::vector<std::string>(5, line));
  }
}

TEST_F(HostileInput, TenThousandLiveHandles) {
  const cell count = 10000;
  for (cell i = 1; i <= count; i++) {
    ASSERT_EQ(compileEx("p" + std::to_string(i) + "$"), i);
    plugin.reset();
  }
  for (cell h : {1, 2, 5000, 9999, 10000}) {
    EXPECT_EQ(matchWith("regex_match_c", "p" + std::to_string(h), h).rc, 1) << h;
    EXPECT_EQ(matchWith("regex_match_c", "p" + std::to_string(h + 1), h).rc, 0) << h;
  }
  const cell variable = ref(5000);
  ASSERT_EQ(call("regex_free", {variable}), 1);
  EXPECT_EQ(compileEx("again"), 5000) << "the lowest free slot is handed out again";
  EXPECT_EQ(matchWith("regex_match_c", "x", count + 1).rc, 0);
  EXPECT_EQ(logText(), std::vector<std::string>{"[REGEX] Invalid regex handle 10001"});
  for (cell h = 1; h <= count; h++) {
    const cell v = ref(h);
    ASSERT_EQ(call("regex_free", {v}), 1) << h;
    plugin.reset();
  }
  EXPECT_EQ(compileEx("a"), 1);
}

}  // namespace
