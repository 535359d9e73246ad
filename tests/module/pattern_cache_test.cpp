// The cache of compiled patterns, through the instrumented module file and its record of
// the cache: handles of one pattern stay independent, a rejected pattern is reported as
// without the cache, the least recently used pattern no handle holds goes first, a
// compile goes around a cache whose patterns are all in use, the limits hold, and
// detach empties it.
#include <pcre.h>

#include <string>
#include <vector>

#include "instrumented_module.h"
#include "module_fixture.h"

namespace {

class PatternCache : public InstrumentedModuleTest {
 protected:
  void SetUp() override {
    InstrumentedModuleTest::SetUp();
    ASSERT_EQ(host.attach(), ZORVEN_OK);
    ASSERT_EQ(cache->entries, 0u) << "a fresh attach starts with an empty cache";
    start = *cache;
  }
  void TearDown() override { host.detach(); }

  cell str(const std::string& s) { return plugin.string(s); }
  cell compile(const std::string& pattern, const std::string& letters = "") {
    return host.call(plugin, "regex_compile",
                     {str(pattern), plugin.ref(-9), plugin.array(64), 63, str(letters)});
  }
  cell compileEx(const std::string& pattern, int options) {
    return host.call(plugin, "regex_compile_ex",
                     {str(pattern), options, plugin.array(64), 63, plugin.ref(-9)});
  }
  void free(cell handle) { ASSERT_EQ(host.call(plugin, "regex_free", {plugin.ref(handle)}), 1); }
  // Compiles and frees at once: the pattern stays in the cache, held by no handle.
  void use(const std::string& pattern) {
    const cell h = compile(pattern);
    ASSERT_GE(h, 1) << pattern;
    free(h);
  }
  cell matchC(cell handle, const std::string& subject) {
    return host.call(plugin, "regex_match_c", {str(subject), handle, plugin.ref(-9)});
  }
  std::string substr(cell handle, cell index) {
    const cell buffer = plugin.array(64);
    host.call(plugin, "regex_substr", {handle, index, buffer, 63});
    return plugin.readString(buffer);
  }
  // Whether compiling `pattern` finds it in the cache (the compile's handle is freed).
  bool cached(const std::string& pattern) {
    const unsigned long hits = cache->hits;
    use(pattern);
    return cache->hits == hits + 1;
  }

  // The counts since SetUp (the module file may have served other tests before).
  unsigned long evictions() const { return cache->evictions - start.evictions; }
  unsigned long bypasses() const { return cache->bypasses - start.bypasses; }

