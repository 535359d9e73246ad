// One compile of a pattern, whole: the scan of its text and the refusals it leads to, the
// engine's compile with the workarounds of its faults, the checks after it, the JIT
// decision and compile, the interpreter's study, one read of what the engine reports of
// the result, the named groups, and what the time bound needs. The result is engine
// data only: the cache that shares it between handles (pattern_cache.h) keeps its own
// record beside it.
#ifndef REGEX_COMPILED_PATTERN_H
#define REGEX_COMPILED_PATTERN_H

#include <pcre.h>
#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include "AString.h"
#include "Vector.h"
#include "guarded_pattern.h"
#include "jit_policy.h"  // EnginePath
#include "required_byte.h"

// A named group of a compiled pattern (RegEx::NamedGroup).
struct NamedGroup {
  NamedGroup() : index(0) {}
  NamedGroup(NamedGroup&& other) : name(static_cast<AString&&>(other.name)), index(other.index) {}

  AString name;
  size_t index;  // the group's number, 1 for the first group
};

// Everything compiling one pattern with one set of options gives. Kept small: a server
// may hold thousands of handles of distinct patterns.
struct CompiledPattern {
  pcre* re = nullptr;
  // The engine's study with the JIT's code; null for a pattern the interpreter runs.
  pcre_extra* jit = nullptr;
  // The engine's study for the interpreter, for a pattern the interpreter runs (null
  // when the engine has nothing to add). Every interpreter call takes its study data,
  // or the JIT's (the anchored retries run in the interpreter): studyData().
  pcre_extra* study = nullptr;
  // The named groups in the order of the engine's name table (sorted by name, the groups
  // of one name together); null when there are none. Every lookup of a name reads it.
  Vector<NamedGroup>* names = nullptr;
  int numSubpatterns = 0;  // capturing groups + 1

  // What the time bound needs (time_bound.h): from which subject length the matches
  // run from the guarded compile, which is built by the first call that needs it
  // (`guardTried` then true; null if it could not be had), and whether the work at one
  // start position may grow with the subject (GuardNeed::mayGrow).
  uint32_t guardLength = UINT32_MAX;
  GuardedPattern* guarded = nullptr;
  bool utf8 = false;  // asked of the compiled pattern, so that (*UTF8) counts
  bool mayGrow = false;
  // What the guarded compile's operations look for before each call (required_byte.h).
  RequiredByte required;
  bool guardTried = false;

  // The study data every interpreter call of the plain compile takes, or null.
  void* studyData() const;
  // The group `name` stands for in one match that recorded `count` pairs, where
  // tookPart(n) says whether group n (below `count`) took part: the lowest-numbered
  // group of that name that took part. 0 when none of them did, -1 when the pattern has
  // no group of that name.
  template <typename TookPart>
  int groupForName(const char* name, size_t count, TookPart tookPart) const;
};

// Compiles `pattern` with `options` into `out` on the engine path given. False when the
// pattern is rejected, with the message and offset (REGEX_OUT_OF_MEMORY and 0 when
// memory ran out); `out` then holds nothing.
bool compilePattern(const char* pattern, int options, EnginePath path, CompiledPattern* out,
                    const char** error, int* errorOffset);

// Releases what compilePattern gave `compiled` (not `compiled` itself).
void releaseCompiledPattern(CompiledPattern* compiled);

// The bytes the engine data of `compiled` holds: the engine's compiled pattern, its JIT
// code or study, and the named groups (the guarded compile is counted when it is made).
size_t engineBytesOf(const CompiledPattern& compiled);

// The guarded compile (guarded_pattern.h) of `compiled`, made from its text `pattern`
// and `options` on the first call; null when it cannot be had. `*addedBytes` receives
// what the call added to the pattern's bytes (0 after the first call).
const GuardedPattern* guardedCompileOf(CompiledPattern* compiled, const char* pattern, int options,
                                       size_t* addedBytes);

// The newline convention (PCRE_NEWLINE_* bits, 0 for the engine's default) of a
// PCRE_FIRSTLINE pattern, whose guarded compile checks the first line in its callout;
// -1 for the others.
int firstLineNewline(const CompiledPattern* compiled);

// The study data in an engine study, or null.
inline void* studyDataOf(const pcre_extra* study) {
  return study && (study->flags & PCRE_EXTRA_STUDY_DATA) ? study->study_data : nullptr;
}

inline void* CompiledPattern::studyData() const { return studyDataOf(study ? study : jit); }

template <typename TookPart>
int CompiledPattern::groupForName(const char* name, size_t count, TookPart tookPart) const {
  if (!names) {
    return -1;
  }
  // The first entry of the name: the table is sorted as strcmp sorts.
  size_t low = 0;
  size_t high = names->length();
  while (low < high) {
    const size_t middle = low + (high - low) / 2;
    if (strcmp((*names)[middle].name.chars(), name) < 0) {
      low = middle + 1;
    } else {
      high = middle;
    }
  }
  if (low == names->length() || strcmp((*names)[low].name.chars(), name) != 0) {
    return -1;
  }
  int group = 0;
  for (size_t i = low; i < names->length() && strcmp((*names)[i].name.chars(), name) == 0; i++) {
    const size_t n = (*names)[i].index;
    if (n < count && tookPart(n) && (group == 0 || n < static_cast<size_t>(group))) {
      group = static_cast<int>(n);
    }
  }
  return group;
}

#endif
