// The natives that read a handle's last match operation match by match: the number of
// matches, where each begins in regex_substr's numbering and how many substrings it
// recorded, byte offsets, named groups, and the pattern's group count. Each after a
// single match, a global match and a replace, with unset groups and shared names.
#include <limits.h>
#include <pcre.h>

#include "module_fixture.h"

namespace {

// A handle's results as the natives give them: per match, its start in regex_substr's
// numbering and the offsets of each of its substrings.
struct MatchView {
  cell start;
  std::vector<std::pair<cell, cell>> offsets;
  bool operator==(const MatchView& o) const { return start == o.start && offsets == o.offsets; }
};
void PrintTo(const MatchView& m, std::ostream* os) {
  *os << "{start " << m.start << ":";
  for (const auto& p : m.offsets) *os << " (" << p.first << ", " << p.second << ")";
  *os << "}";
}

enum class Operation { kMatch, kMatchAll, kReplace };

class MatchReading : public ModuleTest {
 protected:
  // Long subjects: only the answers count, under valgrind too.
  MatchReading() : ModuleTest(TimeBoundSetting::Raised) {}
  // The handle's matches as a plugin reads them, one by one.
  std::vector<MatchView> matches(cell handle) {
    std::vector<MatchView> out;
    const cell count = call("regex_match_count", {handle});
    for (cell m = 0; m < count; m++) {
      MatchView view{call("regex_match_start", {handle, m}), {}};
      const cell groups = call("regex_match_groups", {handle, m});
      for (cell g = 0; g < groups; g++) {
        const cell start = ref(-7), end = ref(-7);
        EXPECT_EQ(call("regex_substr_offset", {handle, view.start + g, start, end}), 1);
        view.offsets.emplace_back(plugin.at(start), plugin.at(end));
      }
      out.push_back(view);
    }
    return out;
  }
  cell run(Operation operation, cell handle, const std::string& subject,
           const std::string& tmpl = "", cell flags = 0) {
    switch (operation) {
      case Operation::kMatch:
        return call("regex_match_c", {str(subject), handle, ref()});
      case Operation::kMatchAll:
        return call("regex_match_all_c", {str(subject), handle, ref()});
      case Operation::kReplace:
        break;
    }
    return replace(handle, subject, static_cast<cell>(subject.size() + 63), tmpl, flags).rc;
  }
  // regex_substr_name into an array of maxLen + 1 cells filled with 'z'.
  cell substrName(cell handle, cell match, const std::string& name, std::string* out,
                  cell maxLen = 63) {
    const cell buffer = arr(host::cellsForMaxLength(maxLen), 'z');
    const cell rc = call("regex_substr_name", {handle, match, str(name), buffer, maxLen});
    *out = plugin.readString(buffer);
    return rc;
  }
};

const char* const kAddress = "(\\d{1,3}(?:\\.\\d{1,3}){3})(?::(\\d{1,5}))?";
const char* const kHosts = "hosts 1.2.3.4 and 5.6.7.8:99 and 9.9.9.9";

TEST_F(MatchReading, EachMatchOfEachOperationWithItsOwnSubstrings) {
  const std::vector<MatchView> hosts = {
      {0, {{6, 13}, {6, 13}}},
      {2, {{18, 28}, {18, 25}, {26, 28}}},
      {5, {{33, 40}, {33, 40}}},
  };
  const std::vector<MatchView> unsetGroups = {
      {0, {{0, 1}, {-1, -1}, {-1, -1}, {0, 1}}},
      {4, {{1, 2}, {-1, -1}, {1, 2}}},
  };
  using O = Operation;
  struct Row {
    const char* pattern;
    O operation;
    const char* subject;
    const char* tmpl;
    cell flags;
    std::vector<MatchView> expected;
  } rows[] = {
      {kAddress, O::kMatchAll, kHosts, "", 0, hosts},
      {kAddress, O::kMatch, kHosts, "", 0, {hosts[0]}},
      // A replace records every match of the text, whatever its flags replace.
      {kAddress, O::kReplace, kHosts, "[$1]", 0, hosts},
      {kAddress, O::kReplace, kHosts, "[$1]", 2, hosts},
      {kAddress, O::kReplace, kHosts, "$_$_", 4 | 1, hosts},
      {kAddress, O::kMatchAll, "no hosts", "", 0, {}},
      {kAddress, O::kMatch, "no hosts", "", 0, {}},
      {kAddress, O::kReplace, "no hosts", "x", 0, {}},
      // An unset group before the highest one that took part is recorded as (-1, -1);
      // one after it is not recorded.
      {"(x)?(b)|(a)(y)?", O::kMatchAll, "ab", "", 0, unsetGroups},
      {"x*", O::kMatchAll, "ab", "", 0, {{0, {{0, 0}}}, {1, {{1, 1}}}, {2, {{2, 2}}}}},
      // \K in a lookahead: the match starts after it ends.
      {"(?=ab\\K)", O::kMatch, "ab", "", 0, {{0, {{2, 0}}}}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.pattern) + " on " + row.subject + ", flags " +
                 std::to_string(row.flags));
    const cell handle = compileEx(row.pattern);
    ASSERT_GT(handle, 0);
    run(row.operation, handle, row.subject, row.tmpl, row.flags);
    EXPECT_EQ(matches(handle), row.expected);
    // Past the last match and the last substring there is nothing.
    const cell count = static_cast<cell>(row.expected.size());
    const cell pairs =
        row.expected.empty()
            ? 0
            : row.expected.back().start + static_cast<cell>(row.expected.back().offsets.size());
    const cell start = ref(-7), end = ref(-7);
    for (cell match : {count, -1, INT_MAX, INT_MIN}) {
      EXPECT_EQ(call("regex_match_start", {handle, match}), -1) << match;
      EXPECT_EQ(call("regex_match_groups", {handle, match}), 0) << match;
    }
    for (cell index : {pairs, -1, INT_MAX, INT_MIN}) {
      EXPECT_EQ(call("regex_substr_offset", {handle, index, start, end}), 0) << index;
    }
    EXPECT_EQ(plugin.at(start), -7);
    EXPECT_EQ(plugin.at(end), -7);
  }
  EXPECT_TRUE(host.log().empty());
}

