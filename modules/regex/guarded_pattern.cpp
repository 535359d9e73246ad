#include "guarded_pattern.h"

#include <stdint.h>
#include <string.h>

#include <algorithm>
#include <new>

#include "engine_workarounds.h"
#include "jit_policy.h"
#include "pattern_facts.h"
#include "pattern_rewrite.h"
#include "pattern_scan.h"

namespace {

// A repeat of an item up to this many times costs, at one position, about what a few
// items cost; a longer one (a{8000}) is a scan.
const int kLongRepeat = 32;
// Beyond this many ways through its alternatives, a pattern is taken as one whose work
// at a position may grow ((a|a)(a|a)... doubles it with each group).
const uint32_t kMostPaths = 4096;
// A repeat that more bytes of the pattern than this follow before the next callout gets
// one just after it (CalloutVisitor).
const int kLongTail = 16;

// Every callout of the guarded compile has a number of three digits.
const size_t kCalloutLength = sizeof("(?C255)") - 1;
static_assert(REGEX_GUARD_CALLOUT <= 999 &&
                  REGEX_LEAD_END_CALLOUT - 2 * (REGEX_MAX_LEADS - 1) >= 100,
              "every callout of the guarded compile has the same length");

class NeedVisitor : public ScanVisitor {
 public:
  void openGroup(const ScanGroup&) override {
    if (depth_ < kMaxScanDepth) branches_[depth_ + 1] = 0;
    depth_++;
  }
  void closeGroup(const ScanGroup&, const ScanRepeat& repeat) override {
    if (repeat.present && repeat.max != 1) need.mayGrow = true;
    if (depth_ > 0 && depth_ <= kMaxScanDepth) multiply(branches_[depth_]);
    if (depth_ > 0) depth_--;
  }
  void repeat(const ScanRepeat& repeat) override {
    if (repeat.max == -1 || repeat.max != repeat.min || repeat.max >= kLongRepeat) {
      need.mayGrow = true;
    }
  }
  void call(int, const ScanTarget&) override { need.mayGrow = true; }
  void backReference(int, const ScanTarget&) override { need.mayGrow = true; }
  void escape(int, char letter, const ScanRepeat&) override {
    if (letter == 'X') need.mayGrow = true;
  }
  void branchStart(int) override {
    if (depth_ <= kMaxScanDepth) branches_[depth_]++;
  }
  void verb(int, const char* name, int length) override {
    if (length == 6 && (strncmp(name, "COMMIT", 6) == 0 || strncmp(name, "ACCEPT", 6) == 0)) {
      need.studyChangesAnswers = true;
    }
  }
  // The top level's alternatives, once the scan is done.
  void finish() { multiply(branches_[0] + 1); }

  GuardNeed need;
  uint32_t paths = 1;

 private:
  void multiply(uint32_t branches) {
    if (branches > 1) paths = paths > kMostPaths / branches ? kMostPaths : paths * branches;
  }

