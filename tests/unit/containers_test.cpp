#include <gtest/gtest.h>
#include <sys/resource.h>

#include "AString.h"
#include "Vector.h"

namespace {

// Capacity after each of a run of appends, one item at a time: the block is taken when
// the count would reach the capacity, starting at 8 and doubling.
TEST(Vector, GrowthPolicyOnAppend) {
  Vector<int> v;
  EXPECT_EQ(v.capacity(), 0u);
  struct Row {
    size_t appends;
    size_t capacity;
  } rows[] = {{1, 8}, {7, 8}, {8, 8}, {9, 16}, {16, 16}, {17, 32}, {33, 64}};
  size_t done = 0;
  for (const Row& row : rows) {
    while (done < row.appends) v.append(static_cast<int>(done++));
    EXPECT_EQ(v.capacity(), row.capacity) << "after " << row.appends << " appends";
  }
  for (size_t i = 0; i < v.length(); i++) ASSERT_EQ(v[i], static_cast<int>(i));
}

TEST(Vector, ReserveGrowsInOneStepToAPowerOfTwoFromEight) {
  struct Row {
    size_t reserve;
    size_t capacity;
  } rows[] = {{0, 8}, {1, 8}, {8, 8}, {9, 16}, {100, 128}};
  for (const Row& row : rows) {
    Vector<int> v;
    v.reserve(row.reserve);
    EXPECT_EQ(v.capacity(), row.capacity) << "reserve " << row.reserve;
    EXPECT_EQ(v.length(), 0u);
  }
  Vector<int> v;
  for (int i = 0; i < 5; i++) v.append(i);
  v.reserve(20);  // 5 + 20 from 8: 16, then 32
  EXPECT_EQ(v.capacity(), 32u);
  EXPECT_EQ(v[4], 4);
}

TEST(Vector, ClearKeepsStorageAndDestroysItems) {
  Vector<AString> v;
  for (int i = 0; i < 10; i++) {
    AString s;
    s = "name";
    v.append(static_cast<AString&&>(s));
  }
  const size_t capacity = v.capacity();
  v.clear();
  EXPECT_EQ(v.length(), 0u);
  EXPECT_EQ(v.capacity(), capacity);
}

TEST(Vector, ItemsMoveIntact) {
  Vector<AString> v;
  for (int i = 0; i < 20; i++) {
    AString s;
    s = std::to_string(i).c_str();
    v.append(static_cast<AString&&>(s));
  }
  for (int i = 0; i < 20; i++) EXPECT_STREQ(v[i].chars(), std::to_string(i).c_str());
}

// Runs in the death test's child: a small address space, so the block cannot be had.
void reserveBeyondTheAddressSpace() {
  rlimit limit;
  limit.rlim_cur = limit.rlim_max = 256u << 20;
  setrlimit(RLIMIT_AS, &limit);
  Vector<char> v;
  v.reserve(512u << 20);
}

TEST(VectorDeathTest, ExhaustedMemoryWritesTheLineAndAborts) {
  EXPECT_DEATH(reserveBeyondTheAddressSpace(), "^OUT OF MEMORY\n$");
}

TEST(VectorDeathTest, SizeThatWouldWrapAroundCountsAsExhaustedMemory) {
  Vector<double> v;
  EXPECT_DEATH(v.reserve(SIZE_MAX / 4), "^OUT OF MEMORY\n$");
}

TEST(AString, EmptyOwnsNothingAndReadsAsEmptyText) {
  AString s;
  EXPECT_STREQ(s.chars(), "");
  EXPECT_EQ(s.length(), 0u);
  s = "";
  EXPECT_STREQ(s.chars(), "");
  EXPECT_EQ(s.compare(""), 0);
}

TEST(AString, AssignCopiesAndCompareOrdersLikeStrcmp) {
  char source[] = "group";
  AString s;
  s = source;
  source[0] = 'X';  // the string holds its own copy
  EXPECT_STREQ(s.chars(), "group");
  EXPECT_EQ(s.length(), 5u);
  EXPECT_EQ(s.compare("group"), 0);
  EXPECT_LT(s.compare("grouq"), 0);
  EXPECT_GT(s.compare("grou"), 0);
  s = "other";
  EXPECT_STREQ(s.chars(), "other");
}

TEST(AString, MoveLeavesTheSourceEmpty) {
  AString a;
  a = "name";
  AString b(static_cast<AString&&>(a));
  EXPECT_STREQ(b.chars(), "name");
  EXPECT_STREQ(a.chars(), "");
  EXPECT_EQ(a.length(), 0u);
}

}  // namespace