  PatternCacheState start{};
};

TEST_F(PatternCache, HandlesOfOnePatternAreIndependent) {
  const cell first = compile("(\\w+)@(\\w+)");
  const unsigned long hits = cache->hits;
  const cell second = compile("(\\w+)@(\\w+)");
  ASSERT_EQ(cache->hits, hits + 1) << "the second compile is served from the cache";
  ASSERT_NE(first, second);
  ASSERT_EQ(matchC(first, "mail alice@example now"), 3);
  ASSERT_EQ(matchC(second, "bob@home"), 3);
  EXPECT_EQ(substr(first, 1), "alice");
  EXPECT_EQ(substr(second, 1), "bob");
  // Freeing one leaves the other, its results and its pattern as they were.
  free(first);
  EXPECT_EQ(substr(second, 2), "home");
  EXPECT_EQ(matchC(second, "x carol@site"), 3);
  EXPECT_EQ(substr(second, 1), "carol");
  EXPECT_EQ(cache->entries, 1u);
  EXPECT_EQ(cache->idleEntries, 0u) << "one handle still holds it";
  free(second);
  EXPECT_EQ(cache->idleEntries, 1u);

  // regex_match's handles too, each with its own match.
  const cell result = plugin.ref(-9);
  const cell a = host.call(plugin, "regex_match",
                           {str("a1"), str("([a-z])(\\d)"), result, plugin.array(64), 63});
  const cell b = host.call(plugin, "regex_match",
                           {str("b2"), str("([a-z])(\\d)"), result, plugin.array(64), 63});
  ASSERT_GE(a, 1);
  ASSERT_GE(b, 1);
  EXPECT_EQ(substr(a, 0), "a1");
  EXPECT_EQ(substr(b, 0), "b2");
}

TEST_F(PatternCache, KeyedByTheBytesAndTheOptionsLettersStandFor) {
  ASSERT_GE(compile("abc", "i"), 1);
  const unsigned long hits = cache->hits;
  ASSERT_GE(compile("abc"), 1);
  EXPECT_EQ(cache->hits, hits) << "other options, another pattern";
  ASSERT_GE(compileEx("abc", PCRE_CASELESS), 1);
  ASSERT_GE(compileEx("abc", PCRE_CASELESS | PCRE_NO_UTF8_CHECK), 1);
  EXPECT_EQ(cache->hits, hits + 2) << "letters and options are the same key; the engine "
                                      "always checks a pattern's UTF-8";
  ASSERT_GE(compileEx("abc", PCRE_CASELESS | PCRE_MULTILINE), 1);
  ASSERT_GE(compile("abcd"), 1);
  EXPECT_EQ(cache->hits, hits + 2);
  ASSERT_GE(compile(std::string("abc\0", 4) + "d"), 1);  // the plugin's string ends at the NUL
  EXPECT_EQ(cache->hits, hits + 3);
  EXPECT_EQ(cache->entries, 4u) << "abc with i, abc, abc with i and m, abcd";
}

struct Rejected {
  cell rc;
  cell offset;
  std::string message;
  bool operator==(const Rejected& o) const {
    return rc == o.rc && offset == o.offset && message == o.message;
  }
};
std::ostream& operator<<(std::ostream& os, const Rejected& r) {
  return os << "{" << r.rc << ", " << r.offset << ", \"" << r.message << "\"}";
}

// A rejected pattern's message and offset through each compiling native, cold and with
// a cache full of its neighbours: the same text under other options, which compiles.
TEST_F(PatternCache, ARejectedPatternIsReportedAsWithoutTheCache) {
  struct Row {
    std::string pattern;
    int options;
  };
  const Row rows[] = {
      {"a(b", 0},           {"ab\xC3", PCRE_UTF8},  // invalid UTF-8, in UTF-8 mode only
      {"a\\Cb", PCRE_UTF8},                         // refused by the module after the compile
      {"x(*UTF8)\\C", 0},   {"(?<n>a)(?<n>b)", 0},  // duplicate names without the option
      {"(?1)(?2)(?3)", 0},                          // groups that do not exist
  };
  auto reject = [&](const char* native, const Row& row) {
    const cell message = plugin.array(64);
    const cell cellOut = plugin.ref(-9);
    const cell rc =
        native == std::string("regex_compile_ex")
            ? host.call(plugin, native, {str(row.pattern), row.options, message, 63, cellOut})
            : host.call(plugin, native,
                        {str("ab"), str(row.pattern), row.options, message, 63, cellOut});
    return Rejected{rc, plugin.at(cellOut), plugin.readString(message)};
  };
  for (const char* native : {"regex_compile_ex", "regex_match_all"}) {
    for (const Row& row : rows) {
      SCOPED_TRACE(std::string(native) + " " + row.pattern);
      // Without the cache: no pattern may be kept.
      cache->maxEntries = 0;
      const Rejected cold = reject(native, row);
      ASSERT_EQ(cold.rc, -1);
      cache->maxEntries = start.maxEntries;
      // The neighbours: the same text under other options, and every start of it.
      for (int options : {0, PCRE_CASELESS, PCRE_UTF8 | PCRE_NO_UTF8_CHECK}) {
        for (size_t n = 1; n <= row.pattern.size(); n++) {
          const cell h = compileEx(row.pattern.substr(0, n), options);
          if (h > 0) free(h);
        }
      }
      ASSERT_GE(cache->entries, 3u);
      const unsigned long entries = cache->entries;
      EXPECT_EQ(reject(native, row), cold);
      EXPECT_EQ(reject(native, row), cold) << "the second time too";
      EXPECT_EQ(cache->entries, entries) << "a rejected pattern is not kept";
    }
  }
}

TEST_F(PatternCache, TheLeastRecentlyUsedPatternNoHandleHoldsGoesFirst) {
  cache->maxEntries = 3;
  use("a");
  use("b");
  use("c");
  const cell held = compile("d-held");  // no room: a is the least recently used
  ASSERT_GE(held, 1);
  EXPECT_EQ(evictions(), 1u);
  EXPECT_TRUE(cached("b"));  // b, then c, are used again: b is now the least recent
  EXPECT_TRUE(cached("c"));
  EXPECT_EQ(cache->entries, 3u);
  use("e");  // evicts b, the least recently used idle pattern; d-held is in use
  EXPECT_EQ(evictions(), 2u);
  EXPECT_TRUE(cached("c"));
  EXPECT_TRUE(cached("d-held"));
  EXPECT_TRUE(cached("e"));
  EXPECT_FALSE(cached("a"));  // compiled again: it takes the place of c
  EXPECT_FALSE(cached("b"));
  EXPECT_EQ(cache->entries, 3u);
  EXPECT_EQ(matchC(held, "d-held"), 1);
}

TEST_F(PatternCache, ACompileGoesAroundACacheWhosePatternsAreAllInUse) {
  cache->maxEntries = 2;
  const cell a = compile("(a)");
  const cell b = compile("(b)");
  const cell c = compile("(c)");
  ASSERT_GE(c, 1);
  EXPECT_EQ(bypasses(), 1u);
  EXPECT_EQ(cache->entries, 2u);
  EXPECT_EQ(evictions(), 0u) << "a pattern in use never goes";
  EXPECT_EQ(matchC(c, "xc"), 2);
  EXPECT_EQ(substr(c, 1), "c");
  const cell c2 = compile("(c)");  // not kept, so compiled again
  EXPECT_EQ(bypasses(), 2u);
  free(c);
  EXPECT_EQ(matchC(c2, "c"), 2);
  free(c2);
  // Once a handle lets go of one, there is room again.
  free(a);
  EXPECT_FALSE(cached("(c)"));
  EXPECT_EQ(evictions(), 1u);
  EXPECT_TRUE(cached("(c)"));
  EXPECT_EQ(matchC(b, "b"), 2);
}

TEST_F(PatternCache, CountsAndBytesStayWithinTheLimits) {
  // The limits a server gets (module_limits.h), as numbers: the memory a server's
  // plugins may leave in the cache is measured against these.
  EXPECT_EQ(start.maxEntries, 512u);
  EXPECT_EQ(start.maxBytes, 4u * 1024 * 1024);
  // Patterns no handle holds, past the limit of patterns.
  for (int i = 0; i < 700; i++) use("p" + std::to_string(i) + "(\\d+)");
  EXPECT_EQ(cache->entries, cache->maxEntries);
  EXPECT_EQ(cache->idleEntries, cache->entries);
  EXPECT_LE(cache->bytes, cache->maxBytes);
  EXPECT_EQ(evictions(), 700u - cache->maxEntries);

  // Patterns held by handles: those beyond the limit go around the cache.
  std::vector<cell> handles;
  for (int i = 0; i < 600; i++) handles.push_back(compile("held" + std::to_string(i)));
  EXPECT_EQ(cache->entries, cache->maxEntries);
  EXPECT_EQ(cache->idleEntries, 0u);
  EXPECT_EQ(bypasses(), 600u - cache->maxEntries);
  for (size_t i = 0; i < handles.size(); i++) {
    ASSERT_EQ(matchC(handles[i], "held" + std::to_string(i)), 1);
  }
  for (cell h : handles) free(h);

  // The limit of bytes: a pattern larger than it is never kept, and the patterns kept
  // hold at most that many bytes.
  host.detach();
  ASSERT_EQ(host.attach(), ZORVEN_OK);
  use("(\\w+) (\\d+)");
  const unsigned long one = cache->bytes;
  ASSERT_GT(one, 0u);
  cache->maxBytes = 3 * one;
  for (int i = 0; i < 20; i++) {
    use("(\\w+) (\\d+) " + std::to_string(i % 10));
    EXPECT_LE(cache->bytes, cache->maxBytes);
  }
  EXPECT_GE(cache->entries, 2u);
  const unsigned long before = bypasses();
  use(std::string(5000, 'x') + "(\\w+)");
  EXPECT_EQ(bypasses(), before + 1);
  EXPECT_LE(cache->bytes, cache->maxBytes);
}

TEST_F(PatternCache, DetachEmptiesTheCache) {
  const unsigned long liveBefore = hooks->liveBytes;
  use("(?<name>a)b");
  const cell held = compile("held");
  ASSERT_GE(held, 1);
  cache->maxEntries = 7;
  ASSERT_EQ(cache->entries, 2u);
  host.detach();
  EXPECT_EQ(cache->entries, 0u);
  EXPECT_EQ(cache->bytes, 0u);
  EXPECT_EQ(cache->idleEntries, 0u);
  EXPECT_EQ(cache->idleBytes, 0u);
  EXPECT_EQ(cache->maxEntries, start.maxEntries) << "the limits are the module's own again";
  EXPECT_EQ(hooks->liveBytes, liveBefore);
  ASSERT_EQ(host.attach(), ZORVEN_OK);
  EXPECT_FALSE(cached("(?<name>a)b"));
}

}  // namespace