  int depth_ = 0;
  uint32_t branches_[kMaxScanDepth + 1] = {};
};

// Where callouts go, so that no stretch of the engine's work between two of them grows
// past one pass over the subject:
//   - at the start of every branch and before every back reference and \X;
//   - before every repeated item (of variable count, or long) that follows a repeat of
//     variable count in its branch: each step the earlier repeat backtracks then passes
//     one ([a-z]*[a-z]*[a-z]*= is cubic at one start position, and a*a*a*b, x.*..* );
//   - just after a repeat of variable count that more than kLongTail bytes of the
//     pattern follow before the next callout: each step it backtracks passes one there
//     (a*, then a long text that matches the subject's a's almost to its end). Short
//     tails get none, so that the engine still makes a repeat followed by what it cannot
//     match possessive (\w+@ backtracks not at all).
// Not inside a lookbehind (whose branches the engine measures), nor at the branches of a
// condition (whose text the scan does not report). A callout goes before an item, never
// between it and its repeat.
class CalloutVisitor : public ScanVisitor {
 public:
  // `calls`: the pattern calls subroutines, whose every group's branches then keep
  // their callouts (each call of a group passes the one at its start).
  // `outsideLargeGroups`: none inside a group of a large count (which repeats its
  // callouts with its code, past the engine's size limit), and one just after it
  // instead, which each completion of the group's repeat then passes.
  CalloutVisitor(int* offsets, int capacity, bool calls, bool outsideLargeGroups)
      : offsets_(offsets),
        capacity_(capacity),
        calls_(calls),
        outsideLargeGroups_(outsideLargeGroups) {}
  void openGroup(const ScanGroup& group) override {
    const bool outerBehind = depth_ > 0 && lookbehind_[depth_];
    if (depth_ + 1 <= kMaxScanDepth) {
      Frame& f = frames_[depth_ + 1];
      lookbehind_[depth_ + 1] = group.kind == ScanGroupKind::Lookbehind ||
                                group.kind == ScanGroupKind::NegativeLookbehind || outerBehind;
      f = Frame();
      f.offset = group.offset;
      f.firstCallout = count;
      f.inherited = frame().varSeen;
      f.varSeen = f.inherited;
      // The callout at its first branch is on the way from what came before.
      if (group.kind != ScanGroupKind::Condition && !lookbehind_[depth_ + 1]) {
        const int pending = frame().pending;
        if (!settle(depth_, group.offset, false)) f.outerPending = pending;
        f.openCallout = count;
      }
    }
    depth_++;
    justOpened_ = group.kind != ScanGroupKind::Condition;
  }
  void closeGroup(const ScanGroup& group, const ScanRepeat& repeat) override {
    if (depth_ <= 0) return;
    if (depth_ <= kMaxScanDepth) {
      const Frame inner = frames_[depth_];
      settle(depth_, group.end - 1, true);
      const bool exits = frames_[depth_].exitPending;
      depth_--;
      if (depth_ <= kMaxScanDepth && !lookbehind_[depth_]) {
        Frame& f = frame();
        // A group of one branch, passed at most once, needs no callout at its start: what
        // it holds has its own, and the repeat before it counts its tail on through it.
        if (!calls_ && group.alternatives == 1 && repeat.max >= 0 && repeat.max <= 1 &&
            inner.openCallout >= 0) {
          if (inner.openCallout < capacity_) offsets_[inner.openCallout] = -1;
          if (inner.outerPending >= 0 && f.pending < 0) f.pending = inner.outerPending;
        }
        if (backtracks(repeat) || exits) settle(depth_, group.end, false);
        if (inner.anyVariable || backtracks(repeat)) {
          f.varSeen = true;
          f.anyVariable = true;
        }
        // What follows the group is the tail of its repeat, or of a repeat inside it.
        if (backtracks(repeat) || exits) f.pending = repeat.end;
        if (outsideLargeGroups_ && large(repeat)) {
          for (int k = inner.firstCallout; k < count && k < capacity_; k++) offsets_[k] = -1;
          add(repeat.end);
          f.pending = -1;
        }
      }
    } else {
      depth_--;
    }
  }
  void branchStart(int offset) override {
    if (justOpened_) {
      justOpened_ = false;
    } else if (depth_ <= kMaxScanDepth) {
      // After a "|": what the branch before left is the tail of the group.
      settle(depth_, offset - 1, true);
      frame().varSeen = frame().inherited;
    }
    if (!behind()) add(offset);
  }
  void repeat(const ScanRepeat& repeat) override {
    if (depth_ > kMaxScanDepth || behind()) return;
    // A group's repeat comes with closeGroup.
    if (depth_ > 0 && repeat.itemOffset == frame().offset) return;
    Frame& f = frame();
    const bool variable = repeat.max != repeat.min;
    if ((variable || repeat.max >= kLongRepeat) && f.varSeen) {
      settle(depth_, repeat.itemOffset, false);
      add(repeat.itemOffset);
    }
    if (backtracks(repeat)) {
      settle(depth_, repeat.itemOffset, false);
      f.pending = repeat.end;
      f.varSeen = true;
      f.anyVariable = true;
    }
  }
  // A back reference compares up to the whole subject in one step of the engine, and the
  // repeats backtracking before it may try it at every position: each try looks.
  void backReference(int offset, const ScanTarget&) override {
    if (depth_ > kMaxScanDepth || behind()) return;
    settle(depth_, offset, false);
    add(offset);
  }
  // So does \X, whose one cluster may run over the rest of the subject (a text of
  // combining marks): (?s:.*[\w.].*\X)[^b] over 16 KB of them tried it at every step
  // .* backtracked, 0.3-0.5 s between two callouts.
  void escape(int offset, char letter, const ScanRepeat&) override {
    if (letter != 'X' || depth_ > kMaxScanDepth || behind()) return;
    settle(depth_, offset, false);
    add(offset);
  }
  // A literal character just where a repeat's tail begins, without a repeat of its own:
  // the tail's callout can go after it.
  void character(const ScanRepeat& repeat) override {
    if (depth_ > kMaxScanDepth || repeat.present) return;
    Frame& f = frame();
    if (repeat.itemOffset != f.pending) return;
    f.literalAt = repeat.itemOffset;
    f.literalEnd = repeat.end;
  }
  // Once the scan has reached `end`, the pattern's length.
  void finish(int end) {
    if (depth_ == 0) settle(0, end, true);
  }
  int count = 0;

