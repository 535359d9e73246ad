#include "compiled_pattern.h"

#include "engine_info.h"
#include "engine_workarounds.h"
#include "pattern_facts.h"
#include "plugin_contract.h"
#include "time_bound.h"

namespace {

bool reject(const char* message, int offset, const char** error, int* errorOffset) {
  *error = message;
  *errorOffset = offset;
  return false;
}

// The engine's compile of a pattern, with what the module checks before it. Null when
// the pattern is rejected, with the message and the offset.
pcre* compileWithEngine(const char* pattern, int options, PatternFacts* facts, const char** error,
                        int* errorOffset) {
  if (!examinePattern(pattern, options, facts)) {
    reject(REGEX_OUT_OF_MEMORY, 0, error, errorOffset);
    return nullptr;
  }
  // What would stall the compile, or what the engine gets wrong, is rejected before
  // the engine sees it.
  if (facts->rejection) {
    reject(facts->rejection, facts->rejectionOffset, error, errorOffset);
    return nullptr;
  }
  // The workarounds of the engine's faults follow from the text and the options alone,
  // so the cache's key, the two of them, stands for the code compiled.
  return compileWithWorkarounds(pattern, options, *facts, error, errorOffset);
}

// The named groups of the compiled pattern, in the order of the engine's name table.
// False when memory for them ran out: a table without every name would make references
// to the missing ones come out wrong.
bool buildNameTable(const EngineNames& table, CompiledPattern* compiled) {
  if (table.count <= 0) {
    return true;
  }
  compiled->names = new Vector<NamedGroup>;
  if (!compiled->names || !compiled->names->reserve(static_cast<size_t>(table.count))) {
    return false;
  }
  for (int i = 0; i < table.count; i++) {
    NamedGroup group;
    group.index = table.group(i);
    if (!group.name.assign(table.name(i)) ||
        !compiled->names->append(static_cast<NamedGroup&&>(group))) {
      return false;
    }
  }
  return true;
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

// The interpreter's study of a pattern it runs: start bits and a minimum length make
// its matches many times faster. Null when the engine finds nothing to add, or has no
// memory for it (the matches then give the same answers, more slowly).
//
// Not where the study would change an answer, the classes the JIT policy keeps off the
// JIT for its start-up data (which the JIT takes from the study): a back reference with
// a branch reset ((?|(x)|(a?))\1 matches the empty subject, its study says at least 1
// byte), one inside its own group, subroutine calls, (*COMMIT) and (*ACCEPT)
// (GuardNeed::studyChangesAnswers); nor for a text too deep to read.
pcre_extra* studyForInterpreter(pcre* re, const pcre_extra* jit, const EngineInfo& info,
                                const PatternFacts& facts, const GuardNeed& need) {
  if (jit) return nullptr;
  if (!facts.complete || need.studyChangesAnswers || facts.subroutineCall || facts.selfReference ||
      (facts.branchReset && info.backReferences > 0)) {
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

bool compilePattern(const char* pattern, int options, EnginePath path, CompiledPattern* out,
                    const char** error, int* errorOffset) {
  PatternFacts facts;
  pcre* re = compileWithEngine(pattern, options, &facts, error, errorOffset);
  if (!re) {
    return false;
  }
  const EngineInfo info = engineInfoOf(re);
  // \C in UTF-8 mode can match inside a character, and the engine then reads outside
  // the subject or gives bogus matches: such a pattern is refused, as later releases of
  // the engine can be built to do. Asked of the compiled pattern, so that a (*UTF8)
  // inside it counts too.
  if ((info.options & PCRE_UTF8) && facts.byteEscape >= 0) {
    pcre_free(re);
    return reject(REGEX_BYTE_ESCAPE_IN_UTF8, facts.byteEscape, error, errorOffset);
  }
  CompiledPattern compiled;
  compiled.re = re;
  compiled.jit = compileForJit(re, info, facts, path);
  const GuardNeed need = guardNeedOf(pattern, options);
  compiled.study = studyForInterpreter(re, compiled.jit, info, facts, need);
  compiled.numSubpatterns = info.captures + 1;
  compiled.utf8 = (info.options & PCRE_UTF8) != 0;
  compiled.required = requiredByteOf(re, compiled.utf8, need.studyChangesAnswers);
  guardOf(need, info.captures, &compiled);
  if (!buildNameTable(info.names, &compiled)) {
    releaseCompiledPattern(&compiled);
    return reject(REGEX_OUT_OF_MEMORY, 0, error, errorOffset);
  }
  *out = compiled;
  return true;
}

void releaseCompiledPattern(CompiledPattern* compiled) {
  if (compiled->jit) pcre_free_study(compiled->jit);
  if (compiled->study) pcre_free_study(compiled->study);
  pcre_free(compiled->re);
  releaseGuarded(compiled->guarded);
  delete compiled->names;
  *compiled = CompiledPattern();
}

size_t engineBytesOf(const CompiledPattern& compiled) {
  size_t size = 0;
  size_t jitSize = 0;
  size_t studySize = 0;
  pcre_fullinfo(compiled.re, nullptr, PCRE_INFO_SIZE, &size);
  if (compiled.jit) pcre_fullinfo(compiled.re, compiled.jit, PCRE_INFO_JITSIZE, &jitSize);
  if (compiled.study) pcre_fullinfo(compiled.re, compiled.study, PCRE_INFO_STUDYSIZE, &studySize);
  const EngineNames names = engineNamesOf(compiled.re);
  const size_t namesSize = names.count > 0 && names.entrySize > 0
                               ? static_cast<size_t>(names.count) *
                                     (sizeof(NamedGroup) + static_cast<size_t>(names.entrySize))
                               : 0;
  return size + jitSize + studySize + namesSize;
}

const GuardedPattern* guardedCompileOf(CompiledPattern* compiled, const char* pattern, int options,
                                       size_t* addedBytes) {
  *addedBytes = 0;
  if (compiled->guardTried) {
    return compiled->guarded;
  }
  compiled->guardTried = true;
  // Callouts at every branch where the work may grow; at the start only for a pattern
  // that needs the compile for PCRE_FIRSTLINE alone. Where the engine will not take the
  // callouts at the branches, the one at the start still bounds the work of each
  // position tried.
  const bool jit = compiled->jit != nullptr;
  const bool study = compiled->study != nullptr;
  const int workarounds = workaroundOptionsOf(compiled->re);
  if (compiled->mayGrow) {
    compiled->guarded =
        compileGuarded(pattern, options, workarounds, GuardedCallouts::Everywhere, jit, study);
    // Too large with every callout: a group of a large count repeats them. Without those
    // inside such groups the engine's limit bounds each position as for a callout at the
    // start only, and the callouts after the groups read the clock within it.
    if (!compiled->guarded) {
      compiled->guarded = compileGuarded(pattern, options, workarounds,
                                         GuardedCallouts::OutsideLargeGroups, jit, study);
      if (compiled->guarded) compiled->guarded->startOnly = true;
    }
  }
  if (!compiled->guarded) {
    compiled->guarded =
        compileGuarded(pattern, options, workarounds, GuardedCallouts::StartOnly, jit, study);
    if (compiled->guarded) compiled->guarded->startOnly = compiled->mayGrow;
  }
  if (compiled->guarded) {
    *addedBytes = guardedBytes(compiled->guarded);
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
