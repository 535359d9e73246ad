// The work budget of a native call: catastrophic backtracking, in one engine call or
// over the many calls of a global match or a replace, ends as a matching error
// (PCRE_ERROR_MATCHLIMIT) instead of holding the server's thread, while legitimate
// workloads on the longest subjects a plugin can pass never come near it. The budget
// counts the engine's own steps, so the answer is the same on every call.
#include <pcre.h>

#include <string>

#include "module_fixture.h"

namespace {

const size_t kMaxString = REGEX_MAX_STRING_LENGTH;

struct Answer {
  cell rc;
  cell resultCell;
  std::string text;  // a replace's text afterwards
};

class WorkBudget : public ModuleTest {
 protected:
  Answer matchWith(const char* native, const std::string& subject, cell handle) {
    plugin.reset();
    const cell result = ref(-77);
    const cell rc = call(native, {str(subject), handle, result});
    return Answer{rc, plugin.at(result), ""};
  }
  Answer replace(cell handle, const std::string& subject, const std::string& tmpl) {
    plugin.reset();
    const Replaced replaced = ModuleTest::replace(handle, subject, REGEX_MAX_STRING_LENGTH, tmpl);
    return Answer{replaced.rc, replaced.resultCell, replaced.text};
  }
};

std::string repeated(const std::string& piece, size_t most) {
  std::string out;
  while (out.size() + piece.size() <= most) out += piece;
  return out;
}

TEST_F(WorkBudget, CatastrophicBacktrackingEndsAsTheMatchLimit) {
  const std::string runs21 = repeated(std::string(21, 'a') + "b", kMaxString);
  std::string message;
  for (int i = 0; i < 15; i++) message += "abcdefghi ";
  message += "!";
  struct Row {
    const char* what;
    const char* pattern;
    int options;
    std::string subject;
  } rows[] = {
      // Every engine call of the global match stays under the engine's own limit, the
      // calls together would not: one position at a time, 16,368 of them.
      {"a global match of (a+)+$|.", "(a+)+$|.", 0, runs21},
      {"the same on a chat line", "(a+)+$|.", 0, runs21.substr(0, 127)},
      {"the same in the interpreter", "(a+)+$|.", PCRE_FIRSTLINE, runs21},
      // One engine call over many start positions, each under the engine's limit.
      {"(a+)+$ on runs of 18", "(a+)+$", 0, repeated(std::string(18, 'a') + "b", kMaxString)},
      {"an anchored pattern plugins write", "^(\\w+\\s?)+$", 0, message},
      // A back reference compares long texts within one step of the engine.
      {"a back reference to a long group", "^(a{5000,}?)a*\\1b", 0, std::string(kMaxString, 'a')},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    const cell handle = compileEx(row.pattern, row.options);
    ASSERT_GE(handle, 1);
    for (int call = 0; call < 2; call++) {
      for (const char* native : {"regex_match_c", "regex_match_all_c"}) {
        const Answer a = matchWith(native, row.subject, handle);
        EXPECT_EQ(a.rc, -2) << native;
        EXPECT_EQ(a.resultCell, PCRE_ERROR_MATCHLIMIT) << native;
      }
      const Answer r = replace(handle, row.subject, "x");
      EXPECT_EQ(r.rc, -2);
      EXPECT_EQ(r.resultCell, PCRE_ERROR_MATCHLIMIT);
      EXPECT_EQ(r.text, row.subject) << "the text is left as it was";
    }
  }
  // The one-call natives give the same answer, and keep no handle.
  plugin.reset();
  const cell result = ref(-77);
  EXPECT_EQ(call("regex_match", {str(message), str("^(\\w+\\s?)+$"), result, arr(64), 63}), -2);
  EXPECT_EQ(plugin.at(result), PCRE_ERROR_MATCHLIMIT);
  EXPECT_EQ(call("regex_match_all", {str(runs21), str("(a+)+$|."), 0, arr(64), 63, result}), -2);
  EXPECT_EQ(plugin.at(result), PCRE_ERROR_MATCHLIMIT);
}

TEST_F(WorkBudget, LegitimateWorkloadsOnTheLongestSubjectsNeverReachIt) {
  const std::string xs(kMaxString, 'x');
  const std::string words = repeated("hello world lorem ipsum gg wp ", kMaxString);
  const std::string pairs = repeated("hello a1", kMaxString);
  const std::string bold = repeated("<b>" + std::string(2000, 'y') + "</b>", kMaxString);
  const std::string csv =
      std::string(5000, 'a') + "," + std::string(5000, 'b') + "," + std::string(5000, 'c');
  std::string filter = "\\b(?:";
  for (int i = 0; i < 100; i++) filter += (i ? "|w" : "w") + std::to_string(i) + "x";
  filter += ")\\b";
  const std::string chat = "hey all w17x and w93x, the map pack is up at maps.example.org, gl hf";
  struct Row {
    const char* what;
    std::string pattern;
    int options;
    std::string subject;
    size_t matches;
    size_t pairsPerMatch;  // regex_match_all_c records matches x pairsPerMatch
    size_t replaced;       // what regex_replace counts with an empty template
  } rows[] = {
      {"a match at every byte", ".", 0, xs, kMaxString, 1, kMaxString},
      {"an empty match at every position", "y*", 0, xs, kMaxString + 1, 1, kMaxString + 1},
      {"49 groups at every byte", repeated("()", 98) + ".", 0, xs, kMaxString, 50, kMaxString},
      {"the benchmark's pairs", "([a-z])(\\d)", 0, pairs, pairs.size() / 8, 3, pairs.size() / 8},
      {"every word", "\\b(\\w+)\\b", 0, words, 6 * (words.size() / 30), 2, 6 * (words.size() / 30)},
      {"a lazy group across 2,000 bytes", "<b>(.*?)</b>", 0, bold, 8, 2, 8},
      {"a line of three long fields", "^(.*?),(.*?),(.*?)$", 0, csv, 1, 4, 1},
      {"a filter of 100 words on a chat line", filter, PCRE_CASELESS, chat, 2, 1, 2},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    const cell handle = compileEx(row.pattern, row.options);
    ASSERT_GE(handle, 1);
    const Answer all = matchWith("regex_match_all_c", row.subject, handle);
    EXPECT_EQ(all.rc, static_cast<cell>(row.matches * row.pairsPerMatch));
    const Answer r = replace(handle, row.subject, "");
    EXPECT_EQ(r.rc, static_cast<cell>(row.replaced));
  }
}

// A pattern that can start only at a given character shares the budget among the places
// that character holds, not among all positions of the subject: its one start on a long
// subject gets the whole of a call's limit, whether the native makes one engine call or
// many. (A single call first runs under the share of all positions, which needs no count
// of them, and runs again only where it stops there.)
TEST_F(WorkBudget, AFewPossibleStartsOnALongSubjectGetTheirShareOfTheBudget) {
  const std::string subject = "xQ" + std::string(30, 'a') + "\n" + std::string(16000, 'b');
  const std::vector<std::string> pairs = {"xQ", "", "", "", ""};
  for (int options : {0, PCRE_FIRSTLINE}) {
    SCOPED_TRACE(options ? "in the interpreter" : "under the JIT");
    // Thousands of steps of backtracking before the match, at the one x.
    const cell handle = compileEx("x(.*)(.*)(.*)(.*)Q", options);
    ASSERT_GE(handle, 1);
    for (const char* native : {"regex_match_c", "regex_match_all_c"}) {
      const Answer a = matchWith(native, subject, handle);
      EXPECT_EQ(a.rc, 5) << native;
      EXPECT_EQ(substrings(handle), pairs) << native;
    }
  }
}

}  // namespace
