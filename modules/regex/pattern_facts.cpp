#include "pattern_facts.h"

#include <string.h>

#include "pattern_scan.h"

namespace {

// A capturing group where it stands in the text (a number appears more than once in a
// branch reset), with the calls inside it.
struct Occurrence {
  int number;
  int offset;
  int end;
  int firstCall;  // its calls are calls_[firstCall, endCall)
  int endCall;
  int capturesInside;
  const char* name;
  int nameLength;
};

struct Call {
  int offset;
  int number;  // the group called; -1 until a name is resolved, or when there is none
  const char* name;
  int nameLength;
};

const unsigned long kUnbounded = ~0UL;

unsigned long add(unsigned long a, unsigned long b) { return a > kUnbounded - b ? kUnbounded : a + b; }

struct CallCounter : ScanVisitor {
  int calls = 0;
  int captures = 0;  // capturing groups as written, a branch reset's repeated numbers too
  void call(int /*offset*/, const ScanTarget& /*target*/) override { calls++; }
  void openGroup(const ScanGroup& group) override {
    if (group.kind == ScanGroupKind::Capture) captures++;
  }
};

class FactsVisitor : public ScanVisitor {
 public:
  FactsVisitor(Occurrence* occurrences, int maxOccurrences, Call* calls, int maxCalls)
      : occurrences_(occurrences), maxOccurrences_(maxOccurrences), calls_(calls),
        maxCalls_(maxCalls) {}

  void openGroup(const ScanGroup& group) override {
    Open& open = stack_[depth_ < kStack ? depth_ : kStack - 1];
    depth_++;
    open.occurrence = -1;
    open.capturesBefore = highestNumber_;
    open.number = group.kind == ScanGroupKind::Capture ? group.number : 0;
    open.name = group.name;
    open.nameLength = group.nameLength;
    if (group.kind == ScanGroupKind::BranchReset) facts.branchReset = true;
    if (group.kind == ScanGroupKind::Capture && group.number > highestNumber_) {
      highestNumber_ = group.number;
    }
    if (group.kind != ScanGroupKind::Capture || occurrenceCount_ >= maxOccurrences_) return;
    Occurrence& o = occurrences_[occurrenceCount_];
    o = Occurrence{group.number, group.offset, group.offset, callCount_, callCount_, 0, group.name,
                   group.nameLength};
    open.occurrence = occurrenceCount_++;
  }

  void closeGroup(const ScanGroup& group, int end, const ScanRepeat& repeat) override {
    if (depth_ == 0) return;
    depth_--;
    const Open& open = stack_[depth_ < kStack ? depth_ : kStack - 1];
    const bool holdsCapture =
        group.kind == ScanGroupKind::Capture || highestNumber_ > open.capturesBefore;
    if (repeat.possessive && holdsCapture) facts.possessiveCapture = true;
    if (open.occurrence < 0) return;
    Occurrence& o = occurrences_[open.occurrence];
    o.end = end;
    o.endCall = callCount_;
    o.capturesInside = highestNumber_ - o.number + 1;
  }

  void call(int offset, const ScanTarget& target) override {
    facts.subroutineCall = true;
    if (callCount_ >= maxCalls_) return;
    calls_[callCount_++] = Call{offset, target.name ? -1 : target.number, target.name,
                                target.nameLength};
  }

  void backReference(int /*offset*/, const ScanTarget& target) override {
    const int open = depth_ < kStack ? depth_ : kStack;
    for (int i = 0; i < open; i++) {
      const Open& o = stack_[i];
      if (o.number == 0) continue;
      const bool same = target.name ? (o.name && o.nameLength == target.nameLength &&
                                       strncmp(o.name, target.name, o.nameLength) == 0)
                                    : o.number == target.number;
      if (same) facts.selfReference = true;
    }
  }

  void escape(int offset, char letter, const ScanRepeat& repeat) override {
    if (letter == 'C' && facts.byteEscape < 0) facts.byteEscape = offset;
    if ((letter == 'R' || letter == 'X') && repeat.present && repeat.min >= 2) {
      facts.repeatedNewlineOrCluster = true;
    }
  }

  void classRange(int classOffset, uint32_t first, uint32_t last, bool caseless) override {
    if (!caseless) return;
    caselessRange_ = add(caselessRange_, last - first + 1);
    if (caselessRange_ > REGEX_MAX_CASELESS_RANGE && caselessRangeOffset_ < 0) {
      caselessRangeOffset_ = classOffset;
    }
  }

  void characterClass(const ScanClass& found) override {
    if (found.negated && found.singleCharacter && found.caseless) {
      facts.caselessNegatedCharacter = true;
    }
  }

  void anchor(int /*offset*/, char which) override {
    if (which == '$') facts.dollar = true;
  }

  void verb(int /*offset*/, const char* name, int length) override {
    static const char* const kControl[] = {"ACCEPT", "COMMIT", "PRUNE", "SKIP", "THEN", "MARK", ""};
    for (const char* control : kControl) {
      if (static_cast<int>(strlen(control)) == length && strncmp(name, control, length) == 0) {
        facts.controlVerb = true;
      }
    }
  }

  // After the scan: the calls' targets, the expansion of every chain of calls, and the
  // rejections in the order they appear in the text.
  void finish(const ScanResult& scan) {
    facts.complete = scan.complete;
    resolveNames();
    const char* rejection = nullptr;
    int offset = 0;
    auto consider = [&](const char* why, int where) {
      if (where >= 0 && (!rejection || where < offset)) {
        rejection = why;
        offset = where;
      }
    };
    if (scan.utf8) {
      consider("caseless character classes span too many characters", caselessRangeOffset_);
    }
    consider("subroutine calls nested too deeply", expansionOffset());
    facts.rejection = rejection;
    facts.rejectionOffset = offset;
  }

