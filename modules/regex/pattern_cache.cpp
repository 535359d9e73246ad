/*
 * Hands out reference-counted compiled patterns, reusing an earlier compile when the text and
 * options match. An entry in the index is either held by handles or, at zero references, linked in
 * the idle list, and only idle entries are evicted. An entry outside the index belongs to its
 * holders alone and is destroyed by the last release. The counters in the shared state must move
 * together with the index and the idle list, since the decision to keep a pattern is computed from
 * them.
 */
#include "pattern_cache.h"

#include <assert.h>
#include <string.h>

#include <stddef.h>
#include <new>

#include "module_limits.h"
#include "plugin_contract.h"  // REGEX_OUT_OF_MEMORY

namespace {

// acquire hands out the address of an entry's engine data, and release takes it back.
static_assert(offsetof(PatternCache::Entry, compiled) == 0, "the engine data opens the entry");

// As many chains as the cache keeps patterns at most: about one pattern a chain.
const size_t kBuckets = REGEX_CACHE_MAX_ENTRIES;

// Four bytes a step: patterns are short, and the hash is on every compile's path.
uint32_t hashOf(const char* pattern, size_t length, int options) {
  // Options and length seed the hash, so the same text under other options usually lands
  // elsewhere. A 6-byte pattern takes one 4-byte step and then two single-byte steps.
  uint32_t h = 0x9E3779B9u ^ static_cast<uint32_t>(options) ^ static_cast<uint32_t>(length);
  size_t i = 0;
  for (; i + 4 <= length; i += 4) {
    // Copied out because the pattern's address need not be aligned for a 32-bit read.
    uint32_t word;
    memcpy(&word, pattern + i, 4);
    h = ((h << 5) | (h >> 27)) ^ word;
    h *= 0x01000193u;
  }
  for (; i < length; i++) {
    h = ((h << 5) | (h >> 27)) ^ static_cast<unsigned char>(pattern[i]);
    h *= 0x01000193u;
  }
  return h ^ (h >> 16);
}

}  // namespace

PatternCache::PatternCache(unsigned long maxEntries, unsigned long maxBytes)
    : defaultMaxEntries_(maxEntries),
      defaultMaxBytes_(maxBytes),
      state_(),
      buckets_(nullptr),
      idleFirst_(nullptr),
      idleLast_(nullptr) {
  // These are the working limits, which a caller can change through state(); clear puts the
  // defaults back.
  state_.maxEntries = maxEntries;
  state_.maxBytes = maxBytes;
}

PatternCache::~PatternCache() { clear(); }

PatternCache::Entry* PatternCache::find(uint32_t hash, const char* pattern, int options) const {
  if (!buckets_) {
    return nullptr;
  }
  // The hash covers the length: an entry of another length rarely gets past it.
  for (Entry* e = buckets_[hash % kBuckets]; e; e = e->bucketNext) {
    if (e->hash == hash && e->options == options && strcmp(e->key(), pattern) == 0) {
      return e;
    }
  }
  return nullptr;
}

CompiledPattern* PatternCache::acquire(const char* pattern, int options, EnginePath path,
                                       const char** error, int* errorOffset) {
  assert(pattern);
  const bool shared = path == EnginePath::Policy;
  const size_t length = strlen(pattern);
  const uint32_t hash = hashOf(pattern, length, options);
  if (shared) {
    Entry* found = find(hash, pattern, options);
    if (found) {
      state_.hits++;
      // Zero references means the entry sits in the idle list, and it must leave it before
      // anything can evict it.
      if (found->references++ == 0) {
        unlinkIdle(found);
      }
      return &found->compiled;
    }
    // Counted before the compile, so a rejected pattern is a miss too.
    state_.misses++;
  }

  CompiledPattern compiled;
  if (!compilePattern(pattern, options, path, &compiled, error, errorOffset)) {
    return nullptr;
  }
  // The text is stored with every pattern: it is the cache's key, and what the guarded
  // compile is made from.
  const size_t keyBytes = length + 1;
  const size_t bytes = engineBytesOf(compiled) + sizeof(Entry) + keyBytes;
  // Decided before the entry exists, so that keep evicts nothing for a pattern that could not fit
  // anyway.
  const bool mayKeep = shared && couldKeep(bytes);
  void* block = ::operator new(sizeof(Entry) + keyBytes);
  if (!block) {
    releaseCompiledPattern(&compiled);
    *error = REGEX_OUT_OF_MEMORY;
    *errorOffset = 0;
    return nullptr;
  }
  Entry* entry = new (block) Entry;
  // The entry takes over the engine data here; the local copy must not be released after this.
  entry->compiled = compiled;
  entry->references = 1;
  entry->bytes = bytes;
  entry->hash = hash;
  entry->options = options;
  memcpy(entry + 1, pattern, keyBytes);
  if (mayKeep) {
    keep(entry);
  }
  if (shared && !entry->kept) {
    state_.bypasses++;
  }
  return &entry->compiled;
}

