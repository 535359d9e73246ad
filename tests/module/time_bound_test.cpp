// The time bound through the built module file (the instrumented one, whose control
// the tests reach): calls that the engine ends in a few milliseconds give the engine's
// own answer, calls that would hold the server's thread for long end with
// PCRE_ERROR_MATCHLIMIT. The answers are asserted, never a time: the calls that must
// answer run with the bound raised (under the sanitizers and valgrind everything is many
// times slower), those that must stop take the engine hundreds of milliseconds and more,
// far past the bound on any machine.
#include <pcre.h>
#include <stdint.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "../unit/engine_answers.h"
#include "instrumented_module.h"
#include "module_fixture.h"
#include "time_bound.h"

namespace {

const size_t kMaxString = REGEX_MAX_STRING_LENGTH;

std::string testText(const char* name) {
  std::ifstream in(std::string(REGEX_TEST_DATA_DIR) + "/" + name, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

std::string repeated(const std::string& piece, size_t most) {
  std::string out;
  while (out.size() + piece.size() <= most) out += piece;
  return out;
}

// The words of the list, one alternation of them (`grouped`: each in a group of its own).
std::string alternation(size_t count, bool grouped) {
  std::stringstream words(testText("w200.txt"));
  std::string word;
  std::string out;
  for (size_t i = 0; i < count && std::getline(words, word, '|'); i++) {
    if (i) out += '|';
    out += grouped ? "(" + word + ")" : word;
  }
  return out;
}

struct Answer {
  cell rc;
  cell resultCell;
  std::vector<std::string> substrings;
};

class TimeBound : public ModuleTest {
 protected:
  TimeBound() : ModuleTest(TimeBoundSetting::Instrumented) {}

  Answer matchWith(const char* native, const std::string& subject, cell handle) {
    plugin.reset();
    const cell result = ref(-77);
    const cell rc = call(native, {str(subject), handle, result});
    return Answer{rc, plugin.at(result), rc > 0 ? pairsOf(handle) : std::vector<std::string>()};
  }
  // Every recorded pair, read back with regex_substr into one array.
  std::vector<std::string> pairsOf(cell handle) {
    const cell buffer = arr(host::cellsForMaxLength(kMaxString));
    std::vector<std::string> all;
    for (cell i = 0; call("regex_substr", {handle, i, buffer, kMaxString}) == 1; i++) {
      all.push_back(plugin.readString(buffer));
    }
    return all;
  }
  // What the natives return for the engine's answer: the pairs recorded, each read back.
  Answer expected(const std::string& pattern, int options, const std::string& subject, bool all) {
    const EngineAnswer e = engineAnswer(pattern, options, subject, all);
    EXPECT_GE(e.rc, 0) << "the engine answers " << pattern;
    Answer a{static_cast<cell>(e.pairs.size()), static_cast<cell>(e.pairs.size()), {}};
    for (const auto& p : e.pairs) {
      a.substrings.push_back(p.second > p.first ? subject.substr(p.first, p.second - p.first) : "");
    }
    if (e.rc == 0) a.resultCell = 0;
    return a;
  }
  // regex_match_c and regex_match_all_c of `subject` on `handle` give `want(all)`: its
  // return, result cell and substrings. The bound ends neither.
  template <typename Want>
  void expectAnswersUnbounded(cell handle, const std::string& subject, Want want) {
    for (bool all : {false, true}) {
      const unsigned long before = control->timeouts;
      const Answer w = want(all);
      const Answer got = matchWith(all ? "regex_match_all_c" : "regex_match_c", subject, handle);
      EXPECT_EQ(got.rc, w.rc) << all;
      EXPECT_EQ(got.resultCell, w.resultCell) << all;
      EXPECT_EQ(got.substrings, w.substrings) << all;
      EXPECT_EQ(control->timeouts, before) << all;
    }
  }
};

// Every call here ends in a few milliseconds of the engine on this project's machine
// (the first table of the issue that brought the bound): the module answers as the
// engine does.
TEST_F(TimeBound, CheapCallsGiveTheEnginesAnswers) {
  control->boundNanoseconds = UINT64_MAX / 2;
  const std::string chat = testText("chat.txt");
  const std::string html = testText("html.txt");
  std::string line;
  for (std::stringstream lines(chat); std::getline(lines, line);) {
    if (line.size() >= 105 && line.size() <= 115) break;
  }
  ASSERT_GE(line.size(), 105u);
  std::string words50;
  {
    std::stringstream words(testText("w200.txt"));
    std::vector<std::string> list;
    std::string w;
    while (list.size() < 50 && std::getline(words, w, '|')) list.push_back(w);
    for (size_t i = 0; words50.size() + 12 < 16000; i++) words50 += list[i % 50] + " ";
  }
  struct Row {
    const char* what;
    std::string pattern;
    int options;
    std::string subject;
  } rows[] = {
      {"quotations", "(?<q>[\"']).*?\\k<q>", 0, testText("quotes.txt")},
      {"tag pairs", "(?s)\\[(\\w+)\\](.*?)\\[/\\1\\]", 0, testText("bbcode.txt")},
      {"markup", "(?s)<(\\w+)>.*?</\\1>", 0, html},
      {"one paragraph", "(?s)<p>(.*?)</p>", 0, html},
      {"a doubled word part", "(\\w{2,})\\1", 0, chat},
      {"a word seen again", "\\b(\\w+)\\b.*\\b\\1\\b", 0, chat},
      {"a doubled word", "(\\b\\w+\\b)(?:\\s+\\1\\b)+", 0, chat},
      {"nested parentheses", "(\\((?:[^()]|(?1))*\\))", 0, testText("parens_big.txt")},
      {"200 words, interpreter", "(*ANYCRLF)(?i)\\b(?:" + alternation(200, false) + ")\\b", 0,
       chat},
      {"50 words in groups", alternation(50, true), 0, words50},
      {"a chat line, newline any", "(\\w+s?)*$", PCRE_NEWLINE_ANY, line},
      {"optional groups", "()?()()?()()()()()()?()?(x)?()()()?(x)?()()?(x)?(a)", 0,
       chat.substr(0, 2000)},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    const cell handle = compileEx(row.pattern, row.options);
    ASSERT_GE(handle, 1);
    for (bool all : {false, true}) {
      const Answer want = expected(row.pattern, row.options, row.subject, all);
      const Answer got =
          matchWith(all ? "regex_match_all_c" : "regex_match_c", row.subject, handle);
      EXPECT_EQ(got.rc, want.rc) << all;
      EXPECT_EQ(got.resultCell, want.resultCell) << all;
      EXPECT_EQ(got.substrings, want.substrings) << all;
    }
  }
  // The same on the interpreter's other path: a replace of the first match only.
  const std::string text = chat.substr(0, 2000);
  const char* pattern = "()?()()?()()()()()()?()?(x)?()()()?(x)?()()?(x)?(a)";
  const EngineAnswer first = engineAnswer(pattern, 0, text, false);
  ASSERT_EQ(first.rc, 1);
  plugin.reset();
  const cell handle = compileEx(pattern, 0);
  const Replaced replaced = replace(handle, text, kMaxString, "[$0]", REGEX_FORMAT_FIRSTONLY);
  EXPECT_EQ(replaced.rc, 1);
  EXPECT_EQ(replaced.text,
            text.substr(0, first.pairs[0].first) + "[a]" + text.substr(first.pairs[0].second));
}

// A global match with PCRE_FIRSTLINE over one long line: each call's first line is the
// rest of the text, which the module finds once instead of at every call.
TEST_F(TimeBound, AFirstLineGlobalMatchOverOneLongLineAnswers) {
  control->boundNanoseconds = UINT64_MAX / 2;
  const std::string line(kMaxString, 'a');
  const cell handle = compileEx(".", PCRE_FIRSTLINE);
  ASSERT_GE(handle, 1);
  const Answer a = matchWith("regex_match_all_c", line, handle);
  EXPECT_EQ(a.rc, static_cast<cell>(kMaxString));
  // A match starts no later than the newline that ends the first line, from each call's
  // start.
  for (const char* text : {"ab\ncd\n\nx", "a\n\nb"}) {
    const Answer lines = matchWith("regex_match_all_c", text, handle);
    EXPECT_EQ(lines.substrings, expected(".", PCRE_FIRSTLINE, text, true).substrings) << text;
  }
}

// A pattern with a backtracking verb keeps PCRE_FIRSTLINE in its guarded compile: with a
// verb the engine's first-line rule can answer otherwise than refusing the later starts
// ((*SKIP:x)c| on newlines under PCRE_NEWLINE_ANY has no match; found by the bounded
// differential fuzz target). The guarded compile gives the engine's answers.
TEST_F(TimeBound, AFirstLinePatternWithAVerbGivesTheEnginesAnswers) {
  control->boundNanoseconds = UINT64_MAX / 2;
  control->guardFromLength = 0;
  const std::string texts[] = {
      std::string(300, '\r'), "\r\ncx\nc", "ab\nc", "xc\r\n\rc", "a\nab", ""};
  const char* patterns[] = {"(*SKIP:x)c|", "(*MARK:x)a(*SKIP:x)b|c", "a(*PRUNE)b|", "(*COMMIT)c|",
                            "c(*THEN)x|$"};
  for (const char* pattern : patterns) {
    for (int newline : {0, PCRE_NEWLINE_ANY, PCRE_NEWLINE_CRLF}) {
      const int options = PCRE_FIRSTLINE | newline;
      const cell handle = compileEx(pattern, options);
      ASSERT_GE(handle, 1) << pattern;
      for (const std::string& text : texts) {
        SCOPED_TRACE(std::string(pattern) + " options " + std::to_string(options) + " on " +
                     std::to_string(text.size()) + " bytes");
        EXPECT_EQ(matchWith("regex_match_all_c", text, handle).substrings,
                  expected(pattern, options, text, true).substrings);
        EXPECT_EQ(matchWith("regex_match_c", text, handle).substrings,
                  expected(pattern, options, text, false).substrings);
      }
    }
  }
}

// Inputs a plugin can pass that would hold the thread for hundreds of milliseconds to
// seconds, under the production bound and the real clock: each ends with
// PCRE_ERROR_MATCHLIMIT, the one-call natives too. Where every match needs a character
// the subject lacks, the answer ("no match") comes before the engine starts
// (TheByteEveryMatchHoldsIsLookedForFirst), so those subjects hold one where no match
// can use it: after a line break or a space, or before anything a match could start
// with.
TEST_F(TimeBound, StallsEndAsTheMatchLimit) {
  const std::string as(kMaxString, 'a');
  const std::string as2(kMaxString - 2, 'a');
  const std::string accents = testText("comb.txt");
  std::string abLine = repeated("ab", 2539);
  abLine.back() = '\n';
  std::string hundred = "(?:";
  for (int i = 0; i < 100; i++) hundred += (i ? "|a{8000}" : "a{8000}") + std::to_string(i);
  hundred += ")";
  struct Row {
    const char* what;
    std::string pattern;
    int options;
    std::string subject;
  } rows[] = {
      {"an e-mail finder", "(?:\\w+\\.)*\\w+@", 0, as2 + " @"},
      // A comment between an item and its quantifier is nothing (a(?#)* is a*): read
      // as text, the repeats went unseen and the call ran unbounded (186-434 ms).
      {"the same with comments", "(?:\\w(?#)+\\.)(?#)*\\w(?#c)+@", 0, as2 + " @"},
      {"an atomic run", "(?>[\\w.+-]+)@", 0, as2 + " @"},
      {"a run to the end", "\\w.*=", 0, "=" + as2},
      {"an atomic repeated group", "(?>(?:a|b)*)c", 0, as2 + " c"},
      {"a cluster, then x", "\\Xx", PCRE_UTF8, accents.substr(0, accents.size() - 2) + " x"},
      // \X after .*: each step .* backtracks tries a cluster that runs to the end (found
      // by the worst-input search: 0.3-0.5 s with no callout before \X).
      {"a cluster after .*", "(?s:.*[\\w.].*\\X)[^b]", PCRE_UTF8,
       "-BSa" + accents.substr(1, accents.size() - 5)},
      {"200 clusters", "\\X{200,}", PCRE_UTF8, accents},
      {"four long counted repeats", "(?:a{8000}b|a{8000}c|a{8000}d|a{8000}e)", 0, as},
      {"a hundred of them", hundred, 0, as},
      // Those the work budget had stopped, and still must stop.
      {"a global match of (a+)+$|.", "(a+)+$|.", 0,
       repeated(std::string(21, 'a') + "b", kMaxString)},
      {"(a+)+$ on runs of 18", "(a+)+$", 0, repeated(std::string(18, 'a') + "b", kMaxString)},
      {"the same in the interpreter", "(a+)+$|.", PCRE_FIRSTLINE,
       repeated(std::string(21, 'a') + "b", kMaxString)},
      {"a back reference to a long group", "^(a{5000,}?)a*\\1b", 0, as2 + "\nb"},
      // Adjacent repeats of one item, and .* around an item: their backtracking at one
      // start position passes no group (the worst inputs a search found; seconds to
      // minutes without callouts between the repeats).
      {"three runs of letters", "[a-z]*[a-z]*[a-z]*=", PCRE_UTF8, abLine + "="},
      {"three runs, replaced", "[a-z]*[a-z]*[a-z]*\\.", 0, std::string(2539, 'x') + "\x85 ."},
      {"three runs of \\N", "\\N*\\N*\\N*@", 0, std::string(5332, '\x0b') + "\n@"},
      {"three runs of [^\\n]", "[^\\n]*[^\\n]*[^\\n]*b", 0, as2 + "\nb"},
      {"three runs of a", "a*a*a*b", 0, as2 + "\nb"},
      {"three runs of a quoted a", "\\Qa\\E*\\Qa\\E*\\Qa\\E*=", 0, as2 + "\n="},
      {"three runs of \\H", "\\H*\\H*\\H*\\.", 0, "ab[z" + accents.substr(0, 8187) + " ."},
      {"three runs of \\s", "\\s*\\s*\\s*=", PCRE_NEWLINE_ANY,
       repeated("\r\n", kMaxString - 2) + "x="},
      {"two .* around an item", "[\\w.].*..* ", PCRE_UTF8 | PCRE_UCP,
       " " + repeated("a.", kMaxString - 2) + "B"},
      {"the same after x", "x.*..* ", PCRE_DOTALL, " " + std::string(kMaxString - 2, 'x') + "\x80"},
      // The engine will not take a callout inside a group of so large a count (it
      // repeats the group's code): the limit of each position grows with the time left.
      {"optional items of a large count", "(?:\\S?){6304}\\S{6304}", 0, std::string(8000, 'a')},
      {"the same in the interpreter", "(?:\\S{1,3152}){1,3152}b", PCRE_FIRSTLINE,
       "b" + repeated("e\xCC\x81\xC2\xA0", kMaxString - 1)},
      {"the same in a group", "(?s:.*..*b)\\R", PCRE_UTF8 | PCRE_UCP,
       testText("chat.txt").substr(0, kMaxString)},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    const cell handle = compileEx(row.pattern, row.options);
    ASSERT_GE(handle, 1);
    for (const char* native : {"regex_match_c", "regex_match_all_c"}) {
      const Answer a = matchWith(native, row.subject, handle);
      EXPECT_EQ(a.rc, -2) << native;
      EXPECT_EQ(a.resultCell, PCRE_ERROR_MATCHLIMIT) << native;
    }
    const Replaced r = replace(handle, row.subject, kMaxString, "x");
    EXPECT_EQ(r.rc, -2);
    EXPECT_EQ(r.resultCell, PCRE_ERROR_MATCHLIMIT);
    EXPECT_EQ(r.text, row.subject) << "the text is left as it was";
  }
}

// On a chat line the plain compile runs first, under a low limit at each position; the
// exponential cases run again guarded and stop at the bound. A clock that moves on 1 ms
// at every read makes that quick on any machine. The one-call natives keep no handle.
uint64_t g_fakeNow = 0;
uint64_t fastClock() { return g_fakeNow += 1000000; }

TEST_F(TimeBound, ExponentialCasesOnChatLinesEndAsTheMatchLimit) {
  control->cpuNanoseconds = fastClock;
  control->cheapNanoseconds = nullptr;
  std::string message;
  for (int i = 0; i < 15; i++) message += "abcdefghi ";
  message += "!";
  const std::string runs = repeated(std::string(21, 'a') + "b", 127);
  struct Row {
    const char* pattern;
    std::string subject;
  } rows[] = {
      {"^(\\w+\\s?)+$", message}, {"(a+)+$|.", runs}, {"(x+x+)+y", std::string(60, 'x') + "zy"}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.pattern);
    const cell handle = compileEx(row.pattern, 0);
    for (const char* native : {"regex_match_c", "regex_match_all_c"}) {
      const Answer a = matchWith(native, row.subject, handle);
      EXPECT_EQ(a.rc, -2) << native;
      EXPECT_EQ(a.resultCell, PCRE_ERROR_MATCHLIMIT) << native;
    }
    plugin.reset();
    const cell result = ref(-77);
    EXPECT_EQ(call("regex_match", {str(row.subject), str(row.pattern), result, arr(64), 63}), -2);
    EXPECT_EQ(plugin.at(result), PCRE_ERROR_MATCHLIMIT);
  }
}

// A pattern of no repeat whose every engine call records many groups, in the
// interpreter and in the JIT: a global match over 16 KB makes two calls at every byte
// (45 ms and 24-31 ms of the engine alone for 40 empty groups), so a long subject runs
// guarded and reads the clock, where a short one runs plain and never does. A clock
// that moves on 1 ms at every read tells the two apart on any machine.
TEST_F(TimeBound, ManyGroupsCountInTheWorkOfAPosition) {
  control->cpuNanoseconds = fastClock;
  control->cheapNanoseconds = nullptr;
  std::string groups = "(*UCP)";
  for (int i = 0; i < 40; i++) groups += "()";
  for (int options : {PCRE_NEWLINE_ANYCRLF, PCRE_DOTALL}) {
    SCOPED_TRACE(options == PCRE_DOTALL ? "JIT" : "interpreter");
    const cell handle = compileEx(groups, options);
    ASSERT_GE(handle, 1);
    const Answer longText = matchWith("regex_match_all_c", std::string(kMaxString, '1'), handle);
    EXPECT_EQ(longText.rc, -2);
    EXPECT_EQ(longText.resultCell, PCRE_ERROR_MATCHLIMIT);
    const Replaced replaced = replace(handle, std::string(kMaxString, '1'), kMaxString, "");
    EXPECT_EQ(replaced.rc, -2);
    const Answer shortText = matchWith("regex_match_all_c", std::string(400, '1'), handle);
    EXPECT_EQ(shortText.rc, 401 * 41);
  }
}

uint64_t g_slowNow = 0;
uint64_t slowClock() { return g_slowNow += 100; }

// A branch that begins with a repeat of one character (\w+, [^,]*) lets the JIT try
// the start positions far more cheaply than one at a time: over 16 KB of "a", the
// engine alone ends these in well under a millisecond, though each position would scan
// to the end. The guarded compile keeps that (its callout there comes after the
// repeat), and so gives the engine's answer in a few tens of thousands of callouts,
// where one before the repeat would pass one at every step of every position (over a
// hundred million). Where a capturing group holds the leading repeat, or the pattern
// runs in the interpreter, the engine's own skip of starts is gone with any callout,
// and the guarded compile skips them itself: after a try fails, every start its
// repeat's run of characters covered fails too, so each later start passes one callout
// that refuses it (some 33,000 callouts in all). A clock that moves on 100 ns at every
// callout tells these apart on any machine: the bound is reached after 150,000.
TEST_F(TimeBound, ALeadingRepeatOfOneCharacterTriesStartsCheaply) {
  control->cpuNanoseconds = slowClock;
  control->cheapNanoseconds = nullptr;
  control->ticks = 1;
  const std::string as(16320, 'a');
  const std::string marks = repeated("\x13@a", 16320);  // a word boundary around each "a"
  // The engine's answers (its interpreter, which has no such start-up, takes seconds
  // over these).
  struct Row {
    const char* pattern;
    std::string subject;
    std::vector<std::string> substrings;  // of the match, none for no match
  } rows[] = {
      // Found by the bounded differential fuzz target.
      {"(?:\\w+.)\\*\\w+@", as, {}},
      {"(?:\\w+.)\\*\\w+@", as + "*b@", {as + "*b@"}},
      {"\\w+.x|b", as, {}},
      {"(?:b|\\w+?.x)", as, {}},
      {"(?:[^,]*(?:y|z))", as, {}},
      {"\\Qa\\E*b\\Qa\\E*", as, {}},
      // After a word boundary (found by the fuzz target: 0.07 ms alone, 316 ms with the
      // callout before the \b).
      {"\\b.*=", as + "\n=", {}},
      {"\\b.*=", as + "=", {as + "="}},
      // The skip of the guarded compile.
      {"(\\w+)@", as, {}},
      {"(\\w+)\\s", as, {}},
      {"(\\w+).x", as, {}},
      {"((\\w+)).x", as, {}},
      {"(?<name>\\w+?)@", as, {}},
      {"([\\w.]+)@([\\w.]+)", as, {}},
      {"([\\w.]+)@([\\w.]+)", as + "@b.c", {as + "@b.c", as, "b.c"}},
      {"(\\w+)\\s", as + " ", {as + " ", as}},
      {"(*ANYCRLF)\\w+@", as, {}},
      {"(*ANYCRLF)(\\w*)=", as + "=", {as + "=", as}},
      {"(*CRLF)[\\w.]+@[\\w.]+\\.\\w+", as, {}},
      // The skip of one branch (found by the fuzz target: 0.16-0.23 ms alone, -8 when the
      // branch was tried from every start), which leaves the others to be tried from
      // the starts its failed run covered: the empty branch, and a@ at the end.
      {"\\b(\\}+]||||||||.+-)@", marks, {}},
      {"\\b(|.+[-=])@", marks, {}},
      {"\\b(.+[-=])@", marks, {}},
      {"(?:x|\\b(.+[-=]))@", marks, {}},
      {"x|(.+[-=])@", as, {}},
      {"(?:(.+=)|a@)", as + "@", {"a@"}},
      {"((\\w+=)|(a@))", as + "@", {"a@", "a@", "", "a@"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.pattern);
    const cell handle = compileEx(row.pattern, 0);
    ASSERT_GE(handle, 1);
    const cell pairs = static_cast<cell>(row.substrings.size());
    expectAnswersUnbounded(handle, row.subject, [&](bool) {
      return Answer{pairs, pairs, row.substrings};
    });
  }
}

// Further in, a branch that begins with a repeat keeps its callout before the repeat:
// once per try of the branch, where after the repeat it would run at every step the
// repeat backtracks. Over tags, (.*h) backtracks over the rest of the text from every
// "[b]": the engine alone ends it in a few milliseconds (the bounded differential fuzz
// target found it refused). With a clock that moves on 100 ns at every callout the bound
// is reached after 150,000 callouts: some 900 give the engine's answer, one at each
// step of .* would be over a million.
TEST_F(TimeBound, ARepeatFurtherInKeepsItsCalloutBeforeIt) {
  control->cpuNanoseconds = slowClock;
  control->cheapNanoseconds = nullptr;
  control->ticks = 1;
  const std::string tags = repeated("[b]x[/b] ", 4000);
  for (const std::string& subject : {tags, tags + "h[/b]"}) {
    for (const char* pattern :
         {"(?s)\\[(\\w+)\\](.*h)\\[/\\1\\]", "\\[(\\w+)\\](?:x|.*h)\\[/\\1\\]"}) {
      SCOPED_TRACE(std::string(pattern) + (subject == tags ? "" : ", then h[/b]"));
      const cell handle = compileEx(pattern, 0);
      ASSERT_GE(handle, 1);
      expectAnswersUnbounded(handle, subject,
                             [&](bool all) { return expected(pattern, 0, subject, all); });
    }
  }
}

// With callouts in a pattern the JIT no longer looks for the character every match
// holds before it tries a start: \b(\b.*\b^1)\b over 16 KB without a "1" is 0.14 ms
// alone and 360 ms with one callout (found by the bounded differential fuzz target).
// The guarded compile's operations look for it themselves, and pass no callout at all.
// The clock moves on 100 ns a callout.
TEST_F(TimeBound, TheByteEveryMatchHoldsIsLookedForFirst) {
  control->cpuNanoseconds = slowClock;
  control->cheapNanoseconds = nullptr;
  control->ticks = 1;
  struct Row {
    const char* pattern;
    int options;
    std::string subject;
  } rows[] = {
      {"\\b(\\b.*\\b^1)\\b", 0, repeated("the \x06]", 16320)},
      // Cubic at each start without an "x"; with one anywhere, it matches at once.
      {"[^b]*[^b]*[^b]*x", PCRE_CASELESS, "\xC2\xA0" + testText("comb.txt").substr(0, 4093)},
  };
  for (const Row& row : rows) {
    const cell handle = compileEx(row.pattern, row.options);
    ASSERT_GE(handle, 1);
    const std::string& text = row.subject;
    for (const char* native : {"regex_match_c", "regex_match_all_c"}) {
      SCOPED_TRACE(std::string(row.pattern) + " " + native);
      const unsigned long before = control->timeouts;
      const uint64_t clockBefore = g_slowNow;
      EXPECT_EQ(matchWith(native, text, handle).rc, 0);
      EXPECT_EQ(control->timeouts, before);
      // A few readings of the clock, none at a callout: one at each start would be
      // thousands.
      EXPECT_LT(g_slowNow - clockBefore, 10u * 100u);
    }
  }
}

// A group of so large a count that its callouts would take the compile past the
// engine's size limit keeps those outside it, and one after it: each completion of the
// group passes that one. Without them only the engine's limit at each position bounds
// the work, and a step of \X over a long cluster costs microseconds: raised fourfold,
// that limit let one call run 75 ms (the search of bench/worst_search.cpp found it).
// With a clock that moves on 100 ns at every read, the bound (0.05 ms here) is reached
// at the callouts (hundreds of them), not at the engine's limit.
TEST_F(TimeBound, AGroupOfALargeCountReadsTheClockAfterEachCompletion) {
  control->cpuNanoseconds = slowClock;
  control->cheapNanoseconds = nullptr;
  control->ticks = 1;
  control->boundNanoseconds = 50000;
  std::string text =
      "abs\r\xC2\x85"
      "1";
  while (text.size() + 2 <= 8191) text += "\xCC\x81";
  const cell handle = compileEx("(?:\\X*?){5539}e\\x{301}", PCRE_UTF8 | PCRE_UCP);
  ASSERT_GE(handle, 1);
  for (const char* native : {"regex_match_c", "regex_match_all_c"}) {
    SCOPED_TRACE(native);
    const unsigned long before = control->timeouts;
    const Answer a = matchWith(native, text, handle);
    EXPECT_EQ(a.rc, -2);
    EXPECT_EQ(a.resultCell, PCRE_ERROR_MATCHLIMIT);
    EXPECT_EQ(control->timeouts, before + 1) << "the clock ended it";
  }
  // The same group on a subject it matches at once still answers.
  control->boundNanoseconds = production.boundNanoseconds;
  const cell optional = compileEx("(?:\\S?){6304}\\S{6304}", 0);
  EXPECT_EQ(matchWith("regex_match_c", std::string(12608, 'a'), optional).rc, 1);
}

// The skip of starts changes no answer: patterns that begin with a repeat of one
// character, and others near them that must not skip (a back reference, a bounded
// repeat, a "|" of the whole pattern, a lookbehind to the start, a verb), give the
// engine's answers from the guarded compile on texts where runs fail and then match.
// So do branches that begin with one, whose skip leaves the other branches to be tried
// from the same starts, and a plugin's own callouts of the skip's numbers, which are no
// skip.
TEST_F(TimeBound, ALeadingRunsSkipGivesTheEnginesAnswers) {
  control->boundNanoseconds = UINT64_MAX / 2;
  control->guardFromLength = 0;
  const std::string texts[] = {"aaaa bbb@ ccc@d",
                               "ab1 cd2@e3 x@",
                               repeated("word ", 60) + "w@x",
                               "aaa=aaa==b",
                               testText("chat.txt").substr(0, 3000),
                               "caf\xC3\xA9@ \xC3\xA9t\xC3\xA9 \xC3\xA9@x"};
  const char* patterns[] = {
      "(\\w+)@",
      "(\\w+)\\s\\w+@",
      "(\\w+?)@",
      "((\\w+))=",
      "(\\w*)=+b",
      "(\\w{2,})@",
      "([^ ]+)@(\\w)",
      "(?:(\\w+))\\b@?",
      "(\\w+)\\1",
      "(\\w{1,3})@",
      "(\\w+)@|=",
      "(\\w+)(?<=a)=",
      "(\\w+)(*SKIP)@",
      "(\\w+)(*PRUNE)=",
      "(.+)@",
      "([a-z]+)(?=\\d)",
      "\\b(|\\w+=)@",
      "(?:x|(\\w+))@",
      "\\b(\\w+)@",
      "((\\w+=)|(\\w@))",
      "(?:(\\w+)=|\\w+@)",
      "x|\\B(\\w+)@",
      "(?C254)(?:\\w|\\w\\w)(?C253)@",
  };
  for (const char* pattern : patterns) {
    // PCRE_NEWLINE_ANYCRLF keeps the pattern on the interpreter.
    for (int options : {0, PCRE_UTF8, PCRE_NEWLINE_ANYCRLF}) {
      const cell handle = compileEx(pattern, options);
      ASSERT_GE(handle, 1) << pattern;
      for (const std::string& text : texts) {
        SCOPED_TRACE(std::string(pattern) + " options " + std::to_string(options) + " on " +
                     text.substr(0, 20));
        EXPECT_EQ(matchWith("regex_match_all_c", text, handle).substrings,
                  expected(pattern, options, text, true).substrings);
        EXPECT_EQ(matchWith("regex_match_c", text, handle).substrings,
                  expected(pattern, options, text, false).substrings);
      }
    }
  }
}

// At one start position (anchored patterns), adjacent repeats and a repeat before a
// long text backtrack without passing a group: the callouts between the repeats read the
// clock there. The clock moves on 1 ms at every read, so that the bound ends the call
// (counted in the control's timeouts) long before the engine's own limit could.
TEST_F(TimeBound, AdjacentRepeatsReadTheClockWithinOnePosition) {
  control->cpuNanoseconds = fastClock;
  control->cheapNanoseconds = nullptr;
  control->ticks = 1;
  const std::string text = std::string(2000, 'a') + "bcx";
  const std::string longTail = "^a*" + std::string(40, 'a') + "c";
  for (const std::string& pattern :
       {std::string("^a*a*a*b$"), std::string("^[a-z]*[a-z]*[a-z]*b$"), std::string("^a.*..*b$"),
        std::string("(?s)^a.*..*b$"), std::string("^\\w*\\w*\\w*b$"), longTail}) {
    SCOPED_TRACE(pattern);
    const cell handle = compileEx(pattern, 0);
    ASSERT_GE(handle, 1);
    const unsigned long before = control->timeouts;
    const Answer a = matchWith("regex_match_c", text, handle);
    EXPECT_EQ(a.rc, -2);
    EXPECT_EQ(a.resultCell, PCRE_ERROR_MATCHLIMIT);
    EXPECT_EQ(control->timeouts, before + 1) << "the bound, not the engine's limit, ended it";
  }
}

// With the bound out of reach, the same patterns and their unanchored forms give the
// engine's answers from the guarded compile, on texts where they match and where they
// backtrack.
TEST_F(TimeBound, AdjacentRepeatsGuardedGiveTheEnginesAnswers) {
  control->boundNanoseconds = UINT64_MAX / 2;
  control->guardFromLength = 0;
  const std::string texts[] = {std::string(300, 'a') + "bcx", "k=v, key = \"value\" x=",
                               repeated("ab.", 400) + "\n=", "x" + std::string(200, '\n') + "x y"};
  const char* patterns[] = {"a*a*a*b",          "[a-z]*[a-z]*[a-z]*=", "x.*..* ",
                            "(?s)x.*..*y",      "[^\\n]*[^\\n]*b",     "\\w+\\s*=\\s*\"[^\"]*\"",
                            "(a*)(b*)?(a*)\\.", "a?a?a?a?aaaa",        "[ab]*?\\.[ab.]*="};
  for (const char* pattern : patterns) {
    const cell handle = compileEx(pattern, 0);
    ASSERT_GE(handle, 1) << pattern;
    for (const std::string& text : texts) {
      SCOPED_TRACE(std::string(pattern) + " on " + text.substr(0, 20));
      EXPECT_EQ(matchWith("regex_match_all_c", text, handle).substrings,
                expected(pattern, 0, text, true).substrings);
      EXPECT_EQ(matchWith("regex_match_c", text, handle).substrings,
                expected(pattern, 0, text, false).substrings);
    }
  }
}

// Ordinary work on the longest subjects a plugin can pass, with the bound raised so
// that only the answers count: none of it comes near the engine's limits.
TEST_F(TimeBound, LegitimateWorkloadsOnTheLongestSubjectsAnswer) {
  control->boundNanoseconds = UINT64_MAX / 2;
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
  const std::string manyX = "xQ" + std::string(30, 'a') + "\n" + std::string(16000, 'b');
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
      // Thousands of steps of backtracking at the one place a match may start.
      {"one start on a long subject", "x(.*)(.*)(.*)(.*)Q", 0, manyX, 1, 5, 1},
      {"the same in the interpreter", "x(.*)(.*)(.*)(.*)Q", PCRE_FIRSTLINE, manyX, 1, 5, 1},
      // A group of so large a count that its guarded compile has one callout only.
      {"optional items of a large count", "(?:\\S?){6304}\\S{6304}", 0, std::string(12608, 'a'), 1,
       1, 1},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    const cell handle = compileEx(row.pattern, row.options);
    ASSERT_GE(handle, 1);
    const Answer all = matchWith("regex_match_all_c", row.subject, handle);
    EXPECT_EQ(all.rc, static_cast<cell>(row.matches * row.pairsPerMatch));
    const Replaced r = replace(handle, row.subject, kMaxString, "");
    EXPECT_EQ(r.rc, static_cast<cell>(row.replaced));
  }
}

}  // namespace