  PatternFacts facts;

 private:
  static const int kStack = 256;
  struct Open {
    int occurrence;
    int capturesBefore;
    int number;  // a capture's, else 0
    const char* name;
    int nameLength;
  };

  void resolveNames() {
    for (int i = 0; i < callCount_; i++) {
      Call& c = calls_[i];
      if (!c.name) continue;
      // A name used more than once calls its first group.
      for (int k = 0; k < occurrenceCount_; k++) {
        const Occurrence& o = occurrences_[k];
        if (o.name && o.nameLength == c.nameLength && strncmp(o.name, c.name, c.nameLength) == 0) {
          c.number = o.number;
          break;
        }
      }
    }
  }

  // The offset of the call at which the chains of calls, walked from the start of the
  // pattern, grow past the bound; -1 when they do not.
  int expansionOffset() {
    if (callCount_ == 0) return -1;
    onPath_ = new bool[highestNumber_ + 1];
    expansion_ = new unsigned long[highestNumber_ + 1];
    if (!onPath_ || !expansion_) {
      delete[] onPath_;
      delete[] expansion_;
      onPath_ = nullptr;
      expansion_ = nullptr;
      return 0;  // no room to count: rejected rather than risked
    }
    for (int n = 0; n <= highestNumber_; n++) {
      onPath_[n] = false;
      expansion_[n] = kUnbounded;  // not known yet
    }
    unsigned long total = 0;
    int offset = -1;
    for (int i = 0; i < callCount_ && offset < 0; i++) {
      const Call& c = calls_[i];
      if (c.number < 0 || c.number > highestNumber_) continue;
      bool cut = false;
      total = add(total, add(1, expand(c.number, &cut)));
      if (total > REGEX_MAX_CALL_EXPANSIONS || steps_ > REGEX_MAX_CALL_EXPANSIONS) offset = c.offset;
    }
    delete[] onPath_;
    delete[] expansion_;
    onPath_ = nullptr;
    expansion_ = nullptr;
    return offset;
  }

  // The calls a walk through group `number` makes, its own and those of the groups it
  // calls, each chain followed to its end; a call back into a group being walked counts
  // once. `cut` is set when such a call was met, since the count then depends on where
  // the walk began and is not kept.
  unsigned long expand(int number, bool* cut) {
    if (onPath_[number]) {
      *cut = true;
      return 0;
    }
    if (expansion_[number] != kUnbounded) return expansion_[number];
    onPath_[number] = true;
    unsigned long total = 0;
    bool innerCut = false;
    // The whole pattern (a call of group 0) holds every call.
    for (int k = number == 0 ? -1 : 0; k < occurrenceCount_; k++) {
      const bool all = k < 0;
      if (!all && occurrences_[k].number != number) continue;
      const int first = all ? 0 : occurrences_[k].firstCall;
      const int end = all ? callCount_ : occurrences_[k].endCall;
      for (int i = first; i < end && total <= REGEX_MAX_CALL_EXPANSIONS; i++) {
        if (++steps_ > REGEX_MAX_CALL_EXPANSIONS) {
          onPath_[number] = false;
          return kUnbounded;
        }
        const int target = calls_[i].number;
        if (target < 0 || target > highestNumber_) continue;
        total = add(total, add(1, expand(target, &innerCut)));
      }
      if (all) break;
    }
    onPath_[number] = false;
    if (innerCut) {
      *cut = true;
    } else {
      expansion_[number] = total == kUnbounded ? kUnbounded - 1 : total;
    }
    return total;
  }

  Occurrence* occurrences_;
  int maxOccurrences_;
  int occurrenceCount_ = 0;
  Call* calls_;
  int maxCalls_;
  int callCount_ = 0;
  Open stack_[kStack];
  int depth_ = 0;
  int highestNumber_ = 0;
  unsigned long caselessRange_ = 0;
  int caselessRangeOffset_ = -1;
  bool* onPath_ = nullptr;
  unsigned long* expansion_ = nullptr;
  unsigned long steps_ = 0;
};

}  // namespace

bool examinePattern(const char* pattern, int options, PatternFacts* facts) {
  // Most patterns make no subroutine calls, and need nothing to record them in.
  CallCounter counter;
  scanPattern(pattern, options, &counter);
  if (counter.calls == 0) {
    FactsVisitor visitor(nullptr, 0, nullptr, 0);
    const ScanResult scan = scanPattern(pattern, options, &visitor);
    visitor.finish(scan);
    *facts = visitor.facts;
    return true;
  }
  // Room for every group that can hold a call, and for every call.
  const int maxOccurrences = counter.captures + 1;
  const int maxCalls = counter.calls;
  Occurrence* occurrences = new Occurrence[maxOccurrences];
  Call* calls = new Call[maxCalls];
  if (!occurrences || !calls) {
    delete[] occurrences;
    delete[] calls;
    return false;
  }
  FactsVisitor visitor(occurrences, maxOccurrences, calls, maxCalls);
  const ScanResult scan = scanPattern(pattern, options, &visitor);
  visitor.finish(scan);
  *facts = visitor.facts;
  delete[] occurrences;
  delete[] calls;
  return true;
}