bool PatternCache::couldKeep(size_t bytes) const {
  const unsigned long heldEntries = state_.entries - state_.idleEntries;
  const unsigned long heldBytes = state_.bytes - state_.idleBytes;
  // The size is checked against the limit first, because the unsigned subtraction would otherwise
  // wrap. With a limit of 1000 and 700 bytes held, a pattern of 400 fails, as 700 is more than
  // 600.
  return heldEntries < state_.maxEntries && bytes <= state_.maxBytes &&
         heldBytes <= state_.maxBytes - bytes;
}

void PatternCache::keep(Entry* entry) {
  if (!buckets_) {
    buckets_ = static_cast<Entry**>(::operator new(kBuckets * sizeof(Entry*)));
    if (!buckets_) {
      return;  // no index: the pattern goes around the cache
    }
    memset(buckets_, 0, kBuckets * sizeof(Entry*));
  }
  // Room is made from the least recently used patterns no handle holds; couldKeep has
  // made sure that they make enough.
  while (state_.entries + 1 > state_.maxEntries || state_.bytes + entry->bytes > state_.maxBytes) {
    if (!idleFirst_) {
      return;
    }
    evict(idleFirst_);
  }
  Entry** bucket = &buckets_[entry->hash % kBuckets];
  entry->bucketNext = *bucket;
  *bucket = entry;
  entry->kept = true;
  state_.entries++;
  state_.bytes += entry->bytes;
}

// The victim must be idle and in the index: the walk has no end-of-chain check. Following the link
// rather than the entry lets the chain's head be removed like any other.
void PatternCache::evict(Entry* victim) {
  Entry** link = &buckets_[victim->hash % kBuckets];
  while (*link != victim) {
    link = &(*link)->bucketNext;
  }
  *link = victim->bucketNext;
  unlinkIdle(victim);
  state_.entries--;
  state_.bytes -= victim->bytes;
  state_.evictions++;
  destroy(victim);
}

void PatternCache::release(CompiledPattern* compiled) {
  assert(compiled);
  Entry* entry = entryOf(compiled);
  assert(entry->references > 0);
  if (--entry->references > 0) {
    return;
  }
  // Nothing else points to an entry outside the index, so it goes with its last reference.
  if (!entry->kept) {
    destroy(entry);
    return;
  }
  // The most recently used of the idle patterns.
  entry->idlePrev = idleLast_;
  entry->idleNext = nullptr;
  if (idleLast_) {
    idleLast_->idleNext = entry;
  } else {
    idleFirst_ = entry;
  }
  idleLast_ = entry;
  state_.idleEntries++;
  state_.idleBytes += entry->bytes;
}

// A missing neighbour means the entry is at that end of the list, so the list's own end pointer is
// updated instead.
void PatternCache::unlinkIdle(Entry* entry) {
  (entry->idlePrev ? entry->idlePrev->idleNext : idleFirst_) = entry->idleNext;
  (entry->idleNext ? entry->idleNext->idlePrev : idleLast_) = entry->idlePrev;
  entry->idlePrev = nullptr;
  entry->idleNext = nullptr;
  state_.idleEntries--;
  state_.idleBytes -= entry->bytes;
}

void PatternCache::destroy(Entry* entry) {
  // The engine data is released first, while the record is still alive; the key goes with the
  // block.
  releaseCompiledPattern(&entry->compiled);
  entry->~Entry();
  ::operator delete(entry);
}

void PatternCache::clear() {
  if (buckets_) {
    for (size_t b = 0; b < kBuckets; b++) {
      Entry* c = buckets_[b];
      while (c) {
        // Read before the entry may be destroyed.
        Entry* next = c->bucketNext;
        c->bucketNext = nullptr;
        // For a held entry, this makes the last release destroy it instead of linking it as idle.
        c->kept = false;
        if (c->references == 0) {
          unlinkIdle(c);
          destroy(c);
        }
        c = next;
      }
    }
    ::operator delete(buckets_);
    buckets_ = nullptr;
  }
  // The idle counts have already reached zero through unlinkIdle. Hits, misses, bypasses and
  // evictions keep their values.
  state_.entries = 0;
  state_.bytes = 0;
  state_.maxEntries = defaultMaxEntries_;
  state_.maxBytes = defaultMaxBytes_;
}

// The caller must hold a reference, since making room could otherwise evict this very pattern.
const GuardedPattern* PatternCache::guardedCompile(CompiledPattern* compiled) {
  Entry* entry = entryOf(compiled);
  size_t added = 0;
  const GuardedPattern* guarded = guardedCompileOf(compiled, entry->key(), entry->options, &added);
  if (added > 0) {
    // The entry's own size grows even outside the index, but the cache's total covers indexed
    // entries only. If no idle pattern is left, the total stays above the limit, and couldKeep
    // then turns new patterns away while the held bytes leave no room.
    entry->bytes += added;
    if (entry->kept) {
      state_.bytes += added;
      while (state_.bytes > state_.maxBytes && idleFirst_) evict(idleFirst_);
    }
  }
  return guarded;
}

namespace {
PatternCache g_cache(REGEX_CACHE_MAX_ENTRIES, REGEX_CACHE_MAX_BYTES);
}  // namespace

PatternCache& patternCache() { return g_cache; }
