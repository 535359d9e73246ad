#include "engine_workarounds.h"

#include "pattern_rewrite.h"

namespace {

// Whether the engine's compile records a first character or a start at line starts.
bool recordsStartData(const pcre* re) {
  int flags = 0;
  return pcre_fullinfo(re, nullptr, PCRE_INFO_FIRSTCHARACTERFLAGS, &flags) == 0 && flags != 0;
}

// The engine's compile of `text`, with PCRE_NO_START_OPTIMIZE only where the compile
// without it records the start-up data that the faults it mends get wrong.
pcre* compileText(const char* text, int options, int added, const char** error, int* errorOffset) {
  const bool mayStopStartUp =
      (added & PCRE_NO_START_OPTIMIZE) && !(options & PCRE_NO_START_OPTIMIZE);
  pcre* re = pcre_compile(text, (options | added) & ~(mayStopStartUp ? PCRE_NO_START_OPTIMIZE : 0),
                          error, errorOffset, nullptr);
  if (!re || !mayStopStartUp || !recordsStartData(re)) return re;
  pcre_free(re);
  return pcre_compile(text, options | added, error, errorOffset, nullptr);
}

}  // namespace

pcre* compileWithWorkarounds(const char* pattern, int options, const PatternFacts& facts,
                             const char** error, int* errorOffset) {
  const int added = workaroundOptions(facts);
  if (!facts.rewrite) {
    return compileText(pattern, options, added, error, errorOffset);
  }
  PatternRewrite rewrite;
  if (!rewrite.make(pattern, options)) {
    *error = REGEX_OUT_OF_MEMORY;
    *errorOffset = 0;
    return nullptr;
  }
  const char* text = rewrite.text() ? rewrite.text() : pattern;
  pcre* re = compileText(text, options, added, error, errorOffset);
  if (!re && text != pattern) {
    if (rewrite.removesErrors()) {
      *errorOffset = rewrite.originalOffset(*errorOffset);
      return nullptr;
    }
    // The edits keep the meaning, so the plugin's own text fails the same way, and its
    // report is the one to give. Where it compiles after all (the added groups took the
    // text past one of the engine's limits), it is used as it stands.
    re = compileText(pattern, options, added, error, errorOffset);
  }
  if (re && rewrite.refusal()) {
    pcre_free(re);
    *error = rewrite.refusal();
    *errorOffset = rewrite.refusalOffset();
    return nullptr;
  }
  return re;
}

int workaroundOptionsOf(const pcre* re) {
  unsigned long options = 0;
  pcre_fullinfo(re, nullptr, PCRE_INFO_OPTIONS, &options);
  return static_cast<int>(options) & (PCRE_NO_START_OPTIMIZE | PCRE_NO_AUTO_POSSESS);
}