// The starts are summed once per global match: a later match operation with other
// counts must not see the earlier one's.
TEST_F(MatchReading, StartsFollowTheLatestMatchOperation) {
  const cell handle = compileEx("(a)|(b)(c)?");
  run(Operation::kMatchAll, handle, "ab");
  EXPECT_EQ(call("regex_match_start", {handle, 1}), 2);
  run(Operation::kMatchAll, handle, "bca");
  EXPECT_EQ(call("regex_match_start", {handle, 1}), 4);
  run(Operation::kMatch, handle, "bca");
  EXPECT_EQ(call("regex_match_start", {handle, 1}), -1);
  EXPECT_EQ(call("regex_match_count", {handle}), 1);
  run(Operation::kReplace, handle, "abab", "-");
  EXPECT_EQ(matches(handle).back().start, 7);
  // Thousands of matches read one by one, each start where the counts put it.
  std::string many;
  for (int i = 0; i < 5000; i++) many += i % 2 ? "bc" : "a";
  ASSERT_GT(run(Operation::kMatchAll, handle, many), 0);
  ASSERT_EQ(call("regex_match_count", {handle}), 5000);
  for (cell m = 0; m < 5000; m++) {
    ASSERT_EQ(call("regex_match_start", {handle, m}), m / 2 * 6 + (m % 2 ? 2 : 0)) << m;
  }
}

