#include "pattern_cache.h"

#include <assert.h>
#include <string.h>

#include <new>

#include "engine_workarounds.h"
#include "jit_policy.h"
#include "pattern_facts.h"
#include "time_bound.h"

namespace {

// As many chains as the cache keeps patterns at most: about one pattern a chain.
const size_t kBuckets = REGEX_CACHE_MAX_ENTRIES;

// Four bytes a step: patterns are short, and the hash is on every compile's path.
uint32_t hashOf(const char* pattern, size_t length, int options) {
  uint32_t h = 0x9E3779B9u ^ static_cast<uint32_t>(options) ^ static_cast<uint32_t>(length);
  size_t i = 0;
  for (; i + 4 <= length; i += 4) {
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

// The engine's compile of a pattern, with what the module checks before and after it.
// Null when the pattern is rejected, with the message and the offset.
pcre* compileWithEngine(const char* pattern, int options, PatternFacts* facts, const char** error,
                        int* errorOffset) {
  if (!examinePattern(pattern, options, facts)) {
    *error = REGEX_OUT_OF_MEMORY;
    *errorOffset = 0;
    return nullptr;
  }
  // What would stall the compile, or what the engine gets wrong, is rejected before
  // the engine sees it.
  if (facts->rejection) {
    *error = facts->rejection;
    *errorOffset = facts->rejectionOffset;
    return nullptr;
  }
  // The workarounds of the engine's faults follow from the text and the options alone,
  // so the cache's key, the two of them, stands for the code compiled.
  pcre* re = compileWithWorkarounds(pattern, options, *facts, error, errorOffset);
  if (!re) {
    return nullptr;
  }
  // \C in UTF-8 mode can match inside a character, and the engine then reads outside
  // the subject or gives bogus matches: such a pattern is refused, as later releases of
  // the engine can be built to do. Asked of the compiled pattern, so that a (*UTF8)
  // inside it counts too.
  unsigned long compiled = 0;
  pcre_fullinfo(re, nullptr, PCRE_INFO_OPTIONS, &compiled);
  if ((compiled & PCRE_UTF8) && facts->byteEscape >= 0) {
    pcre_free(re);
    *error = REGEX_BYTE_ESCAPE_IN_UTF8;
    *errorOffset = facts->byteEscape;
    return nullptr;
  }
  return re;
}

// The named groups of the compiled pattern, in the order of the engine's name table.
// False when memory for them ran out: a table without every name would make references
// to the missing ones come out wrong.
bool buildNameTable(CompiledPattern* compiled) {
  int nameCount = 0;
  if (pcre_fullinfo(compiled->re, nullptr, PCRE_INFO_NAMECOUNT, &nameCount) < 0 || nameCount <= 0) {
    return true;
  }
  const unsigned char* nameTable = nullptr;
  int nameSize = 0;
  const int tableResult = pcre_fullinfo(compiled->re, nullptr, PCRE_INFO_NAMETABLE, &nameTable);
  const int sizeResult = pcre_fullinfo(compiled->re, nullptr, PCRE_INFO_NAMEENTRYSIZE, &nameSize);
  if (tableResult < 0 || sizeResult < 0) {
    return true;
  }
  compiled->names = new Vector<RegEx::NamedGroup>;
  if (!compiled->names || !compiled->names->reserve(static_cast<size_t>(nameCount))) {
    return false;
  }
  const unsigned char* entry = nameTable;
  for (int i = 0; i < nameCount; i++, entry += nameSize) {
    RegEx::NamedGroup group;
    group.index = (static_cast<size_t>(entry[0]) << 8) | entry[1];
    if (!group.name.assign(reinterpret_cast<const char*>(entry + 2)) ||
        !compiled->names->append(static_cast<RegEx::NamedGroup&&>(group))) {
      return false;
    }
  }
  return true;
}

// What a compiled pattern holds, as the cache counts it against its limit: the engine's
// compiled pattern and JIT code, the module's record of it with the key, and the names.
// (The record is allocated with room for the key only where it may be kept.)
size_t bytesOf(const pcre* re, const pcre_extra* jit, const pcre_extra* study, size_t keyBytes) {
  size_t size = 0;
  size_t jitSize = 0;
  size_t studySize = 0;
  int nameCount = 0;
  int nameSize = 0;
  pcre_fullinfo(re, nullptr, PCRE_INFO_SIZE, &size);
  if (jit) pcre_fullinfo(re, jit, PCRE_INFO_JITSIZE, &jitSize);
  if (study) pcre_fullinfo(re, study, PCRE_INFO_STUDYSIZE, &studySize);
  pcre_fullinfo(re, nullptr, PCRE_INFO_NAMECOUNT, &nameCount);
  pcre_fullinfo(re, nullptr, PCRE_INFO_NAMEENTRYSIZE, &nameSize);
  const size_t names = nameCount > 0 && nameSize > 0
                           ? static_cast<size_t>(nameCount) *
                                 (sizeof(RegEx::NamedGroup) + static_cast<size_t>(nameSize))
                           : 0;
  return size + jitSize + studySize + sizeof(CompiledPattern) + keyBytes + names;
}

// What a guarded compile holds: the engine's compiled pattern and its JIT code or study.
size_t guardedBytes(const GuardedPattern* guarded) {
  size_t size = 0;
  size_t extra = 0;
  pcre_fullinfo(guarded->re, nullptr, PCRE_INFO_SIZE, &size);
  if (guarded->study) {
    pcre_fullinfo(guarded->re, guarded->study,
                  guarded->jit ? PCRE_INFO_JITSIZE : PCRE_INFO_STUDYSIZE, &extra);
  }
  return size + extra + sizeof(GuardedPattern);
}

void releaseEngineData(pcre* re, pcre_extra* jit, pcre_extra* study) {
  if (jit) pcre_free_study(jit);
  if (study) pcre_free_study(study);
  pcre_free(re);
}

// The interpreter's study of a pattern it runs: start bits and a minimum length make
// its matches many times faster. Null when the engine finds nothing to add, or has no
// memory for it (the matches then give the same answers, more slowly).
//
// Not where the study would change an answer, the classes the JIT policy keeps off the
// JIT for its start-up data (which the JIT takes from the study): a back reference with
// a branch reset ((?|(x)|(a?))\1 matches the empty subject, its study says at least 1
// byte), one inside its own group, subroutine calls, (*COMMIT) and (*ACCEPT)
// (GuardNeed::studyChangesAnswers); nor for a text too deep to read.
pcre_extra* studyForInterpreter(pcre* re, const pcre_extra* jit, const PatternFacts& facts,
                                const GuardNeed& need) {
  if (jit) return nullptr;
  int backReferences = 0;
  pcre_fullinfo(re, nullptr, PCRE_INFO_BACKREFMAX, &backReferences);
  if (!facts.complete || need.studyChangesAnswers || facts.subroutineCall || facts.selfReference ||
      (facts.branchReset && backReferences > 0)) {
    return nullptr;
  }
  const char* error = nullptr;
  pcre_extra* study = pcre_study(re, 0, &error);
  // A minimum length alone saves little, and a handle's memory counts: only a study
  // that found the bytes a match may start with is kept.
  const unsigned char* startBytes = nullptr;
  if (study && (pcre_fullinfo(re, study, PCRE_INFO_FIRSTTABLE, &startBytes) != 0 || !startBytes)) {
    pcre_free_study(study);
    study = nullptr;
  }
  return study;
}

// What the time bound needs to know of the pattern (time_bound.h): from which subject
// length its matches run from the guarded compile.
void guardOf(const GuardNeed& need, int groups, CompiledPattern* compiled) {
  compiled->mayGrow = need.mayGrow;
  uint32_t from = REGEX_TIME_BOUND_GUARD_LENGTH;
  if (!need.mayGrow && firstLineNewline(compiled) < 0) {
    const uint32_t cost = positionCostWithGroups(need.positionCost, groups);
    const uint32_t flat =
        cost > 0 ? static_cast<uint32_t>(REGEX_TIME_BOUND_FLAT_WORK / cost) : UINT32_MAX;
    if (flat > from) from = flat;
  }
  compiled->guardLength = from;
}

}  // namespace

PatternCache::PatternCache(unsigned long maxEntries, unsigned long maxBytes)
    : defaultMaxEntries_(maxEntries),
      defaultMaxBytes_(maxBytes),
      state_(),
      buckets_(nullptr),
      idleFirst_(nullptr),
      idleLast_(nullptr) {
  state_.maxEntries = maxEntries;
  state_.maxBytes = maxBytes;
}

PatternCache::~PatternCache() { clear(); }

CompiledPattern* PatternCache::find(uint32_t hash, const char* pattern, size_t length,
                                    int options) const {
  if (!buckets_) {
    return nullptr;
  }
  for (CompiledPattern* c = buckets_[hash % kBuckets]; c; c = c->bucketNext) {
    if (c->hash == hash && c->options == options && c->length == length &&
        memcmp(c->key(), pattern, length) == 0) {
      return c;
    }
  }
  return nullptr;
}

CompiledPattern* PatternCache::acquire(const char* pattern, int options, RegEx::EnginePath path,
                                       const char** error, int* errorOffset) {
  assert(pattern);
  const bool shared = path == RegEx::EnginePath::Policy;
  const size_t length = strlen(pattern);
  const uint32_t hash = hashOf(pattern, length, options);
  if (shared) {
    CompiledPattern* found = find(hash, pattern, length, options);
    if (found) {
      state_.hits++;
      if (found->references++ == 0) {
        unlinkIdle(found);
      }
      return found;
    }
    state_.misses++;
  }

  PatternFacts facts;
  pcre* re = compileWithEngine(pattern, options, &facts, error, errorOffset);
  if (!re) {
    return nullptr;
  }
  pcre_extra* jit = compileForJit(re, facts, path);
  const GuardNeed need = guardNeedOf(pattern, options);
  pcre_extra* study = studyForInterpreter(re, jit, facts, need);

  // The text is stored with every pattern: it is the cache's key, and what the guarded
  // compile is made from.
  const bool mayKeep = shared && couldKeep(bytesOf(re, jit, study, length + 1));
  const size_t keyBytes = length + 1;
  void* block = ::operator new(sizeof(CompiledPattern) + keyBytes);
  if (!block) {
    releaseEngineData(re, jit, study);
    *error = REGEX_OUT_OF_MEMORY;
    *errorOffset = 0;
    return nullptr;
  }
  CompiledPattern* compiled = new (block) CompiledPattern;
  compiled->re = re;
  compiled->jit = jit;
  compiled->study = study;
  int captures = 0;
  pcre_fullinfo(re, nullptr, PCRE_INFO_CAPTURECOUNT, &captures);
  compiled->numSubpatterns = captures + 1;
  guardOf(need, captures, compiled);
  unsigned long compiledOptions = 0;
  pcre_fullinfo(re, nullptr, PCRE_INFO_OPTIONS, &compiledOptions);
  compiled->utf8 = (compiledOptions & PCRE_UTF8) != 0;
  compiled->references = 1;
  compiled->bytes = bytesOf(re, jit, study, keyBytes);
  compiled->hash = hash;
  compiled->options = options;
  compiled->length = length;
  if (!buildNameTable(compiled)) {
    destroy(compiled);
    *error = REGEX_OUT_OF_MEMORY;
    *errorOffset = 0;
    return nullptr;
  }
  memcpy(compiled + 1, pattern, length + 1);
  if (mayKeep) {
    keep(compiled);
  }
  if (shared && !compiled->kept) {
    state_.bypasses++;
  }
  return compiled;
}

bool PatternCache::couldKeep(size_t bytes) const {
  const unsigned long heldEntries = state_.entries - state_.idleEntries;
  const unsigned long heldBytes = state_.bytes - state_.idleBytes;
  return heldEntries < state_.maxEntries && bytes <= state_.maxBytes &&
         heldBytes <= state_.maxBytes - bytes;
}

void PatternCache::keep(CompiledPattern* compiled) {
  if (!buckets_) {
    buckets_ = static_cast<CompiledPattern**>(::operator new(kBuckets * sizeof(CompiledPattern*)));
    if (!buckets_) {
      return;  // no index: the pattern goes around the cache
    }
    memset(buckets_, 0, kBuckets * sizeof(CompiledPattern*));
  }
  // Room is made from the least recently used patterns no handle holds; couldKeep has
  // made sure that they make enough.
  while (state_.entries + 1 > state_.maxEntries ||
         state_.bytes + compiled->bytes > state_.maxBytes) {
    if (!idleFirst_) {
      return;
    }
    evict(idleFirst_);
  }
  CompiledPattern** bucket = &buckets_[compiled->hash % kBuckets];
  compiled->bucketNext = *bucket;
  *bucket = compiled;
  compiled->kept = true;
  state_.entries++;
  state_.bytes += compiled->bytes;
}

void PatternCache::evict(CompiledPattern* victim) {
  CompiledPattern** link = &buckets_[victim->hash % kBuckets];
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
  assert(compiled && compiled->references > 0);
  if (--compiled->references > 0) {
    return;
  }
  if (!compiled->kept) {
    destroy(compiled);
    return;
  }
  // The most recently used of the idle patterns.
  compiled->idlePrev = idleLast_;
  compiled->idleNext = nullptr;
  if (idleLast_) {
    idleLast_->idleNext = compiled;
  } else {
    idleFirst_ = compiled;
  }
  idleLast_ = compiled;
  state_.idleEntries++;
  state_.idleBytes += compiled->bytes;
}

void PatternCache::unlinkIdle(CompiledPattern* compiled) {
  (compiled->idlePrev ? compiled->idlePrev->idleNext : idleFirst_) = compiled->idleNext;
  (compiled->idleNext ? compiled->idleNext->idlePrev : idleLast_) = compiled->idlePrev;
  compiled->idlePrev = nullptr;
  compiled->idleNext = nullptr;
  state_.idleEntries--;
  state_.idleBytes -= compiled->bytes;
}

void PatternCache::destroy(CompiledPattern* compiled) {
  releaseEngineData(compiled->re, compiled->jit, compiled->study);
  releaseGuarded(compiled->guarded);
  delete compiled->names;
  compiled->~CompiledPattern();
  ::operator delete(compiled);
}

void PatternCache::clear() {
  if (buckets_) {
    for (size_t b = 0; b < kBuckets; b++) {
      CompiledPattern* c = buckets_[b];
      while (c) {
        CompiledPattern* next = c->bucketNext;
        c->bucketNext = nullptr;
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
  state_.entries = 0;
  state_.bytes = 0;
  state_.maxEntries = defaultMaxEntries_;
  state_.maxBytes = defaultMaxBytes_;
}

const GuardedPattern* PatternCache::guardedCompile(CompiledPattern* compiled) {
  if (!compiled->guardTried) {
    compiled->guardTried = true;
    {
      // Callouts at every branch where the work may grow; at the start only for a
      // pattern that needs the compile for PCRE_FIRSTLINE alone. Where the engine will
      // not take the callouts at the branches, the one at the start still bounds the
      // work of each position tried.
      const bool jit = compiled->jit != nullptr;
      const bool study = compiled->study != nullptr;
      if (compiled->mayGrow) {
        compiled->guarded = compileGuarded(compiled->key(), compiled->options, true, jit, study);
      }
      if (!compiled->guarded) {
        compiled->guarded = compileGuarded(compiled->key(), compiled->options, false, jit, study);
        if (compiled->guarded) compiled->guarded->startOnly = compiled->mayGrow;
      }
      if (compiled->guarded) {
        const size_t bytes = guardedBytes(compiled->guarded);
        compiled->bytes += bytes;
        if (compiled->kept) {
          state_.bytes += bytes;
          while (state_.bytes > state_.maxBytes && idleFirst_) evict(idleFirst_);
        }
      }
    }
  }
  return compiled->guarded;
}

int firstLineNewline(const CompiledPattern* compiled) {
  unsigned long options = 0;
  pcre_fullinfo(compiled->re, nullptr, PCRE_INFO_OPTIONS, &options);
  if (!(options & PCRE_FIRSTLINE)) return -1;
  return static_cast<int>(
      options & (PCRE_NEWLINE_CR | PCRE_NEWLINE_LF | PCRE_NEWLINE_ANY | PCRE_NEWLINE_ANYCRLF));
}

namespace {
PatternCache g_cache(REGEX_CACHE_MAX_ENTRIES, REGEX_CACHE_MAX_BYTES);
}  // namespace

PatternCache& patternCache() { return g_cache; }
