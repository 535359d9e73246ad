// The pattern cache's bookkeeping on an instance of its own: references, the counts and
// bytes of the patterns kept and idle, and what clear does to patterns still held (the
// module never clears with handles alive, so only here is that path reached; ASan tells
// whether anything is released twice or not at all).
#include "pattern_cache.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using Path = EnginePath;

const PatternCache::Entry& record(const CompiledPattern* c) { return PatternCache::recordOf(c); }

class PatternCacheBookkeeping : public ::testing::Test {
 protected:
  CompiledPattern* acquire(const char* pattern, int options = 0, Path path = Path::Policy) {
    const char* error = nullptr;
    int offset = -1;
    CompiledPattern* c = cache.acquire(pattern, options, path, &error, &offset);
    EXPECT_NE(c, nullptr) << pattern << ": " << (error ? error : "");
    return c;
  }
  // The state adds up: the idle patterns are part of those kept.
  void expectConsistent() {
    const PatternCacheState& s = cache.state();
    EXPECT_LE(s.idleEntries, s.entries);
    EXPECT_LE(s.idleBytes, s.bytes);
    EXPECT_LE(s.entries, s.maxEntries);
    EXPECT_LE(s.bytes, s.maxBytes);
    EXPECT_EQ(s.entries == 0, s.bytes == 0);
    EXPECT_EQ(s.idleEntries == 0, s.idleBytes == 0);
  }

  PatternCache cache{3, 1UL << 20};
};

TEST_F(PatternCacheBookkeeping, ReferencesCountsAndBytes) {
  CompiledPattern* a = acquire("(a)(b)");
  CompiledPattern* again = acquire("(a)(b)");
  ASSERT_EQ(a, again);
  EXPECT_EQ(record(a).references, 2u);
  EXPECT_EQ(a->numSubpatterns, 3);
  EXPECT_EQ(cache.state().entries, 1u);
  EXPECT_EQ(cache.state().bytes, record(a).bytes);
  EXPECT_GT(record(a).bytes, sizeof(PatternCache::Entry));
  cache.release(a);
  EXPECT_EQ(cache.state().idleEntries, 0u);
  cache.release(again);
  EXPECT_EQ(cache.state().idleEntries, 1u);
  EXPECT_EQ(cache.state().idleBytes, record(a).bytes);
  expectConsistent();

  // The same text with other options, or compiled for one engine on purpose, is another
  // pattern; a forced engine never goes into the cache.
  CompiledPattern* caseless = acquire("(a)(b)", PCRE_CASELESS);
  CompiledPattern* interpreted = acquire("(a)(b)", 0, Path::Interpreter);
  EXPECT_NE(caseless, a);
  EXPECT_NE(interpreted, a);
  EXPECT_EQ(interpreted->jit, nullptr);
  EXPECT_FALSE(record(interpreted).kept);
  EXPECT_EQ(cache.state().entries, 2u);
  cache.release(interpreted);  // released at once: it was never kept
  cache.release(caseless);
  expectConsistent();

  // A guarded compile, built once, counts with its pattern.
  CompiledPattern* grows = acquire("(a+)+b");
  const size_t before = record(grows).bytes;
  const GuardedPattern* guarded = cache.guardedCompile(grows);
  ASSERT_NE(guarded, nullptr);
  EXPECT_EQ(cache.guardedCompile(grows), guarded);
  EXPECT_GT(record(grows).bytes, before);
  cache.release(grows);
  expectConsistent();
}

TEST_F(PatternCacheBookkeeping, ClearLeavesHeldPatternsToTheirLastRelease) {
  CompiledPattern* held = acquire("held(\\d)");
  CompiledPattern* idle = acquire("idle");
  cache.release(idle);
  cache.state().maxEntries = 1;  // cleared back to the cache's own limits
  cache.clear();
  EXPECT_EQ(cache.state().entries, 0u);
  EXPECT_EQ(cache.state().idleEntries, 0u);
  EXPECT_EQ(cache.state().maxEntries, 3u);
  EXPECT_FALSE(record(held).kept);
  // The held pattern still works and is not found any more; its release frees it.
  EXPECT_EQ(held->numSubpatterns, 2);
  CompiledPattern* fresh = acquire("held(\\d)");
  EXPECT_NE(fresh, held);
  cache.release(held);
  cache.release(fresh);
  expectConsistent();
  cache.clear();
  EXPECT_EQ(cache.state().entries, 0u);
}

TEST_F(PatternCacheBookkeeping, RandomUseKeepsTheCountsRight) {
  // Acquire and release patterns of a small set in a fixed pseudo-random order; the
  // counts must add up after every step, and in the end only idle patterns remain.
  CompiledPattern* held[8] = {};
  unsigned seed = 12345;
  for (int step = 0; step < 2000; step++) {
    seed = seed * 1103515245 + 12345;
    const int slot = static_cast<int>((seed >> 16) % 8);
    if (held[slot]) {
      cache.release(held[slot]);
      held[slot] = nullptr;
    } else {
      const std::string pattern = "p" + std::to_string((seed >> 8) % 6);
      held[slot] = acquire(pattern.c_str());
    }
    expectConsistent();
    if (::testing::Test::HasFailure()) FAIL() << "at step " << step;
  }
  for (CompiledPattern*& c : held) {
    if (c) cache.release(c);
  }
  EXPECT_EQ(cache.state().idleEntries, cache.state().entries);
  EXPECT_GT(cache.state().evictions, 0u);
  EXPECT_GT(cache.state().bypasses, 0u);
}

}  // namespace