 private:
  struct Frame {
    int offset = -1;         // of the group's "("
    bool inherited = false;  // a variable repeat before the group, in its branch
    bool varSeen = false;    // one before this point of the branch
    bool anyVariable = false;
    int pending = -1;          // the end of the last repeat whose tail has no callout yet
    bool exitPending = false;  // a branch ended with one
    int openCallout = -1;      // the index of the callout at its first branch
    int outerPending = -1;     // the pending repeat of the branch it is in, at its "("
    int firstCallout = 0;      // the index of the first callout added inside it
    int literalAt = -1;        // a literal character at a pending repeat's end
    int literalEnd = -1;       // and just past it
  };

  static bool backtracks(const ScanRepeat& repeat) {
    return repeat.present && !repeat.possessive && repeat.max != repeat.min;
  }
  static bool large(const ScanRepeat& repeat) {
    return repeat.present &&
           (repeat.max >= kLongRepeat || (repeat.max < 0 && repeat.min >= kLongRepeat));
  }
  Frame& frame() { return frames_[depth_]; }
  bool behind() const { return depth_ > 0 && depth_ <= kMaxScanDepth && lookbehind_[depth_]; }

  // A callout at `at` on the way from the pending repeat of frame `depth` (or the end of
  // its branch, `branchEnd`): the repeat gets its own after it when the tail is long.
  // True when it added that callout.
  bool settle(int depth, int at, bool branchEnd) {
    Frame& f = frames_[depth];
    if (f.pending < 0) return false;
    const bool added = at - f.pending > kLongTail;
    if (added) {
      // After the tail's first character where it is one: the steps where that fails
      // cost little and pass none (.*X then a long text: the JIT looks for the X's at
      // each step far faster than a callout runs; found by the fuzz target, 1.5-1.8 ms
      // alone, -8 with the callout just after .*).
      add(f.literalAt == f.pending ? f.literalEnd : f.pending);
    } else if (branchEnd) {
      f.exitPending = true;
    }
    f.pending = -1;
    return added;
  }
  void add(int offset) {
    if (count < capacity_) offsets_[count] = offset;
    count++;
  }

