#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>

#include "AString.h"
#include "Vector.h"

namespace {

// Hands out `blocksLeft` more blocks, then fails every allocation, as exhausted memory
// does.
struct RationedPolicy {
  static int blocksLeft;
  void* am_malloc(size_t bytes) {
    if (blocksLeft == 0) return nullptr;
    blocksLeft--;
    return malloc(bytes);
  }
  void am_free(void* block) { free(block); }
};
int RationedPolicy::blocksLeft = 0;

// Capacity after each of a run of appends, one item at a time: the block is taken when
// the count would pass the capacity, starting at 8 and doubling.
TEST(Vector, GrowthPolicyOnAppend) {
  Vector<int> v;
  EXPECT_EQ(v.capacity(), 0u);
  struct Row {
    size_t appends;
    size_t capacity;
  } rows[] = {{1, 8}, {7, 8}, {8, 8}, {9, 16}, {16, 16}, {17, 32}, {33, 64}};
  size_t done = 0;
  for (const Row& row : rows) {
    while (done < row.appends) ASSERT_TRUE(v.append(static_cast<int>(done++)));
    EXPECT_EQ(v.capacity(), row.capacity) << "after " << row.appends << " appends";
  }
  for (size_t i = 0; i < v.length(); i++) ASSERT_EQ(v[i], static_cast<int>(i));
  // extend adds its items in one step, under the same policy.
  int* added = v.extend(40);
  ASSERT_NE(added, nullptr);
  EXPECT_EQ(added, &v[33]);
  EXPECT_EQ(v.length(), 73u);
  EXPECT_EQ(v.capacity(), 128u);
}

TEST(Vector, ReserveGrowsInOneStepToAPowerOfTwoFromEight) {
  struct Row {
    size_t reserve;
    size_t capacity;
  } rows[] = {{0, 0}, {1, 8}, {8, 8}, {9, 16}, {100, 128}};
  for (const Row& row : rows) {
    Vector<int> v;
    ASSERT_TRUE(v.reserve(row.reserve));
    EXPECT_EQ(v.capacity(), row.capacity) << "reserve " << row.reserve;
    EXPECT_EQ(v.length(), 0u);
  }
  Vector<int> v;
  for (int i = 0; i < 5; i++) ASSERT_TRUE(v.append(i));
  ASSERT_TRUE(v.reserve(20));  // 5 + 20 from 8: 16, then 32
  EXPECT_EQ(v.capacity(), 32u);
  EXPECT_EQ(v[4], 4);
}

// Counts the items alive: every constructor adds one, the destructor takes it back.
struct Counted {
  static int alive;
  Counted() { alive++; }
  Counted(Counted&&) { alive++; }
  ~Counted() { alive--; }
};
int Counted::alive = 0;

// Growth destroys each item it moves from; clear() destroys the items and keeps the
// block; the destructor destroys what is left.
TEST(Vector, ClearKeepsStorageAndDestroysItems) {
  Counted::alive = 0;
  {
    Vector<Counted> v;
    for (int i = 0; i < 10; i++) ASSERT_TRUE(v.append(Counted()));
    EXPECT_EQ(Counted::alive, 10) << "growth from 8 to 16 left moved-from items alive";
    const size_t capacity = v.capacity();
    v.clear();
    EXPECT_EQ(Counted::alive, 0);
    EXPECT_EQ(v.length(), 0u);
    EXPECT_EQ(v.capacity(), capacity);
    for (int i = 0; i < 3; i++) ASSERT_TRUE(v.append(Counted()));
    v.removeLast();
    EXPECT_EQ(Counted::alive, 2);
  }
  EXPECT_EQ(Counted::alive, 0);
}

// An item of the vector appended to it when its block is full: growth moves the items
// and frees the old block, and the appended item must come from where it moved to
// (ASan reports a read of the freed block). By copy and by move.
TEST(Vector, AppendOfItsOwnItemWhenFull) {
  Vector<std::string> v;
  // Long enough to live on the heap, so that a read of the moved-from item shows.
  for (int i = 0; i < 8; i++) ASSERT_TRUE(v.append(std::string(24, static_cast<char>('a' + i))));
  ASSERT_EQ(v.length(), v.capacity());
  ASSERT_TRUE(v.append(v[3]));
  EXPECT_EQ(v[8], std::string(24, 'd'));
  EXPECT_EQ(v[3], std::string(24, 'd'));
  while (v.length() < v.capacity()) ASSERT_TRUE(v.append(std::string("filler")));
  ASSERT_TRUE(v.append(std::move(v[5])));
  EXPECT_EQ(v.back(), std::string(24, 'f'));
  EXPECT_EQ(v.length(), 17u);
}

TEST(Vector, ItemsMoveIntact) {
  Vector<AString> v;
  for (int i = 0; i < 20; i++) {
    AString s;
    s = std::to_string(i).c_str();
    ASSERT_TRUE(v.append(static_cast<AString&&>(s)));
  }
  for (int i = 0; i < 20; i++) EXPECT_STREQ(v[i].chars(), std::to_string(i).c_str());
}

// Growth that cannot get its block fails and leaves the vector as it was: items, count
// and capacity. Once memory is back, the same growth succeeds.
TEST(Vector, FailedGrowthLeavesTheVectorAsItWas) {
  RationedPolicy::blocksLeft = 1;
  Vector<AString, RationedPolicy> v;
  for (int i = 0; i < 8; i++) {
    AString s;
    ASSERT_TRUE(s.assign(std::to_string(i).c_str()));
    ASSERT_TRUE(v.append(static_cast<AString&&>(s)));
  }
  ASSERT_EQ(v.capacity(), 8u);
  AString extra;
  ASSERT_TRUE(extra.assign("extra"));
  EXPECT_FALSE(v.append(static_cast<AString&&>(extra)));
  EXPECT_STREQ(extra.chars(), "extra") << "a failed append does not take the item";
  EXPECT_FALSE(v.reserve(1));
  EXPECT_FALSE(v.appendMany(3, [](size_t) { return AString(); }));
  EXPECT_EQ(v.length(), 8u);
  Vector<int, RationedPolicy> ints;
  EXPECT_EQ(ints.extend(1), nullptr);
  EXPECT_EQ(ints.length(), 0u);
  EXPECT_EQ(v.capacity(), 8u);
  for (int i = 0; i < 8; i++) EXPECT_STREQ(v[i].chars(), std::to_string(i).c_str());

  RationedPolicy::blocksLeft = 1;
  EXPECT_TRUE(v.append(static_cast<AString&&>(extra)));
  EXPECT_EQ(v.capacity(), 16u);
  EXPECT_STREQ(v[8].chars(), "extra");
  EXPECT_STREQ(v[7].chars(), "7");
}

// A size that would wrap around is refused before anything is allocated.
TEST(Vector, SizeThatWouldWrapAroundFails) {
  RationedPolicy::blocksLeft = 1;
  Vector<double, RationedPolicy> v;
  EXPECT_FALSE(v.reserve(SIZE_MAX / 4));
  EXPECT_FALSE(v.reserve(SIZE_MAX));
  ASSERT_TRUE(v.append(1.0));
  EXPECT_FALSE(v.reserve(SIZE_MAX));
  EXPECT_FALSE(v.appendMany(SIZE_MAX / 2 + 1, [](size_t) { return 0.0; }));
  EXPECT_EQ(v.extend(SIZE_MAX), nullptr);
  EXPECT_EQ(v.length(), 1u);
  EXPECT_EQ(RationedPolicy::blocksLeft, 0) << "only the append took a block";
}

// release() drops the block unless it is no larger than asked; clear() always keeps it.
TEST(Vector, ReleaseKeepsOnlyASmallBlock) {
  Vector<int> v;
  ASSERT_TRUE(v.reserve(60));  // capacity 64
  ASSERT_TRUE(v.append(1));
  v.release(64);
  EXPECT_EQ(v.capacity(), 64u);
  EXPECT_EQ(v.length(), 0u);
  ASSERT_TRUE(v.reserve(100));  // capacity 128
  v.release(64);
  EXPECT_EQ(v.capacity(), 0u);
  ASSERT_TRUE(v.append(7)) << "a released vector grows again from nothing";
  EXPECT_EQ(v.capacity(), 8u);
  EXPECT_EQ(v[0], 7);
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
