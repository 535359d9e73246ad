#include "guarded_pattern.h"

#include <stdint.h>
#include <string.h>

#include <new>

#include "jit_policy.h"
#include "pattern_facts.h"
#include "pattern_scan.h"

namespace {

// A repeat of an item up to this many times costs, at one position, about what a few
// items cost; a longer one (a{8000}) is a scan.
const int kLongRepeat = 32;
// Beyond this many ways through its alternatives, a pattern is taken as one whose work
// at a position may grow ((a|a)(a|a)... doubles it with each group).
const uint32_t kMostPaths = 4096;

const char kCallout[] = "(?C255)";
const size_t kCalloutLength = sizeof(kCallout) - 1;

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

// Where callouts go: the start of every branch and before every back reference, except inside a
// lookbehind (whose branches the engine measures) and a condition (whose text the scan does not
// report).
class BranchVisitor : public ScanVisitor {
 public:
  BranchVisitor(int* offsets, int capacity) : offsets_(offsets), capacity_(capacity) {}
  void openGroup(const ScanGroup& group) override {
    if (depth_ < kMaxScanDepth) {
      lookbehind_[depth_] = group.kind == ScanGroupKind::Lookbehind ||
                            group.kind == ScanGroupKind::NegativeLookbehind ||
                            (depth_ > 0 && lookbehind_[depth_ - 1]);
    }
    depth_++;
  }
  void closeGroup(const ScanGroup&, const ScanRepeat&) override {
    if (depth_ > 0) depth_--;
  }
  void branchStart(int offset) override { add(offset); }
  // A back reference compares up to the whole subject in one step of the engine, and the
  // repeats backtracking before it may try it at every position: each try looks.
  void backReference(int offset, const ScanTarget&) override { add(offset); }
  int count = 0;

 private:
  void add(int offset) {
    if (depth_ > 0 && depth_ <= kMaxScanDepth && lookbehind_[depth_ - 1]) return;
    if (count < capacity_) offsets_[count] = offset;
    count++;
  }

  int* offsets_;
  int capacity_;
  int depth_ = 0;
  bool lookbehind_[kMaxScanDepth] = {};
};

// The pattern with a callout at `bodyStart` and at each of `offsets` (rising), in a
// new[] array; null when memory ran out.
char* withCallouts(const char* pattern, size_t length, int bodyStart, const int* offsets,
                   int count) {
  char* out = new char[length + (static_cast<size_t>(count) + 1) * kCalloutLength + 1];
  if (!out) return nullptr;
  size_t from = 0;
  size_t to = 0;
  auto insertAt = [&](size_t at) {
    memcpy(out + to, pattern + from, at - from);
    to += at - from;
    from = at;
    memcpy(out + to, kCallout, kCalloutLength);
    to += kCalloutLength;
  };
  insertAt(static_cast<size_t>(bodyStart));
  for (int i = 0; i < count; i++) {
    if (static_cast<size_t>(offsets[i]) >= from && static_cast<size_t>(offsets[i]) <= length) {
      insertAt(static_cast<size_t>(offsets[i]));
    }
  }
  memcpy(out + to, pattern + from, length - from + 1);
  return out;
}

}  // namespace

GuardNeed guardNeedOf(const char* pattern, int options) {
  NeedVisitor visitor;
  const ScanResult result = scanPattern(pattern, options, &visitor);
  visitor.finish();
  // A text too deep to follow is taken at its worst.
  if (!result.complete || visitor.paths >= kMostPaths) visitor.need.mayGrow = true;
  // The work at one position of the others: at most every way through the pattern, each
  // at most as long as its text.
  const uint64_t cost = static_cast<uint64_t>(visitor.paths) * (strlen(pattern) + 1);
  visitor.need.positionCost = cost > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(cost);
  return visitor.need;
}

GuardedPattern* compileGuarded(const char* pattern, int options, bool branches, bool jit,
                               bool study) {
  const size_t length = strlen(pattern);
  // Counted first, then recorded: the scan is cheap next to the compile.
  int* offsets = nullptr;
  int count = 0;
  ScanResult scanned;
  if (branches) {
    BranchVisitor counting(nullptr, 0);
    scanned = scanPattern(pattern, options, &counting);
    if (counting.count > 0) {
      offsets = new int[static_cast<size_t>(counting.count)];
      if (!offsets) return nullptr;
      BranchVisitor recording(offsets, counting.count);
      scanPattern(pattern, options, &recording);
      count = recording.count;
    }
  } else {
    scanned = scanPattern(pattern, options, nullptr);
  }
  char* text = withCallouts(pattern, length, scanned.bodyStart, offsets, count);
  delete[] offsets;
  if (!text) return nullptr;
  const char* error = nullptr;
  int errorOffset = 0;
  pcre* re = pcre_compile(text, options & ~PCRE_FIRSTLINE, &error, &errorOffset, nullptr);
  delete[] text;
  if (!re) return nullptr;
  GuardedPattern* guarded = new GuardedPattern;
  if (!guarded) {
    pcre_free(re);
    return nullptr;
  }
  guarded->re = re;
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