  int* offsets_;
  int capacity_;
  bool calls_;
  bool outsideLargeGroups_;
  int depth_ = 0;
  bool justOpened_ = false;
  Frame frames_[kMaxScanDepth + 1];
  bool lookbehind_[kMaxScanDepth + 1] = {};
};

// Branches where a match begins (those of the top level, and of a group at the start of
// one) that begin with a repeat of one character of unbounded count and a minimum of at
// most 1 (\w+, [^,]*, a+?), directly or as the first item of a group of one branch,
// without a repeat, that captures nothing ((?:...)): the JIT tries the start positions
// of such a pattern far more cheaply than one at a time (\w+.x over 16 KB of "a" fails
// in 0.05 ms, where each position alone scans to the end), and a callout before the
// repeat takes that away (3 s). A callout just after the repeat keeps it (so far as no
// capturing group holds the repeat), and still runs at every start position where the
// repeat matches and at every step it backtracks; where it does not match, the position
// cost a character. So the callout meant for such a branch's start goes there. A branch
// further in keeps its callout before the repeat, which then runs once where it would
// run at every step the repeat backtracks (\[(\w+)\](.*h)\[/\1\] over 16 KB of tags:
// 3.8 ms alone; 15 ms and -8 with the callout after .*).
class LeadingRepeatVisitor : public ScanVisitor {
 public:
  struct Spot {
    int leadEnd = -1;  // a branch start: just past its leading repeat
    int inner = -1;    // a group at a branch start: where its first branch begins
    bool branch = false;
    bool notCharacter = false;  // a group, a reference, \X, an assertion ...
    // A group at a branch start of more than one branch, without a repeat, that
    // captures nothing: each of its branches has a callout of its own.
    bool alternatives = false;
  };
  // `spots` has the pattern's length + 1 entries.
  LeadingRepeatVisitor(Spot* spots, int bodyStart) : spots_(spots) {
    spots_[bodyStart].branch = true;
  }
  void openGroup(const ScanGroup& group) override {
    Spot& at = spots_[group.offset];
    pendingGroup_ = at.branch && group.kind == ScanGroupKind::NonCapture ? group.offset : -1;
    at.notCharacter = true;
    depth_++;
    if (depth_ <= kMaxScanDepth) beginsMatch_[depth_] = at.branch;
  }
  void closeGroup(const ScanGroup& group, const ScanRepeat& repeat) override {
    if (depth_ > 0) depth_--;
    pendingGroup_ = -1;
    Spot& at = spots_[group.offset];
    if (group.alternatives != 1 || repeat.present) at.inner = -1;
    at.alternatives = at.branch && group.kind == ScanGroupKind::NonCapture &&
                      group.alternatives > 1 && !repeat.present;
  }
  void branchStart(int offset) override {
    spots_[offset].branch = depth_ == 0 || (depth_ <= kMaxScanDepth && beginsMatch_[depth_]);
    if (pendingGroup_ >= 0) spots_[pendingGroup_].inner = offset;
    pendingGroup_ = -1;
  }
  void call(int offset, const ScanTarget&) override { spots_[offset].notCharacter = true; }
  void backReference(int offset, const ScanTarget&) override { spots_[offset].notCharacter = true; }
  void escape(int offset, char letter, const ScanRepeat& repeat) override {
    // \X and \R match more than one character; the assertions, none.
    if (strchr("XRbBAzZGK", letter)) spots_[offset].notCharacter = true;
    // A word boundary at a branch start matches nothing there: what follows it leads the
    // branch (\b.*x: the JIT skips the starts of .* as it does without the \b; a callout
    // before the \b takes that away, 0.07 ms alone and 316 ms over 16 KB of one line).
    if ((letter == 'b' || letter == 'B') && !repeat.present && spots_[offset].branch) {
      spots_[offset + 2].branch = true;
    }
  }
  void verb(int offset, const char*, int) override { spots_[offset].notCharacter = true; }
  void repeat(const ScanRepeat& repeat) override {
    pendingGroup_ = -1;
    Spot& at = spots_[repeat.itemOffset];
    if (at.branch && repeat.max == -1 && repeat.min <= 1) at.leadEnd = repeat.end;
  }

  // Where the callout meant for `offset` goes, once the scan is done; -1 for none.
  // `start`: the callout at the pattern's start, of a compile with a callout at every
  // branch, which a group of alternatives there makes needless.
  // Offsets outside the pattern (a callout removed, -1) stay as they are.
  static int placed(const Spot* spots, const char* pattern, int length, int offset, bool start) {
    if (offset < 0 || offset > length) return offset;
    int at = offset;
    for (int hops = 0; hops <= kMaxScanDepth; hops++) {
      const Spot& spot = spots[at];
      if (start && spot.alternatives) return -1;
      // A repeat after \Q...\E is of its last character only: one of one ASCII
      // character is that character's.
      const bool quoted = pattern[at] == '\\' && pattern[at + 1] == 'Q' &&
                          !(pattern[at + 2] != '\\' && pattern[at + 2] > 0 &&
                            pattern[at + 3] == '\\' && pattern[at + 4] == 'E');
      if (spot.leadEnd >= 0 && !spot.notCharacter && !quoted && pattern[at] != '^' &&
          pattern[at] != '$') {
        return spot.leadEnd;
      }
      if (pattern[at] == '\\' && (pattern[at + 1] == 'b' || pattern[at + 1] == 'B') &&
          spots[at + 2].branch) {
        at += 2;
        continue;
      }
      if (spot.inner <= at || spot.inner > length) break;
      at = spot.inner;
    }
    return offset;
  }

