// Drives the loaded module through the host stand-in with a sequence of native calls
// decoded from bytes: random natives, handles, indexes, maximum lengths, flags and
// strings, with the odd detach and re-attach. Every result is checked against the
// documented results of its native, against a model of the handle table (lowest free
// slot first, growth only when every slot is in use, every handle invalid after
// detach) and, where the engine alone decides, against the engine itself: a pattern is
// rejected exactly when the engine rejects it, with its message and offset, and a
// single match gives the engine's result. regex_replace_fn runs a public of the plugin
// whose every run does what the bytes say: replies, natives on any handle (another
// regex_replace_fn among them), a run-time error; its results are checked against a
// model of the replaces under way (their busy handles, their depth, the replies kept).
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
  // Runs of the public that regex_replace_fn calls, and the most replaces at once.
  size_t callbackRuns() const { return callbackRuns_; }
  size_t deepest() const { return deepest_; }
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
  std::string replaceFn(FuzzInput& in);
  std::string reply(FuzzInput& in);

  cell handleFrom(FuzzInput& in);
  bool live(cell handle) const;
  int lowestFreeSlot();
  void occupy(int index, pcre* re);
  void release(Slot& slot);
  // The log lines since the last call: none, or the invalid-handle line for `handle`.
  std::string checkLog(bool invalid, cell handle);
  // The answer of a replace on a number that is no handle: 0, nothing written (the text
  // kept), the line logged.
  std::string checkInvalidReplace(const char* native, cell handle, cell rc, cell written,
                                  bool textKept);
  // The log lines since the last call are exactly `expected`.
  std::string checkLogIs(const std::vector<std::string>& expected);

  // A regex_replace_fn under way, as the model sees it.
  struct Frame {
    cell handle;
    size_t room;   // the clamped maxLen: the most a reply keeps
    size_t bytes;  // what the module keeps of the replies
    bool utf8;     // whether a cut reply keeps whole characters
    cell flags;
    cell matches = -1;   // regex_match_count, read by the first run
    cell nextMatch = 0;  // the match the next run must receive
    bool cutLogged = false;
    bool failed = false;  // a reply passed the bound
    bool raised = false;  // a run ended with an abstract machine error
    // Each match's offsets and the reply it got (none: no reply), in match order.
    struct Match {
      int start, end;
      bool replied;
      std::string reply;
    };
    std::vector<Match> seen;
    std::string fault;  // the first fault found inside a run
  };
  // One run of the public: what the bytes say, checked as it goes.
  cell runCallback(const std::vector<cell>& args, int* error);
  bool busy(cell handle) const;
  // The result of a call on a busy handle, which refuses and logs.
  std::string checkBusy(const char* native, cell handle, cell rc, cell expectedRc, cell written,
                        bool writesCell);

  FuzzInput* in_ = nullptr;  // the input of the running sequence
  std::vector<Frame> frames_;
  size_t nestedCalls_ = 0;  // natives called from runs since the last top-level call
  size_t callbackRuns_ = 0;
  size_t deepest_ = 0;

  host::Host& host_;
  host::Plugin& plugin_;
  std::vector<Slot> slots_;
  size_t calls_;
};

#endif
