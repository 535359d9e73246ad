// The inputs of the benchmarks, and the engine used directly on them (the floor).
#ifndef REGEX_BENCH_WORKLOADS_H
#define REGEX_BENCH_WORKLOADS_H

#include <pcre.h>

#include <string>
#include <vector>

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
  int exec(const std::string& subject, int start, int options, int* ovector,
           bool jit = false) const {
    return pcre_exec(re_, extra(jit), subject.data(), static_cast<int>(subject.size()), start,
                     options, ovector, 150);
  }

 private:
  pcre* re_;
  pcre_extra* jit_;
  pcre_jit_stack* stack_;
};

int optionsFromLetters(const char* flags);

// The floor of a global match: copy the subject, run the engine over it, record every
// pair. Returns the pairs recorded.
size_t directMatchAll(const DirectPattern& p, bool jit, const std::string& subject,
                      std::vector<char>* copy, std::vector<int>* pairs);

// The floor of a replace of kPairPattern by $2: find every match, build the output once.
size_t directReplaceByGroup2(const DirectPattern& p, bool jit, const std::string& subject,
                             char* out);

#endif