TEST_F(MatchReading, NamedGroupsOfEachMatch) {
  const std::string longName(32, 'n');
  const cell dup = compileEx("(?<n>a)|(?<n>b)(?<m>c)?|(?<" + longName + ">d)", PCRE_DUPNAMES);
  ASSERT_GT(dup, 0);
  run(Operation::kMatchAll, dup, "abcd");
  struct Row {
    cell match;
    std::string name;
    cell rc;
    std::string text;
  } rows[] = {
      {0, "n", 1, "a"},
      {1, "n", 1, "b"},  // the first group of the name that took part
      {1, "m", 1, "c"},
      {0, "m", 0, ""},  // a group after the highest that took part
      {2, longName, 1, "d"},
      {2, "n", 0, ""},  // none of the groups of the name took part
      {3, "n", 0, ""},  // no such match: the name exists
      {-1, "n", 0, ""},
      {0, "nope", -1, ""},
      {3, "nope", -1, ""},  // no such match: the name does not exist either
      {0, longName + "n", -1, ""},
      {0, "", -1, ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE("match " + std::to_string(row.match) + ", name " + row.name);
    std::string text;
    EXPECT_EQ(substrName(dup, row.match, row.name, &text), row.rc);
    EXPECT_EQ(text, row.text) << "the buffer holds the group or is emptied";
  }
  // A pattern without names, and one without results, know no name or have no match.
  std::string text;
  const cell plain = compile("(a)");
  EXPECT_EQ(substrName(plain, 0, "a", &text), -1);
  EXPECT_EQ(substrName(compileEx("(?<n>a)"), 0, "n", &text), 0);
  // A name read after a single match, cut as regex_substr cuts.
  const cell utf = compile("(?<word>\\S+)");
  run(Operation::kMatch, utf, "a\xC3\xA9");
  EXPECT_EQ(substrName(utf, 0, "word", &text, 2), 1);
  EXPECT_EQ(text, "a");
  EXPECT_EQ(substrName(utf, 0, "word", &text, -1), 1) << "a negative bound is 16383";
  EXPECT_EQ(text, "a\xC3\xA9");
  EXPECT_TRUE(host.log().empty());
}

TEST_F(MatchReading, CaptureCountOfThePattern) {
  struct Row {
    cell handle;
    cell groups;
  } rows[] = {
      {compile("abc"), 0},
      {compile("(a)(?:b)(c)", "i"), 2},
      {compileEx("(?<x>a)(b)(?<y>c)(d)?", PCRE_DUPNAMES), 4},
      {compileEx("(a)(?<n>b)", PCRE_NO_AUTO_CAPTURE), 1},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(call("regex_capture_count", {row.handle}), row.groups) << row.handle;
  }
}

TEST_F(MatchReading, InvalidHandlesAreLoggedAndWriteNothing) {
  const cell freed = compile("(?<n>a)");
  call("regex_free", {ref(freed)});
  const cell start = ref(-7), end = ref(-7);
  const cell buffer = arr(8, 'z');
  for (cell handle : {0, -3, freed, 99}) {
    SCOPED_TRACE(handle);
    EXPECT_EQ(call("regex_match_count", {handle}), 0);
    EXPECT_EQ(call("regex_match_start", {handle, 0}), -1);
    EXPECT_EQ(call("regex_match_groups", {handle, 0}), 0);
    EXPECT_EQ(call("regex_substr_offset", {handle, 0, start, end}), 0);
    EXPECT_EQ(call("regex_substr_name", {handle, 0, str("n"), buffer, 7}), 0);
    EXPECT_EQ(call("regex_capture_count", {handle}), -1);
    const std::string line = "[REGEX] Invalid regex handle " + std::to_string(handle);
    EXPECT_EQ(logText(), std::vector<std::string>(6, line));
  }
  EXPECT_EQ(plugin.at(start), -7);
  EXPECT_EQ(plugin.at(end), -7);
  EXPECT_EQ(plugin.readString(buffer), "zzzzzzzz");
}

}  // namespace
