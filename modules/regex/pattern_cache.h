// Compiled patterns shared between handles, and the cache that keeps them for the next
// compile of the same pattern.
//
// Plugins compile the same few patterns again and again (a chat hook calls regex_match
// on every message), and the engine's compile, with its JIT compile, costs many times a
// match. So a compile first looks for the pattern in the cache, by its bytes and its
// options (flag letters count as the options they stand for), and a handle compiled
// from it shares the engine's compiled code, its JIT code and everything the module
// derives from them with every other handle of the same pattern. What belongs to one
// call (the match limits) is never written there: the engine calls take it from a
// record of their own. A handle holds its own results, and freeing it only drops its
// reference.
//
// The cache is bounded by patterns and by bytes. A pattern no handle holds may go to
// make room, the least recently used first; a pattern in use never goes. When there is
// no room among the patterns in use, a compile goes around the cache: the pattern is
// compiled as before and released with its last handle. The module empties the cache
// when it is detached.
//
// The compile itself, and everything it gives, is compiled_pattern.h's: the cache keeps
// only its index by hash, the references and the list of idle patterns, and counts the
// bytes the compile reports.
#ifndef REGEX_PATTERN_CACHE_H
#define REGEX_PATTERN_CACHE_H

#include <stddef.h>
#include <stdint.h>

#include "compiled_pattern.h"
#include "jit_policy.h"  // EnginePath
#include "pattern_cache_state.h"

class PatternCache {
 public:
  PatternCache(unsigned long maxEntries, unsigned long maxBytes);
  ~PatternCache();
  PatternCache(const PatternCache&) = delete;
  PatternCache& operator=(const PatternCache&) = delete;

  // A reference to `pattern` compiled with `options`, from the cache or compiled now
  // (compiled_pattern.h); null when the pattern is rejected, with the message and offset
  // the compile gives (REGEX_OUT_OF_MEMORY and 0 when memory ran out). `path` other than
  // Policy (tests choosing the engine) neither looks in the cache nor is kept there.
  CompiledPattern* acquire(const char* pattern, int options, EnginePath path, const char** error,
                           int* errorOffset);
  // Drops a reference that acquire gave.
  void release(CompiledPattern* compiled);

  // Drops every pattern no handle holds; those still held go around the cache from now
  // on and are released with their last handle. The limits go back to those the cache
  // was made with, and the index's storage is released.
  void clear();

  PatternCacheState& state() { return state_; }

  // The guarded compile (guarded_pattern.h) of a pattern this cache gave, built on the
  // first call; null when it cannot be had. Its bytes count against the cache's limit
  // from then on, and room is made among the idle patterns.
  const GuardedPattern* guardedCompile(CompiledPattern* compiled);

  // The cache's record of a pattern it gave, in one block with the engine data and,
  // after the record, the key: the pattern's text, which the guarded compile is made
  // from too.
  struct Entry {
    CompiledPattern compiled;  // first: acquire hands out its address
    unsigned long references = 0;
    size_t bytes = 0;  // the engine data's, the record's and the key's
    uint32_t hash = 0;
    int options = 0;
    Entry* bucketNext = nullptr;
    // The patterns no handle holds, least recently used first.
    Entry* idlePrev = nullptr;
    Entry* idleNext = nullptr;
    bool kept = false;  // in the cache's index
    const char* key() const { return reinterpret_cast<const char*>(this + 1); }
  };
  // The record of a pattern this cache gave (for the tests of its bookkeeping).
  static const Entry& recordOf(const CompiledPattern* compiled) {
    return *reinterpret_cast<const Entry*>(compiled);
  }

 private:
  static Entry* entryOf(CompiledPattern* compiled) { return reinterpret_cast<Entry*>(compiled); }
  Entry* find(uint32_t hash, const char* pattern, int options) const;
  // Whether a pattern of `bytes` would fit once every idle pattern had gone.
  bool couldKeep(size_t bytes) const;
  void keep(Entry* entry);
  void evict(Entry* victim);
  void unlinkIdle(Entry* entry);
  void destroy(Entry* entry);

  const unsigned long defaultMaxEntries_;
  const unsigned long defaultMaxBytes_;
  PatternCacheState state_;
  Entry** buckets_;
  Entry* idleFirst_;
  Entry* idleLast_;
};

// The module's cache, which every RegEx compile goes through.
PatternCache& patternCache();

#endif
