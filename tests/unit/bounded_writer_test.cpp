// The replacer's one writer: what it keeps of a run of writes at its bound, when it
// reports a cut, and that only a cut text loses a UTF-8 character cut short.
#include "bounded_writer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(BoundedWriter, KeepsWhatFitsAndOnlyACutLosesAnIncompleteCharacter) {
  struct Row {
    size_t limit;
    std::vector<std::string> writes;
    bool wholeCharacters;
    std::string text;
    bool cut;
  } rows[] = {
      {5, {"ab", "cd"}, false, "abcd", false},
      {4, {"ab", "cd"}, false, "abcd", false},  // filling the room exactly is no cut
      {3, {"ab", "cd"}, false, "abc", true},
      {3, {"ab", "", "cd", "e"}, false, "abc", true},  // nothing after the cut
      {0, {"a"}, false, "", true},
      {0, {""}, false, "", false},
      {2, {"a", "\xC3\xA9"}, true, "a", true},
      {2, {"a", "\xC3\xA9"}, false, "a\xC3", true},  // bytes only
      {3, {"a", "\xC3\xA9"}, true, "a\xC3\xA9", false},
      {4, {"a", "\xF0\x9F\x98\x80"}, true, "a", true},
      {4,
       {"a\xC3\xA9", "b", "c"},
       true,
       "a\xC3\xA9"
       "b",
       true},                                // cut between characters
      {5, {"a\xC3"}, true, "a\xC3", false},  // not cut: the writer's input is kept as it is
  };
  for (const Row& row : rows) {
    const std::string input = std::to_string(row.limit) + " " + testing::PrintToString(row.writes);
    std::vector<char> buffer(row.limit + 8, '#');
    BoundedWriter out(buffer.data(), row.limit);
    BoundedWriter counter(nullptr, row.limit);
    for (const std::string& one : row.writes) {
      const bool whole = out.write(one.data(), one.size());
      EXPECT_EQ(whole, !out.cut()) << input;
      counter.write(one.data(), one.size());
    }
    EXPECT_EQ(counter.length(), out.length()) << input << ": the count is what was written";
    EXPECT_EQ(counter.cut(), row.cut) << input;
    EXPECT_EQ(out.cut(), row.cut) << input;
    EXPECT_EQ(out.finish(row.wholeCharacters), row.text.size()) << input;
    EXPECT_EQ(std::string(buffer.data()), row.text) << input;
    for (size_t i = row.limit + 1; i < buffer.size(); i++) {
      EXPECT_EQ(buffer[i], '#') << input << ": wrote past the buffer";
    }
  }
}

// A text cut where it stands, as a replace cuts a string longer than its buffer.
TEST(BoundedWriter, CutsATextInPlace) {
  char text[] = "abc\xC3\xA9z";
  BoundedWriter out(text, 4);
  EXPECT_FALSE(out.keep(6));
  EXPECT_EQ(out.finish(true), 3u);
  EXPECT_STREQ(text, "abc");

  char fits[] = "abc";
  BoundedWriter room(fits, 3);
  EXPECT_TRUE(room.keep(3));
  EXPECT_EQ(room.finish(true), 3u);
  EXPECT_STREQ(fits, "abc");
}

}  // namespace
