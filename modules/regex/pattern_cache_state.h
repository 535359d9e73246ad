// What the cache of compiled patterns holds, its limits and what it has done: a plain
// record, which the instrumented module file also hands to the tests (they read the
// counts and may lower the limits).
#ifndef REGEX_PATTERN_CACHE_STATE_H
#define REGEX_PATTERN_CACHE_STATE_H

struct PatternCacheState {
  // At most this many patterns, holding at most this many bytes, are kept.
  unsigned long maxEntries;
  unsigned long maxBytes;

  // Kept now: all of them, and those no handle holds (the only ones that may go).
  unsigned long entries;
  unsigned long bytes;
  unsigned long idleEntries;
  unsigned long idleBytes;

  // Since the module was loaded: compiles served from the cache, compiles that had to
  // compile, patterns dropped to make room, and patterns compiled without being kept
  // (no room among the patterns in use, or no memory for the cache's index).
  unsigned long hits;
  unsigned long misses;
  unsigned long evictions;
  unsigned long bypasses;
};

// Exported by the instrumented module file under this name.
#define REGEX_PATTERN_CACHE_SYMBOL "ZORVEN_TestPatternCache"
typedef PatternCacheState* (*REGEX_PATTERN_CACHE_FN)();

#endif