 private:
  Spot* spots_;
  int pendingGroup_ = -1;
  int depth_ = 0;
  // Whether the group open at each depth lies at the start of a branch where a match
  // begins, so that its own branches are such branches too.
  bool beginsMatch_[kMaxScanDepth + 1] = {};
};

// Repeats of one character of unbounded count (\w+, [^,]*, a+?) that lead a branch where
// a match begins: directly, after a word boundary, or inside groups without a repeat,
// capturing or not. Where a try from a start fails, that branch fails from every start
// up to where the repeat's run of characters ended: from any of them the repeat reaches
// the same end, the rest of the branch is tried at fewer places, and nothing in the
// rest depends on where the match began. Other branches are still tried from those
// starts (the empty one of \b(|.+-)@). The JIT uses this to skip such tries, but not
// where a capturing group holds the repeat and the pattern has a callout ((\w+)@ over
// 16 KB of "a": 0.05 ms alone, 3 s with callouts; \b(|.+[-=])@ over 8 KB of "\x13@a":
// 0.06 ms, 35 ms), and not with a callout before the repeat. The guarded compile does it
// for itself, by a callout at the branch's start that refuses the tries an earlier
// failed one covered, and one just after the repeat that sees where the run ended
// (TimeBoundRun::callout). It does so where a capturing group holds the repeat, and in a
// pattern of one branch, whose refusal refuses the start (the others keep the JIT's skip
// by having their callout after the repeat, LeadingRepeatVisitor). Not where the rest
// could depend on the start or on the way a try failed: back references, subroutine
// calls, conditions and backtracking verbs; nor where the plugin has callouts of its own.
class LeadSkipVisitor : public ScanVisitor {
 public:
  explicit LeadSkipVisitor(int bodyStart) : bodyStart_(bodyStart), candidate_(bodyStart) {
    path_[0].begins = true;
    path_[0].entry = bodyStart;
  }
  void openGroup(const ScanGroup& group) override {
    if (group.kind == ScanGroupKind::Condition) ruledOut_ = true;
    const bool wraps = group.offset == candidate_ && (group.kind == ScanGroupKind::Capture ||
                                                      group.kind == ScanGroupKind::NonCapture);
    candidate_ = -1;
    depth_++;
    if (depth_ > kMaxScanDepth) return;
    path_[depth_].begins = wraps;
    path_[depth_].captured =
        wraps && (path_[depth_ - 1].captured || group.kind == ScanGroupKind::Capture);
  }
  void closeGroup(const ScanGroup& group, const ScanRepeat& repeat) override {
    candidate_ = -1;
    if (depth_ > 0) depth_--;
    if (depth_ > kMaxScanDepth) return;
    for (int i = 0; i < found_; i++) {
      Lead& lead = leads_[i];
      if (lead.itemOffset <= group.offset || lead.itemOffset >= group.end) continue;
      if (repeat.present) {
        lead.ruledOut = true;
      } else if (group.alternatives == 1 && !lead.placed) {
        // Refused before the group as well as inside it: the branch has no other way.
        lead.at = path_[depth_].entry;
      } else {
        lead.placed = true;
      }
    }
  }
  void branchStart(int offset) override {
    if (depth_ == 0) topBranches_++;
    if (depth_ > kMaxScanDepth) {
      candidate_ = -1;
      return;
    }
    path_[depth_].entry = offset;
    candidate_ = path_[depth_].begins ? offset : -1;
  }
  void call(int, const ScanTarget&) override { ruledOut_ = true; }
  void backReference(int, const ScanTarget&) override { ruledOut_ = true; }
  void verb(int, const char*, int) override { ruledOut_ = true; }
  void escape(int offset, char letter, const ScanRepeat& repeat) override {
    // \X and \R match more than one character, \C part of one (the repeat came first).
    if (strchr("XRC", letter) && found_ > 0 && leads_[found_ - 1].itemOffset == offset) {
      found_--;
    }
    // A word boundary matches nothing: what follows it leads the branch.
    if (offset == candidate_ && (letter == 'b' || letter == 'B') && !repeat.present) {
      candidate_ = offset + 2;
    }
  }
  void repeat(const ScanRepeat& repeat) override {
    if (repeat.itemOffset != candidate_) return;
    candidate_ = -1;
    if (repeat.max != -1 || found_ >= REGEX_MAX_LEADS || depth_ > kMaxScanDepth) return;
    Lead& lead = leads_[found_++];
    lead.at = path_[depth_].entry;
    lead.itemOffset = repeat.itemOffset;
    lead.end = repeat.end;
    lead.captured = path_[depth_].captured;
  }

