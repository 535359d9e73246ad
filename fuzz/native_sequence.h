// Drives the loaded module through the host stand-in with a sequence of native calls
// decoded from bytes: random natives, handles, indexes, maximum lengths, flags and
// strings, with the odd detach and re-attach. Every result is checked against the
// documented results of its native, against a model of the handle table (lowest free
// slot first, growth only when every slot is in use, every handle invalid after
// detach) and, where the engine alone decides, against the engine itself: a pattern is
// rejected exactly when the engine rejects it, with its message and offset, and a
// single match gives the engine's result.
//
// Used by the sequence fuzzer and by the soak test.
#ifndef REGEX_FUZZ_NATIVE_SEQUENCE_H
#define REGEX_FUZZ_NATIVE_SEQUENCE_H

#include <pcre.h>
#include <stddef.h>
#include <stdint.h>

#include <string>
#include <vector>

#include "host.h"

class FuzzInput;

class NativeSequence {
 public:
  // `host` has the module loaded and attached, with no handle in use; `plugin` is the
  // memory the calls are made from (reset before every call).
  NativeSequence(host::Host& host, host::Plugin& plugin);
  ~NativeSequence();
  NativeSequence(const NativeSequence&) = delete;
  NativeSequence& operator=(const NativeSequence&) = delete;

  // Runs the calls encoded in `data`, at most `maxCalls` of them. Returns "" when every
  // result was as documented, else a description of the first one that was not (the
  // run stops there).
  std::string run(const uint8_t* data, size_t size, size_t maxCalls = 64);

  size_t calls() const { return calls_; }
  // The slots the model holds; the module's table holds as many.
  size_t slots() const { return slots_.size(); }

 private:
  struct Slot {
    pcre* re = nullptr;  // the engine's copy of the slot's pattern, null when free
    pcre_extra* extra = nullptr;
    int pairs = 0;  // recorded pairs of the last match; -1 when not known
    // After a single match: the texts of its pairs, as the engine found them.
    std::vector<std::string> texts;
  };
  struct Expect;

  std::string step(FuzzInput& in);
  std::string compile(FuzzInput& in, bool numeric);
  std::string matchOnce(FuzzInput& in, bool all);
  std::string matchWithHandle(FuzzInput& in, bool all);
  std::string substr(FuzzInput& in);
  std::string replace(FuzzInput& in);
  std::string freeHandle(FuzzInput& in);
  std::string reattach();
  std::string readMatches(FuzzInput& in);
  std::string quote(FuzzInput& in);

  cell handleFrom(FuzzInput& in);
  bool live(cell handle) const;
  int lowestFreeSlot();
  void occupy(int index, pcre* re);
  void release(Slot& slot);
  // The log lines since the last call: none, or the invalid-handle line for `handle`.
  std::string checkLog(bool invalid, cell handle);

  host::Host& host_;
  host::Plugin& plugin_;
  std::vector<Slot> slots_;
  size_t calls_;
};

#endif
