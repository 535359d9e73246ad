// Handles are handed out lowest free slot first, whatever order slots were freed in and
// however they became free: regex_free, a rejected pattern, or a one-call match that
// found nothing.
#include <random>
#include <set>

#include "module_fixture.h"

namespace {

class HandleReuse : public ModuleTest {
 protected:
  cell matchOnce(const std::string& subject, const std::string& pattern) {
    return call("regex_match", {str(subject), str(pattern), ref(), arr(64), 63});
  }
  cell freeHandle(cell handle) { return call("regex_free", {ref(handle)}); }
};

TEST_F(HandleReuse, LowestFreeSlotFirstUnderRandomFreesAndCompiles) {
  std::mt19937 rng(8);
  std::set<cell> live, freed;
  cell slots = 0;
  // What the next slot-taking call must return: the lowest freed slot, else a new one.
  auto expectedNext = [&] { return freed.empty() ? slots + 1 : *freed.begin(); };
  auto took = [&](cell handle) {
    if (freed.erase(handle) == 0) slots++;
    live.insert(handle);
  };
  for (int i = 0; i < 200; i++) took(compile("a"));
  for (int step = 0; step < 4000; step++) {
    const cell next = expectedNext();
    switch (rng() % 5) {
      case 0:
      case 1:
        if (!live.empty()) {
          auto it = live.begin();
          std::advance(it, rng() % live.size());
          const cell handle = *it;
          ASSERT_EQ(freeHandle(handle), 1);
          live.erase(it);
          freed.insert(handle);
        }
        break;
      case 2:
        ASSERT_EQ(compile("b+"), next) << "step " << step;
        took(next);
        break;
      case 3:
        // Takes the slot and leaves it free again: the next call gets the same one.
        ASSERT_EQ(compile("(unclosed"), -1);
        if (next == slots + 1) {
          slots++;
          freed.insert(next);
        }
        break;
      case 4:
        if (rng() % 2) {
          ASSERT_EQ(matchOnce("xyz", "a"), 0);  // no match: the slot is free again
          if (next == slots + 1) {
            slots++;
            freed.insert(next);
          }
        } else {
          ASSERT_EQ(matchOnce("abc", "b"), next) << "step " << step;
          took(next);
        }
        break;
    }
  }
  EXPECT_TRUE(logText().empty());
}

}  // namespace