  struct Lead {
    int at = -1;          // where the callout that refuses a try goes
    int itemOffset = -1;  // the repeated item
    int end = -1;         // just past its repeat: the callout that sees the run's end
    bool captured = false;
    bool placed = false;  // `at` is inside a group of alternatives
    bool ruledOut = false;
  };
  // The leads that get the skip, in `out`; their number.
  int leads(const char* pattern, int options, Lead* out) const {
    if (ruledOut_ || (options & PCRE_AUTO_CALLOUT) || strstr(pattern, "(?C")) return 0;
    int kept = 0;
    for (int i = 0; i < found_; i++) {
      const Lead& lead = leads_[i];
      const char c = pattern[lead.itemOffset];
      if (lead.ruledOut || c == '(' || c == '^' || c == '$' ||
          (c == '\\' && pattern[lead.itemOffset + 1] == 'Q')) {
        continue;
      }
      if (lead.captured || (topBranches_ == 0 && lead.at == bodyStart_)) out[kept++] = lead;
    }
    return kept;
  }

 private:
  struct Path {
    bool begins = false;    // the branch open at this depth begins a match
    bool captured = false;  // and a capturing group holds it
    int entry = -1;         // where that branch began
  };
  int bodyStart_;
  int candidate_;  // where an item would lead a branch where a match begins; -1 none
  int depth_ = 0;
  int topBranches_ = 0;  // the "|" of the whole pattern
  bool ruledOut_ = false;
  Path path_[kMaxScanDepth + 1];
  Lead leads_[REGEX_MAX_LEADS];
  int found_ = 0;
};

// The pattern with a callout at each of `offsets` (rising; one callout at an offset is
// enough), in a new[] array; null when memory ran out. Those at a lead's `at` and `end`
// are its skip's (LeadSkipVisitor).
char* withCallouts(const char* pattern, size_t length, const int* offsets, int count,
                   const LeadSkipVisitor::Lead* leads, int leadCount) {
  char* out = new char[length + static_cast<size_t>(count) * kCalloutLength + 1];
  if (!out) return nullptr;
  size_t from = 0;
  size_t to = 0;
  int last = -1;
  for (int i = 0; i < count; i++) {
    const int at = offsets[i];
    if (at == last || at < 0 || static_cast<size_t>(at) > length) continue;
    last = at;
    memcpy(out + to, pattern + from, static_cast<size_t>(at) - from);
    to += static_cast<size_t>(at) - from;
    from = static_cast<size_t>(at);
    int number = REGEX_GUARD_CALLOUT;
    for (int k = 0; k < leadCount; k++) {
      if (at == leads[k].at) number = REGEX_LEAD_START_CALLOUT - 2 * k;
      if (at == leads[k].end) number = REGEX_LEAD_END_CALLOUT - 2 * k;
    }
    char callout[] = "(?C000)";
    callout[3] = static_cast<char>('0' + number / 100);
    callout[4] = static_cast<char>('0' + number / 10 % 10);
    callout[5] = static_cast<char>('0' + number % 10);
    memcpy(out + to, callout, kCalloutLength);
    to += kCalloutLength;
  }
  memcpy(out + to, pattern + from, length - from + 1);
  return out;
}

void sortOffsets(int* offsets, int count) { std::sort(offsets, offsets + count); }

}  // namespace

GuardNeed guardNeedOf(const char* pattern, int options) {
  NeedVisitor visitor;
  const ScanResult result = scanPattern(pattern, options, &visitor);
  visitor.finish();
  // A text too deep to follow is taken at its worst.
  if (!result.complete || visitor.paths >= kMostPaths) visitor.need.mayGrow = true;
  // The work at one position of the others: at most every way through the pattern, each
  // at most as long as its text (the share of its groups is added once they are
  // counted, positionCostWithGroups).
  const uint64_t cost = static_cast<uint64_t>(visitor.paths) * (strlen(pattern) + 1);
  visitor.need.positionCost = cost > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(cost);
  return visitor.need;
}

