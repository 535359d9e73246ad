// The inputs of the benchmarks, and the engine used directly on them (the floor).
#ifndef REGEX_BENCH_WORKLOADS_H
#define REGEX_BENCH_WORKLOADS_H

#include <pcre.h>

#include <string>
#include <vector>

#include "plugin_contract.h"  // optionsFromLetters, the module's reading of flag letters

// A pattern as a plugin compiles it (flag letters) on a chat-sized subject.
struct ChatCase {
  const char* name;
  const char* pattern;
  const char* flags;
  std::string subject;
};
const std::vector<ChatCase>& chatCases();

// ([a-z])(\d): the pattern of the global-match and replace workloads.
extern const char* const kPairPattern;
// `bytes` bytes of chat-like text with one match of kPairPattern in every 8 bytes.
std::string textWithMatchEvery8(size_t bytes);
extern const size_t kReplaceSizes[3];

// A 16,362-byte chat log of 247 lines, each "[hh:mm] <name> words..." of 28 to 111 bytes,
// and a replace over it whose rewritten text outgrows a 16,384-byte buffer after a few
// matches: from then on each splice looks for its match's text beyond where it stands.
const std::string& chatLog16k();
extern const char* const kOutgrowPattern;
extern const char* const kOutgrowTemplate;

// The pattern compiled straight with the engine, with the options the module would use
// for the same flag letters; run by the interpreter, or by the JIT as the module runs
// the patterns the JIT takes.
class DirectPattern {
 public:
  DirectPattern(const char* pattern, const char* flags);
  ~DirectPattern();
  DirectPattern(const DirectPattern&) = delete;
  DirectPattern& operator=(const DirectPattern&) = delete;

  pcre* re() const { return re_; }
  // Null for the interpreter, else the JIT's extra data.
  pcre_extra* extra(bool jit) const { return jit ? jit_ : nullptr; }
  pcre_jit_stack* stack() const { return stack_; }
  int exec(const std::string& subject, int start, int options, int* ovector,
           bool jit = false) const {
    return pcre_exec(re_, extra(jit), subject.data(), static_cast<int>(subject.size()), start,
                     options, ovector, 150);
  }
  // One engine call on `length` bytes of `subject`: the interpreter through pcre_exec, or
  // the JIT through its own entry point with the pattern's JIT stack.
  int run(const char* subject, int length, int start, int options, int* ovector, bool jit) const {
    return jit ? pcre_jit_exec(re_, jit_, subject, length, start, options, ovector, 150, stack_)
               : pcre_exec(re_, nullptr, subject, length, start, options, ovector, 150);
  }

 private:
  pcre* re_;
  pcre_extra* jit_;
  pcre_jit_stack* stack_;
};

// The buffers a direct match keeps from one call to the next, as the module keeps its
// subject copy and result list.
struct DirectResults {
  std::vector<char> copy;
  std::vector<int> pairs;
};

// The floor of a single match: copy the subject into the reused buffer, run the engine
// once, record the pairs it set. Returns the pairs recorded.
size_t directMatch(const DirectPattern& p, bool jit, const std::string& subject,
                   DirectResults* results);

// The floor of a global match: copy the subject, run the engine over it, record every
// pair. Returns the pairs recorded.
size_t directMatchAll(const DirectPattern& p, bool jit, const std::string& subject,
                      DirectResults* results);

// The floor of a one-shot match: compile with the engine, copy the subject, match once
// (or globally) in the interpreter, record the pairs, release the pattern.
size_t directCompileAndMatch(const char* pattern, int options, const std::string& subject, bool all,
                             DirectResults* results);

// A 200-byte chat line with three mentions and channels, and the pattern a plugin runs
// over such lines globally to find them.
extern const char* const kMentionPattern;
const std::string& chatLine200();

// The floor of a replace of kPairPattern by $2: find every match, build the output once.
size_t directReplaceByGroup2(const DirectPattern& p, bool jit, const std::string& subject,
                             char* out);

#endif
