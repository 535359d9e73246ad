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
#ifndef REGEX_PATTERN_CACHE_H
#define REGEX_PATTERN_CACHE_H

#include <pcre.h>
#include <stddef.h>
#include <stdint.h>

#include "CRegEx.h"
#include "Vector.h"
#include "guarded_pattern.h"
#include "pattern_cache_state.h"

// The cache's limits: about how many patterns a server's plugins use in a map, and a
// few megabytes of engine code; a large pattern with its JIT code can take hundreds of
// kilobytes.
#define REGEX_CACHE_MAX_ENTRIES 512
#define REGEX_CACHE_MAX_BYTES (4UL << 20)

// Everything compiling one pattern with one set of options gives. Kept small: a server
// may hold thousands of handles of distinct patterns.
struct CompiledPattern {
  pcre* re = nullptr;
  // The engine's study with the JIT's code; null for a pattern the interpreter runs.
  pcre_extra* jit = nullptr;
  // The named groups, in the order of the engine's name table; null when there are none.
  Vector<RegEx::NamedGroup>* names = nullptr;
  int numSubpatterns = 0;  // capturing groups + 1
  // The engine's study for the interpreter, for a pattern the interpreter runs (null
  // when the engine has nothing to add). Every interpreter call takes its study data,
  // or the JIT's (the anchored retries run in the interpreter): studyDataOf.
  pcre_extra* study = nullptr;

  // What the time bound needs (time_bound.h): from which subject length the matches
  // run from the guarded compile, which is built by the first call that needs it
  // (`guardTried` then true; null if it could not be had), and whether the work at one
  // start position may grow with the subject (GuardNeed::mayGrow; the flags below).
  uint32_t guardLength = UINT32_MAX;
  GuardedPattern* guarded = nullptr;

  // The cache's record of it. The key, the pattern's bytes, follows the object in its
  // block: the cache's index and the guarded compile read it.
  unsigned long references = 0;
  size_t bytes = 0;
  uint32_t hash = 0;
  int options = 0;
  size_t length = 0;
  CompiledPattern* bucketNext = nullptr;
  // The patterns no handle holds, least recently used first.
  CompiledPattern* idlePrev = nullptr;
  CompiledPattern* idleNext = nullptr;
  bool utf8 = false;  // asked of the compiled pattern, so that (*UTF8) counts
  bool kept = false;  // in the cache's index
  bool mayGrow = false;
  bool guardTried = false;
  const char* key() const { return reinterpret_cast<const char*>(this + 1); }
};

// The study data in an engine study, or null.
inline void* studyDataOf(const pcre_extra* study) {
  return study && (study->flags & PCRE_EXTRA_STUDY_DATA) ? study->study_data : nullptr;
}

class PatternCache {
 public:
  PatternCache(unsigned long maxEntries, unsigned long maxBytes);
  ~PatternCache();
  PatternCache(const PatternCache&) = delete;
  PatternCache& operator=(const PatternCache&) = delete;

  // A reference to `pattern` compiled with `options`, from the cache or compiled now;
  // null when the pattern is rejected, with the message and offset the compile gives
  // (REGEX_OUT_OF_MEMORY and 0 when memory ran out). `path` other than Policy (tests
  // choosing the engine) neither looks in the cache nor is kept there.
  CompiledPattern* acquire(const char* pattern, int options, RegEx::EnginePath path,
                           const char** error, int* errorOffset);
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

 private:
  CompiledPattern* find(uint32_t hash, const char* pattern, size_t length, int options) const;
  // Whether a pattern of `bytes` would fit once every idle pattern had gone.
  bool couldKeep(size_t bytes) const;
  void keep(CompiledPattern* compiled);
  void evict(CompiledPattern* victim);
  void unlinkIdle(CompiledPattern* compiled);
  void destroy(CompiledPattern* compiled);

  const unsigned long defaultMaxEntries_;
  const unsigned long defaultMaxBytes_;
  PatternCacheState state_;
  CompiledPattern** buckets_;
  CompiledPattern* idleFirst_;
  CompiledPattern* idleLast_;
};

// The newline convention (PCRE_NEWLINE_* bits, 0 for the engine's default) of a
// PCRE_FIRSTLINE pattern, whose guarded compile checks the first line in its callout;
// -1 for the others.
int firstLineNewline(const CompiledPattern* compiled);

// The module's cache, which every RegEx compile goes through.
PatternCache& patternCache();

#endif
