#include "pattern_facts.h"

#include <string.h>

#include "engine_workarounds.h"
#include "pattern_scan.h"

namespace {

// A capturing group where it stands in the text (a number appears more than once in a
// branch reset), with the calls inside it.
struct Occurrence {
  int number;
  int firstCall;  // its calls are calls_[firstCall, endCall)
  int endCall;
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

unsigned long add(unsigned long a, unsigned long b) {
  return a > kUnbounded - b ? kUnbounded : a + b;
}

// Room for the groups, the calls and the walk over them; what a first scan counts.
struct CallGraph {
  Occurrence* occurrences = nullptr;
  int maxOccurrences = 0;
  Call* calls = nullptr;
  int maxCalls = 0;
  bool* onPath = nullptr;              // by group number
  unsigned long* expansion = nullptr;  // by group number

  bool allocate(int captures, int callCount, int highestNumber) {
    maxOccurrences = captures;
    maxCalls = callCount;
    occurrences = new Occurrence[captures > 0 ? captures : 1];
    calls = new Call[callCount];
    onPath = new bool[highestNumber + 1];
    expansion = new unsigned long[highestNumber + 1];
    return occurrences && calls && onPath && expansion;
  }
  ~CallGraph() {
    delete[] occurrences;
    delete[] calls;
    delete[] onPath;
    delete[] expansion;
  }
};

class FactsVisitor : public ScanVisitor {
 public:
  // Without room for the calls, the scan only counts them.
  FactsVisitor(const char* pattern, const CallGraph& graph)
      : pattern_(pattern),
        occurrences_(graph.occurrences),
        maxOccurrences_(graph.maxOccurrences),
        calls_(graph.calls),
        maxCalls_(graph.maxCalls),
        onPath_(graph.onPath),
        expansion_(graph.expansion) {}

  int captures() const { return captures_; }
  int calls() const { return callsSeen_; }
  int highestNumber() const { return highestNumber_; }

  void openGroup(const ScanGroup& group) override {
    if (group.kind == ScanGroupKind::Lookahead && group.atStart) {
      facts.leadingLookahead = true;
      if (!group.isCondition) facts.rewrite = true;
    }
    // The scan follows no deeper than this, and stops.
    if (depth_ >= kMaxScanDepth) return;
    Open& open = stack_[depth_++];
    open.occurrence = -1;
    open.capturesBefore = highestNumber_;
    open.number = group.kind == ScanGroupKind::Capture ? group.number : 0;
    open.name = group.name;
    open.nameLength = group.nameLength;
    if (group.kind == ScanGroupKind::BranchReset) facts.branchReset = true;
    if (group.kind == ScanGroupKind::Capture) {
      captures_++;
      if (group.number > highestNumber_) highestNumber_ = group.number;
    }
    if (group.kind != ScanGroupKind::Capture || occurrenceCount_ >= maxOccurrences_) return;
    Occurrence& o = occurrences_[occurrenceCount_];
    o = Occurrence{group.number, callCount_, callCount_, group.name, group.nameLength};
    open.occurrence = occurrenceCount_++;
  }

  void closeGroup(const ScanGroup& group, const ScanRepeat& repeat) override {
    if (depth_ == 0) return;
    const Open& open = stack_[--depth_];
    if (leadingSingleBranchCondition(group)) facts.rewrite = true;
    const bool holdsCapture =
        group.kind == ScanGroupKind::Capture || highestNumber_ > open.capturesBefore;
    if (repeat.possessive && holdsCapture) facts.possessiveCapture = true;
    if ((group.kind == ScanGroupKind::NegativeLookahead ||
         group.kind == ScanGroupKind::NegativeLookbehind) &&
        highestNumber_ > open.capturesBefore) {
      facts.negativeAssertionCapture = true;
    }
    if (open.occurrence >= 0) occurrences_[open.occurrence].endCall = callCount_;
  }

  void call(int offset, const ScanTarget& target) override {
    facts.subroutineCall = true;
    callsSeen_++;
    if (callCount_ >= maxCalls_) return;
    calls_[callCount_++] =
        Call{offset, target.name ? -1 : target.number, target.name, target.nameLength};
  }

  void backReference(int /*offset*/, const ScanTarget& target) override {
    for (int i = 0; i < depth_; i++) {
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
    if (wideNegatedClass(found)) facts.wideNegatedClassRepeat = true;
    if (negatedTypeWithProperty(found)) facts.rewrite = true;
  }

  void referenceRepeat(int /*offset*/, bool /*isCall*/, bool atStart,
                       const ScanRepeat& repeat) override {
    if (atStart && repeat.min == 0) facts.leadingOptionalReference = true;
  }

  void condition(int /*groupOffset*/, int textOffset, int textLength) override {
    if (conditionNamesAGroup(pattern_ + textOffset, textLength)) facts.rewrite = true;
  }

  void commentInRepeat(int /*start*/, int /*end*/) override { facts.rewrite = true; }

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
      consider(REGEX_CASELESS_RANGE_TOO_WIDE, caselessRangeOffset_);
    }
    consider(REGEX_CALLS_TOO_DEEP, expansionOffset());
    facts.rejection = rejection;
    facts.rejectionOffset = offset;
  }

  PatternFacts facts;

 private:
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
      if (total > REGEX_MAX_CALL_EXPANSIONS || steps_ > REGEX_MAX_CALL_EXPANSIONS)
        offset = c.offset;
    }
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

  const char* pattern_;
  Occurrence* occurrences_;
  int maxOccurrences_;
  int occurrenceCount_ = 0;
  Call* calls_;
  int maxCalls_;
  int callCount_ = 0;
  int callsSeen_ = 0;
  int captures_ = 0;  // capturing groups as written, a branch reset's repeated numbers too
  Open stack_[kMaxScanDepth];
  int depth_ = 0;
  int highestNumber_ = 0;
  unsigned long caselessRange_ = 0;
  int caselessRangeOffset_ = -1;
  bool* onPath_;
  unsigned long* expansion_;
  unsigned long steps_ = 0;
};

}  // namespace

bool examinePattern(const char* pattern, int options, PatternFacts* facts) {
  // Most patterns make no subroutine calls, and need nothing to record them in; the
  // others are scanned again with room for them.
  FactsVisitor counting(pattern, CallGraph());
  ScanResult scan = scanPattern(pattern, options, &counting);
  if (counting.calls() == 0) {
    counting.finish(scan);
    *facts = counting.facts;
    return true;
  }
  CallGraph graph;
  if (!graph.allocate(counting.captures(), counting.calls(), counting.highestNumber())) {
    return false;
  }
  FactsVisitor visitor(pattern, graph);
  scan = scanPattern(pattern, options, &visitor);
  visitor.finish(scan);
  *facts = visitor.facts;
  return true;
}
