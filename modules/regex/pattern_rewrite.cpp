/*
 * Builds the edited copy of a pattern and the way back from its offsets. As the scanner walks the
 * text, RewriteFinder turns its callbacks into edits; conditions that name a group are only
 * recorded, because a name may be defined further on, and are settled by finish().
 * PatternRewrite::make then sorts the edits by offset and splices them into one new buffer. The
 * sorted list is kept, and originalOffset walks it in that same order to undo the shifts.
 */
#include "pattern_rewrite.h"

#include <string.h>

#include "engine_workarounds.h"
#include "pattern_scan.h"

namespace {

// Added groups stay this far below the engine's limit of 250 nested groups.
const int kMaxDepthForGroups = 200;
// Group names have at most 32 characters: 33 zeros after (?(R make a text that no name
// begins with.
const char kZeros[] = "000000000000000000000000000000000";
const int kMaxZeros = static_cast<int>(sizeof(kZeros)) - 1;
const char kEmptyGroup[] = "(?:)";
// Characters above U+00FF, whatever the case option.
const char kWideOpen[] = "(?:";
const char kWideClose[] = "|(?-i:[^\\x00-\\xff]))";
// The lookahead turns a wide character away before the class is tried; the wide form above instead
// offers such a character as a second alternative.
const char kNarrowOpen[] = "(?:(?!(?-i:[^\\x00-\\xff]))";
const char kNarrowClose[] = ")";
const char kFalseAssertion[] = "?!";

int lengthOf(const char* text) { return static_cast<int>(strlen(text)); }

struct Name {
  const char* text;
  int length;
};

struct Condition {
  int groupOffset;
  int textOffset;
  int textLength;
  int alternatives;
  int end;  // just past the group's ")"
};

class RewriteFinder : public ScanVisitor {
 public:
  RewriteFinder(const char* pattern, Vector<PatternRewrite::Edit>* edits)
      : pattern_(pattern), edits_(edits) {}

  bool failed = false;  // no memory
  bool removesErrors = false;
  const char* refusal = nullptr;
  int refusalOffset = 0;

  void openGroup(const ScanGroup& group) override {
    depth_++;
    // An assertion that serves as a condition must directly follow its "(?(", so nothing can be
    // put before it.
    if (group.kind == ScanGroupKind::Lookahead && group.atStart && !group.isCondition &&
        depth_ < kMaxDepthForGroups) {
      add(group.offset, 0, kEmptyGroup);
    }
    if (group.name && !names_.append(Name{group.name, group.nameLength})) failed = true;
  }

  void closeGroup(const ScanGroup& group, const ScanRepeat& /*repeat*/) override {
    depth_--;
    // Known only at the closing parenthesis, yet inserted at the opening one: this edit is found
    // after those inside the group, which is one reason make() has to sort.
    if (leadingSingleBranchCondition(group) && depth_ < kMaxDepthForGroups) {
      add(group.offset, 0, kEmptyGroup);
    }
    if (group.kind != ScanGroupKind::Condition) return;
    for (Condition& c : conditions_) {
      if (c.groupOffset == group.offset) {
        c.alternatives = group.alternatives;
        c.end = group.end;
      }
    }
  }

  void characterClass(const ScanClass& found) override {
    // The longer wrapper nests three groups, hence the margin of 3.
    if (!negatedTypeWithProperty(found) || depth_ + 3 >= kMaxDepthForGroups) return;
    if (found.negated) {
      add(found.offset, 0, kNarrowOpen);
      // found.end lies before any quantifier, so a repeat then applies to the whole wrapper.
      add(found.end, 0, kNarrowClose);
    } else {
      add(found.offset, 0, kWideOpen);
      add(found.end, 0, kWideClose);
    }
  }

  void condition(int groupOffset, int textOffset, int textLength) override {
    if (!conditionNamesAGroup(pattern_ + textOffset, textLength)) return;
    // One alternative and an end of 0 stand until closeGroup fills in the real values.
    if (!conditions_.append(Condition{groupOffset, textOffset, textLength, 1, 0})) failed = true;
  }

  void commentInRepeat(int start, int end) override {
    // a*(?#c)+ becomes a*+.
    add(start, end - start, "");
    removesErrors = true;
  }

  // Once every group name is known: the conditions that name a group.
  void finish() {
    for (const Condition& c : conditions_) decide(c);
  }

 private:
  // `inserted` is kept as a pointer, not copied, so it must outlive the edit list, as the
  // constants above do. A negative length means the whole string.
  void add(int offset, int removed, const char* inserted, int insertedLength = -1) {
    const PatternRewrite::Edit edit{offset, removed, inserted,
                                    insertedLength < 0 ? lengthOf(inserted) : insertedLength};
    if (!edits_->append(edit)) failed = true;
  }

  void refuse(const char* why, int offset) {
    if (!refusal || offset < refusalOffset) {
      refusal = why;
      refusalOffset = offset;
    }
  }

  bool isName(const char* text, int length) const {
    for (const Name& n : names_) {
      if (n.length == length && strncmp(n.text, text, length) == 0) return true;
    }
    return false;
  }

  // Whether a group's name is longer than `text` and begins with it: the engine then
  // takes `text` for that name.
  bool beginsName(const char* text, int length) const {
    for (const Name& n : names_) {
      if (n.length > length && strncmp(n.text, text, length) == 0) return true;
    }
    return false;
  }

