#include "engine_workarounds.h"

#include "pattern_rewrite.h"

pcre* compileWithWorkarounds(const char* pattern, int options, const PatternFacts& facts,
                             const char** error, int* errorOffset) {
  const int engineOptions = options | workaroundOptions(facts);
  if (!facts.rewrite) {
    return pcre_compile(pattern, engineOptions, error, errorOffset, nullptr);
  }
  PatternRewrite rewrite;
  if (!rewrite.make(pattern, options)) {
    *error = REGEX_OUT_OF_MEMORY;
    *errorOffset = 0;
    return nullptr;
  }
  const char* text = rewrite.text() ? rewrite.text() : pattern;
  pcre* re = pcre_compile(text, engineOptions, error, errorOffset, nullptr);
  if (!re && text != pattern) {
    if (rewrite.removesErrors()) {
      *errorOffset = rewrite.originalOffset(*errorOffset);
      return nullptr;
    }
    // The edits keep the meaning, so the plugin's own text fails the same way, and its
    // report is the one to give. Where it compiles after all (the added groups took the
    // text past one of the engine's limits), it is used as it stands.
    re = pcre_compile(pattern, engineOptions, error, errorOffset, nullptr);
  }
  if (re && rewrite.refusal()) {
    pcre_free(re);
    *error = rewrite.refusal();
    *errorOffset = rewrite.refusalOffset();
    return nullptr;
  }
  return re;
}