GuardedPattern* compileGuarded(const char* plugins, int options, int workarounds,
                               GuardedCallouts where, bool jit, bool study) {
  const bool branches = where != GuardedCallouts::StartOnly;
  const bool outsideLarge = where == GuardedCallouts::OutsideLargeGroups;
  // The same text and options as the plain compile (engine_workarounds.h), so that the
  // workarounds give the same answers; the callouts go into the text the engine reads.
  PatternFacts facts;
  if (!examinePattern(plugins, options, &facts)) return nullptr;
  PatternRewrite rewrite;
  if (facts.rewrite && !rewrite.make(plugins, options)) return nullptr;
  const char* pattern = rewrite.text() ? rewrite.text() : plugins;
  const bool keepsFirstLine = (options & PCRE_FIRSTLINE) && facts.controlVerb;
  const int engineOptions = (options | workarounds) & ~(keepsFirstLine ? 0 : PCRE_FIRSTLINE);
  const size_t length = strlen(pattern);
  // Counted first, then recorded: the scan is cheap next to the compile. The first
  // offset is the callout at the start.
  int* offsets = nullptr;
  int count = 1;
  ScanResult scanned;
  if (branches) {
    CalloutVisitor counting(nullptr, 0, facts.subroutineCall, outsideLarge);
    scanned = scanPattern(pattern, options, &counting);
    counting.finish(static_cast<int>(length));
    offsets = new int[static_cast<size_t>(counting.count) + 1];
    if (!offsets) return nullptr;
    if (counting.count > 0) {
      CalloutVisitor recording(offsets + 1, counting.count, facts.subroutineCall, outsideLarge);
      scanPattern(pattern, options, &recording);
      recording.finish(static_cast<int>(length));
      count += recording.count;
    }
  } else {
    scanned = scanPattern(pattern, options, nullptr);
    offsets = new int[1];
    if (!offsets) return nullptr;
  }
  offsets[0] = scanned.bodyStart;
  LeadSkipVisitor skip(scanned.bodyStart);
  LeadSkipVisitor::Lead leads[REGEX_MAX_LEADS];
  // A text too deep to follow may hold what rules the skip out.
  const int leadCount =
      scanPattern(pattern, options, &skip).complete ? skip.leads(pattern, options, leads) : 0;
  bool leadAtStart = false;
  for (int k = 0; k < leadCount; k++) leadAtStart |= leads[k].at == scanned.bodyStart;
  // Without the memory to find the leading repeats, the callouts stay where they are.
  LeadingRepeatVisitor::Spot* spots = new LeadingRepeatVisitor::Spot[length + 1];
  if (spots) {
    LeadingRepeatVisitor leading(spots, scanned.bodyStart);
    scanPattern(pattern, options, &leading);
    // A leading repeat's skip keeps the start callout where it is.
    for (int i = leadAtStart ? 1 : 0; i < count; i++) {
      offsets[i] = LeadingRepeatVisitor::placed(spots, pattern, static_cast<int>(length),
                                                offsets[i], branches && i == 0);
    }
    delete[] spots;
  }
  char* text = nullptr;
  // Two more offsets for each lead: its skip's callouts.
  int* all = new int[static_cast<size_t>(count + 2 * leadCount)];
  if (all) {
    memcpy(all, offsets, static_cast<size_t>(count) * sizeof(int));
    for (int k = 0; k < leadCount; k++) {
      all[count + 2 * k] = leads[k].at;
      all[count + 2 * k + 1] = leads[k].end;
    }
    sortOffsets(all, count + 2 * leadCount);
    text = withCallouts(pattern, length, all, count + 2 * leadCount, leads, leadCount);
    delete[] all;
  }
  delete[] offsets;
  if (!text) return nullptr;
  const char* error = nullptr;
  int errorOffset = 0;
  pcre* re = compileWithoutLeaks(text, engineOptions, &error, &errorOffset);
  delete[] text;
  if (!re) return nullptr;
  GuardedPattern* guarded = new GuardedPattern;
  if (!guarded) {
    pcre_free(re);
    return nullptr;
  }
  guarded->re = re;
  guarded->keepsFirstLine = keepsFirstLine;
  guarded->leads = leadCount;
  if (jit) {
    guarded->study = compileForJit(re, PatternFacts(), EnginePath::Jit);
    guarded->jit = guarded->study != nullptr;
  }
  if (!guarded->study && study) {
    guarded->study = pcre_study(re, 0, &error);
  }
  return guarded;
}

void releaseGuarded(GuardedPattern* guarded) {
  if (!guarded) return;
  if (guarded->study) pcre_free_study(guarded->study);
  pcre_free(guarded->re);
  delete guarded;
}