  bool misread(const char* text, int length) const {
    return beginsName(text, length) && !isName(text, length);
  }

  void decide(const Condition& c) {
    const char* text = pattern_ + c.textOffset;
    int length = c.textLength;
    const int after = c.textOffset + c.textLength + 1;  // where the engine reports it
    if (length == 6 && strncmp(text, "DEFINE", 6) == 0) {
      // A group named DEFINED makes DEFINE misread, unless another is named exactly DEFINE.
      if (!misread(text, length)) return;
      if (c.alternatives > 1) {
        // More than one alternative is seen only after closeGroup has run, so end is set and end -
        // 1 is the closing parenthesis.
        refuse(REGEX_DEFINE_BRANCHES, c.end - 1);
      } else {
        // (?(DEFINE)...) becomes (?(?!)...): an empty negative lookahead never holds, so the group
        // is still skipped when reached.
        add(c.textOffset, 6, kFalseAssertion);
      }
      return;
    }
    // allDigits also holds for no characters, so a bare R takes this path just as R2 does.
    if (text[0] == 'R' && allDigits(text + 1, length - 1)) {
      if (misread(text, length)) zerosAfterR(c);
      return;
    }
    // (?(<name>), (?('name'), (?(R&name) and (?(name).
    if (length >= 2 && ((text[0] == '<' && text[length - 1] == '>') ||
                        (text[0] == '\'' && text[length - 1] == '\''))) {
      text++;
      length -= 2;
    } else if (length >= 2 && text[0] == 'R' && text[1] == '&') {
      text += 2;
      length -= 2;
    }
    if (length > 0 && misread(text, length)) refuse(REGEX_MISSING_GROUP, after);
  }

  static bool allDigits(const char* text, int length) {
    for (int i = 0; i < length; i++) {
      if (text[i] < '0' || text[i] > '9') return false;
    }
    return true;
  }

  // (?(R) and (?(R2) as (?(R0) and (?(R02), with one zero more than any name has
  // after its R: no name then begins with the new text.
  void zerosAfterR(const Condition& c) {
    int zeros = 1;
    for (const Name& n : names_) {
      if (n.length == 0 || n.text[0] != 'R') continue;
      int k = 0;
      while (k + 1 < n.length && n.text[k + 1] == '0') k++;
      // With a group named R00x, k reaches 2 and zeros becomes 3, so (?(R) turns into (?(R000).
      if (k + 1 > zeros) zeros = k + 1;
    }
    if (zeros <= kMaxZeros) add(c.textOffset + 1, 0, kZeros, zeros);
  }

  const char* pattern_;
  Vector<PatternRewrite::Edit>* edits_;
  Vector<Name> names_;
  Vector<Condition> conditions_;
  int depth_ = 0;
};

}  // namespace

PatternRewrite::~PatternRewrite() { delete[] text_; }

bool PatternRewrite::make(const char* pattern, int options) {
  RewriteFinder finder(pattern, &edits_);
  scanPattern(pattern, options, &finder);
  finder.finish();
  if (finder.failed) return false;
  removesErrors_ = finder.removesErrors;
  refusal_ = finder.refusal;
  refusalOffset_ = finder.refusalOffset;
  // text_ stays null here, though a refusal may have been recorded.
  if (edits_.empty()) return true;
  // In the order of the text; edits at one offset keep the order they were found in.
  for (size_t i = 1; i < edits_.length(); i++) {
    const Edit edit = edits_[i];
    size_t j = i;
    // The strict comparison keeps ties in order: between two adjacent wrapped classes, the first
    // one's closing text must precede the second one's opening text.
    for (; j > 0 && edits_[j - 1].offset > edit.offset; j--) edits_[j] = edits_[j - 1];
    edits_[j] = edit;
  }
  const size_t length = strlen(pattern);
  size_t size = length + 1;
  // A removal makes the difference negative; the cast wraps, and the unsigned sum still comes out
  // right.
  for (const Edit& e : edits_) size += static_cast<size_t>(e.insertedLength - e.removed);
  text_ = new char[size];
  if (!text_) return false;
  char* out = text_;
  int from = 0;
  for (const Edit& e : edits_) {
    memcpy(out, pattern + from, static_cast<size_t>(e.offset - from));
    out += e.offset - from;
    memcpy(out, e.inserted, static_cast<size_t>(e.insertedLength));
    out += e.insertedLength;
    from = e.offset + e.removed;
  }
  // The extra byte is the terminating NUL.
  memcpy(out, pattern + from, length - static_cast<size_t>(from) + 1);
  return true;
}

// For (?=a)b, rewritten as (?:)(?=a)b, offset 2 falls in the added text and gives 0, while offset
// 9 passes the four added characters and gives 5, the b. Without edits the offset comes back
// unchanged.
int PatternRewrite::originalOffset(int offset) const {
  int original = 0;
  int rewritten = 0;
  for (const Edit& e : edits_) {
    const int kept = e.offset - original;
    if (offset < rewritten + kept) return original + (offset - rewritten);
    rewritten += kept;
    if (offset < rewritten + e.insertedLength) return e.offset;
    rewritten += e.insertedLength;
    original = e.offset + e.removed;
  }
  return original + (offset - rewritten);
}
