#include "pattern_scan.h"

#include <pcre.h>
#include <string.h>

#include "ascii.h"

namespace {

enum Newline { NewlineLf, NewlineCr, NewlineCrLf, NewlineAnyCrLf, NewlineAny };

Newline newlineFromOptions(int options) {
  switch (options & (PCRE_NEWLINE_CR | PCRE_NEWLINE_LF | PCRE_NEWLINE_ANY)) {
    case PCRE_NEWLINE_CR:
      return NewlineCr;
    case PCRE_NEWLINE_LF:
      return NewlineLf;
    case PCRE_NEWLINE_CRLF:
      return NewlineCrLf;
    case PCRE_NEWLINE_ANY:
      return NewlineAny;
    case PCRE_NEWLINE_ANYCRLF:
      return NewlineAnyCrLf;
    default:
      break;
  }
  // The engine's own default, as it was built.
  int value = '\n';
  pcre_config(PCRE_CONFIG_NEWLINE, &value);
  switch (value) {
    case '\r':
      return NewlineCr;
    case ('\r' << 8) | '\n':
      return NewlineCrLf;
    case -1:
      return NewlineAny;
    case -2:
      return NewlineAnyCrLf;
    default:
      return NewlineLf;
  }
}

bool isOctal(char c) { return c >= '0' && c <= '7'; }
int hexValue(char c) {
  if (isDigit(c)) return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The option state that changes how the text is read, or what it means for a visitor.
struct Modes {
  bool extended;
  bool caseless;
  bool noAutoCapture;
};

struct Frame {
  ScanGroup group;
  Modes outer;          // restored at its ")"
  int capturesAtStart;  // branch reset: every alternative numbers from here
  int capturesMost;     // and the group ends at the highest reached
  bool assertion;       // a lookahead or lookbehind
  bool startAtOpen;     // the scan's atStart_ where it opened
  bool allConsume;      // every branch so far must match a character
};

bool isAssertion(ScanGroupKind kind) {
  return kind == ScanGroupKind::Lookahead || kind == ScanGroupKind::NegativeLookahead ||
         kind == ScanGroupKind::Lookbehind || kind == ScanGroupKind::NegativeLookbehind;
}

class Scanner {
 public:
  Scanner(const char* pattern, int options, ScanVisitor* visitor)
      : p_(pattern),
        pos_(0),
        visitor_(visitor),
        depth_(0),
        captures_(0),
        utf8_((options & PCRE_UTF8) != 0),
        ucp_((options & PCRE_UCP) != 0),
        atStart_(true),
        conditionAssertion_(false),
        javascript_((options & PCRE_JAVASCRIPT_COMPAT) != 0),
        newline_(newlineFromOptions(options)) {
    modes_.extended = (options & PCRE_EXTENDED) != 0;
    modes_.caseless = (options & PCRE_CASELESS) != 0;
    modes_.noAutoCapture = (options & PCRE_NO_AUTO_CAPTURE) != 0;
  }

  ScanResult run() {
    ScanResult result;
    leadingItems();
    result.bodyStart = pos_;
    result.complete = body();
    result.utf8 = utf8_;
    result.captures = captures_;
    return result;
  }

 private:
  char at(int i) const { return p_[i]; }
  bool startsWith(int i, const char* text) const {
    const size_t n = strlen(text);
    // strncmp stops at the pattern's NUL, so this never reads past its end.
    return strncmp(p_ + i, text, n) == 0;
  }

  // (*UTF8), (*CR) and the like at the very start.
  void leadingItems() {
    static const struct {
      const char* text;
      int newline;  // -1: none
      bool utf8;
    } kItems[] = {
        {"(*UTF8)", -1, true},
        {"(*UTF)", -1, true},
        {"(*UCP)", -1, false},
        {"(*NO_AUTO_POSSESS)", -1, false},
        {"(*NO_START_OPT)", -1, false},
        {"(*CRLF)", NewlineCrLf, false},
        {"(*CR)", NewlineCr, false},
        {"(*LF)", NewlineLf, false},
        {"(*ANYCRLF)", NewlineAnyCrLf, false},
        {"(*ANY)", NewlineAny, false},
        {"(*BSR_ANYCRLF)", -1, false},
        {"(*BSR_UNICODE)", -1, false},
    };
    for (;;) {
      bool found = false;
      for (const auto& item : kItems) {
        if (startsWith(pos_, item.text)) {
          pos_ += static_cast<int>(strlen(item.text));
          if (item.newline >= 0) newline_ = static_cast<Newline>(item.newline);
          if (item.utf8) utf8_ = true;
          if (strcmp(item.text, "(*UCP)") == 0) ucp_ = true;
          found = true;
          break;
        }
      }
      if (!found) {
        static const char* const kLimits[] = {"(*LIMIT_MATCH=", "(*LIMIT_RECURSION="};
        for (const char* limit : kLimits) {
          if (!startsWith(pos_, limit)) continue;
          int i = pos_ + static_cast<int>(strlen(limit));
          if (!isDigit(at(i))) break;
          while (isDigit(at(i))) i++;
          if (at(i) != ')') break;
          pos_ = i + 1;
          found = true;
          break;
        }
      }
      if (!found) return;
    }
  }

  // The length of a newline of the convention at i, or 0.
  int newlineAt(int i) const {
    const unsigned char c = static_cast<unsigned char>(at(i));
    switch (newline_) {
      case NewlineLf:
        return c == '\n';
      case NewlineCr:
        return c == '\r';
      case NewlineCrLf:
        return (c == '\r' && at(i + 1) == '\n') ? 2 : 0;
      case NewlineAnyCrLf:
        if (c == '\r') return at(i + 1) == '\n' ? 2 : 1;
        return c == '\n';
      case NewlineAny:
        if (c == '\r') return at(i + 1) == '\n' ? 2 : 1;
        if (c == '\n' || c == 0x0B || c == 0x0C) return 1;
        if (!utf8_) return c == 0x85;
        if (c == 0xC2 && static_cast<unsigned char>(at(i + 1)) == 0x85) return 2;
        if (c == 0xE2 && static_cast<unsigned char>(at(i + 1)) == 0x80 &&
            (static_cast<unsigned char>(at(i + 2)) | 1) == 0xA9) {
          return 3;
        }
        return 0;
    }
    return 0;
  }

  // Extended mode: white space, and # comments to the next newline.
  void skipIgnored() {
    if (!modes_.extended) return;
    for (;;) {
      const char c = at(pos_);
      if (c == ' ' || (c >= 0x09 && c <= 0x0D)) {
        pos_++;
      } else if (c == '#') {
        while (at(pos_) && !newlineAt(pos_)) pos_++;
        pos_ += newlineAt(pos_);
      } else {
        return;
      }
    }
  }

  // One character of the text, a whole UTF-8 sequence in UTF-8 mode.
  uint32_t takeCharacter() {
    const unsigned char c = static_cast<unsigned char>(at(pos_++));
    if (!utf8_ || c < 0xC0) return c;
    const int extra = c >= 0xF0 ? 3 : (c >= 0xE0 ? 2 : 1);
    uint32_t value = c & (0x3F >> extra);
    for (int k = 0; k < extra && (static_cast<unsigned char>(at(pos_)) & 0xC0) == 0x80; k++) {
      value = (value << 6) | (static_cast<unsigned char>(at(pos_++)) & 0x3F);
    }
    return value;
  }

  // An item that matches a character, when its repeat does not let it match none: what
  // follows no longer stands at the start of its branch.
  void consumed(const ScanRepeat& r) {
    if (r.min >= 1) atStart_ = false;
  }

  // The repeat after a back reference or a subroutine call, which may match nothing.
  void referenceRepeat(int offset, bool isCall) {
    const bool atStart = atStart_;
    const ScanRepeat r = repeat();
    visitor_->referenceRepeat(offset, isCall, atStart, r);
  }

  // A repeat at pos_, taken if there is one. \E, an empty \Q\E and a (?# comment are
  // nothing to the engine, so a repeat after them still applies to the item before
  // (a(?#c)* is a*).
  ScanRepeat repeat() {
    ScanRepeat r;
    r.itemOffset = itemStart_;
    r.end = pos_;
    for (int before = -1; before != pos_;) {
      before = pos_;
      skipIgnored();
      if (startsWith(pos_, "\\E")) {
        pos_ += 2;
      } else if (startsWith(pos_, "\\Q\\E")) {
        pos_ += 4;
      } else if (startsWith(pos_, "(?#")) {
        // One without its ")" is the engine's error.
        int end = pos_ + 3;
        while (at(end) && at(end) != ')') end++;
        if (at(end)) pos_ = end + 1;
      }
    }
    const char c = at(pos_);
    if (c == '*' || c == '+' || c == '?') {
      r.min = c == '+' ? 1 : 0;
      r.max = c == '?' ? 1 : -1;
      pos_++;
    } else if (c == '{' && isDigit(at(pos_ + 1))) {
      int i = pos_ + 1;
      int min = 0;
      while (isDigit(at(i))) min = min < 100000 ? min * 10 + (at(i++) - '0') : (i++, min);
      int max = min;
      if (at(i) == ',') {
        i++;
        max = -1;
        if (isDigit(at(i))) {
          max = 0;
          while (isDigit(at(i))) max = max < 100000 ? max * 10 + (at(i++) - '0') : (i++, max);
        }
      }
      if (at(i) != '}') return r;  // not a repeat: the "{" is a literal
      r.min = min;
      r.max = max;
      pos_ = i + 1;
    } else {
      return r;
    }
    r.present = true;
    // (?# comments between the quantifier and a "+" or "?" are nothing.
    int after = pos_;
    while (startsWith(after, "(?#")) {
      int end = after + 3;
      while (at(end) && at(end) != ')') end++;
      if (!at(end)) break;
      after = end + 1;
    }
    if (after > pos_ && (at(after) == '+' || at(after) == '?')) {
      for (int comment = pos_; comment < after;) {
        int end = comment + 3;
        while (at(end) != ')') end++;
        visitor_->commentInRepeat(comment, end + 1);
        comment = end + 1;
      }
      pos_ = after;
    }
    if (at(pos_) == '+') {
      r.possessive = true;
      pos_++;
    } else if (at(pos_) == '?') {
      pos_++;
    }
    r.end = pos_;
    visitor_->repeat(r);
    return r;
  }

  // A group name at pos_, which ends at `close`; true when it is one. The engine takes
  // an empty name in (?'') and (?P<>), not elsewhere.
  bool name(char close, const char** start, int* length, bool emptyAllowed = false) {
    const int begin = pos_;
    while (isWordChar(at(pos_))) pos_++;
    if ((pos_ == begin && !emptyAllowed) || at(pos_) != close) return false;
    *start = p_ + begin;
    *length = pos_ - begin;
    pos_++;
    return true;
  }

  // A number at pos_, optionally signed, made absolute against the groups so far.
  bool groupNumber(int* number) {
    int sign = 0;
    if (at(pos_) == '+' || at(pos_) == '-') sign = at(pos_++) == '+' ? 1 : -1;
    if (!isDigit(at(pos_))) return false;
    int n = 0;
    while (isDigit(at(pos_))) n = n < 100000 ? n * 10 + (at(pos_++) - '0') : (pos_++, n);
    if (sign < 0) n = captures_ - n + 1;
    if (sign > 0) n = captures_ + n;
    *number = n;
    return true;
  }

  // \g and \k forms, after the letter.
  void gReference(int offset, char letter) {
    ScanTarget target = {0, nullptr, 0};
    const char open = at(pos_);
    const char close = open == '<' ? '>' : (open == '\'' ? '\'' : (open == '{' ? '}' : 0));
    if (close) {
      pos_++;
      const int save = pos_;
      int number = 0;
      if (letter == 'g' && groupNumber(&number) && at(pos_) == close) {
        pos_++;
        target.number = number;
      } else {
        pos_ = save;
        if (!name(close, &target.name, &target.nameLength)) return;
      }
      // \g<...> and \g'...' call; \g{...} and every \k form refer back.
      const bool isCall = letter == 'g' && open != '{';
      if (isCall) {
        visitor_->call(offset, target);
      } else {
        visitor_->backReference(offset, target);
      }
      referenceRepeat(offset, isCall);
      return;
    }
    if (letter == 'g' && groupNumber(&target.number)) {
      visitor_->backReference(offset, target);
      referenceRepeat(offset, false);
    }
  }

  // An escape outside a class; pos_ is at the backslash.
  void escapeOutsideClass() {
    const int offset = pos_;
    const char c = at(pos_ + 1);
    if (!c) {
      pos_++;
      return;
    }
    pos_ += 2;
    switch (c) {
      case 'Q': {
        const int start = pos_;
        while (at(pos_) && !(at(pos_) == '\\' && at(pos_ + 1) == 'E')) pos_++;
        const int end = pos_;
        if (at(pos_)) pos_ += 2;
        if (end == start) return;
        // A repeat after the text applies to its last character (\Qab\E* is a, then b*).
        // It is reported from the \Q, since nothing can go between the quoted characters.
        int last = end - 1;
        if (utf8_) {
          while (last > start && (static_cast<unsigned char>(at(last)) & 0xC0) == 0x80) last--;
        }
        if (last > start) atStart_ = false;
        itemStart_ = offset;
        consumed(repeat());
        return;
      }
      case 'E':
        return;
      case 'g':
      case 'k':
        gReference(offset, c);
        return;
      case 'x':
      case 'o':
      case 'c':
      case 'p':
      case 'P': {
        pos_ -= 2;
        const bool hex = escapedCharacter() >= 0 && c == 'x';
        const ScanRepeat r = repeat();
        if (hex) visitor_->character(r);
        consumed(r);
        return;
      }
      default:
        break;
    }
    if (isDigit(c) && c != '0') {
      // A number below 8, or one of the groups so far, refers back; otherwise it is a
      // character given in octal.
      int n = c - '0';
      int i = pos_;
      while (isDigit(at(i))) n = n < 100000 ? n * 10 + (at(i++) - '0') : (i++, n);
      if (n < 8 || n <= captures_) {
        pos_ = i;
        visitor_->backReference(offset, ScanTarget{n, nullptr, 0});
        referenceRepeat(offset, false);
        return;
      }
      for (int k = 1; k < 3 && isOctal(at(pos_)); k++) pos_++;
      consumed(repeat());
      return;
    }
    if (c == '0') {
      for (int k = 0; k < 2 && isOctal(at(pos_)); k++) pos_++;
      consumed(repeat());
      return;
    }
    if (isWordChar(c)) {
      const ScanRepeat r = repeat();
      visitor_->escape(offset, c, r);
      // The assertions match no character.
      if (!strchr("bBAzZGK", c)) consumed(r);
      return;
    }
    // An escaped character: in UTF-8 mode the whole character.
    pos_--;
    takeCharacter();
    literal();
  }

  // The repeat after a literal character just read, reported with it.
  void literal() {
    const ScanRepeat r = repeat();
    visitor_->character(r);
    consumed(r);
  }

  // A character given by an escape that stands for one (in or outside a class), with
  // pos_ at the backslash; its value, or -1 for an escape that is not one character.
  int64_t escapedCharacter() {
    const char c = at(pos_ + 1);
    pos_ += 2;
    switch (c) {
      case 'x': {
        if (at(pos_) == '{') {
          int i = pos_ + 1;
          int64_t v = 0;
          while (hexValue(at(i)) >= 0) v = v < 0x1000000 ? v * 16 + hexValue(at(i++)) : (i++, v);
          if (at(i) == '}') {
            pos_ = i + 1;
            return v;
          }
          return 'x';  // not a code: the engine's business
        }
        int64_t v = 0;
        for (int k = 0; k < 2 && hexValue(at(pos_)) >= 0; k++) v = v * 16 + hexValue(at(pos_++));
        return v;
      }
      case 'o': {
        if (at(pos_) != '{') return 'o';
        int i = pos_ + 1;
        int64_t v = 0;
        while (isOctal(at(i))) v = v < 0x1000000 ? v * 8 + (at(i++) - '0') : (i++, v);
        if (at(i) == '}') pos_ = i + 1;
        return v;
      }
      case 'c':
        if (at(pos_)) return static_cast<unsigned char>(at(pos_++)) ^ 0x40;
        return -1;
      case 'p':
      case 'P':
        if (at(pos_) == '{') {
          while (at(pos_) && at(pos_) != '}') pos_++;
          if (at(pos_)) pos_++;
        } else if (at(pos_)) {
          pos_++;
        }
        return -1;
      case 'a':
        return 7;
      case 'e':
        return 27;
      case 'f':
        return 12;
      case 'n':
        return 10;
      case 'r':
        return 13;
      case 't':
        return 9;
      case '\0':
        pos_--;
        return -1;
      default:
        break;
    }
    if (isOctal(c)) {
      int64_t v = c - '0';
      for (int k = 0; k < 2 && isOctal(at(pos_)); k++) v = v * 8 + (at(pos_++) - '0');
      return v;
    }
    if (isWordChar(c)) return -1;  // \d, \w, \b and the like: a class, not one character
    pos_--;
    return takeCharacter();
  }

  // A character class; pos_ is at "[".
  void characterClass() {
    ScanClass found;
    found.offset = pos_;
    found.caseless = modes_.caseless;
    found.utf8 = utf8_;
    found.ucp = ucp_;
    pos_++;
    if (at(pos_) == '^') {
      found.negated = true;
      pos_++;
    }
    // \E, and an empty \Q\E, do not count as the first item.
    for (;;) {
      if (startsWith(pos_, "\\E")) {
        pos_ += 2;
      } else if (startsWith(pos_, "\\Q\\E")) {
        pos_ += 4;
      } else {
        break;
      }
    }
    // "]" first is a character, except in JavaScript mode, where it ends the class.
    bool first = true;
    if (at(pos_) == ']' && javascript_) first = false;
    int items = 0;
    bool onlyCharacters = true;
    int64_t previous = -1;  // the last single character, a range's possible start
    while (at(pos_) && (first || at(pos_) != ']')) {
      first = false;
      int64_t value = -1;
      if (at(pos_) == '[' && posixEnd(pos_) > 0) {
        if (at(pos_ + 2) == '^') found.negatedType = true;
        pos_ = posixEnd(pos_);
        items++;
        onlyCharacters = false;
        found.onlyCharacters = false;
        previous = -1;
        continue;
      }
      if (at(pos_) == '\\') {
        if (at(pos_ + 1) == 'Q') {
          pos_ += 2;
          previous = quotedInClass(&items, previous, &found.lowest);
          continue;
        }
        if (at(pos_ + 1) == 'E') {
          pos_ += 2;
          continue;
        }
        const char letter = at(pos_ + 1);
        if (letter == 'D' || letter == 'S' || letter == 'W') found.negatedType = true;
        if (letter == 'p' || letter == 'P') found.property = true;
        value = letter == 'b' ? (pos_ += 2, 8) : escapedCharacter();
        if (value < 0) found.onlyCharacters = false;
      } else if (at(pos_) == '-' && previous >= 0 && rangeEnd(pos_ + 1, nullptr) > 0) {
        // A range from the previous character. Its end may be the first character of a
        // \Q...\E, whose other characters are then single ones.
        bool quoted = false;
        pos_ = rangeEnd(pos_ + 1, &quoted);
        int64_t last = -1;
        if (quoted) {
          last = takeCharacter();
        } else if (at(pos_) == '\\') {
          last = at(pos_ + 1) == 'b' ? (pos_ += 2, 8) : escapedCharacter();
        } else if (!(at(pos_) == '[' && posixEnd(pos_) > 0)) {
          last = takeCharacter();
        }
        if (last >= previous) {
          visitor_->classRange(found.offset, static_cast<uint32_t>(previous),
                               static_cast<uint32_t>(last), modes_.caseless);
        }
        if (last < 0) found.onlyCharacters = false;
        onlyCharacters = false;
        previous = quoted ? quotedInClass(&items, -1, &found.lowest) : -1;
        continue;
      } else {
        value = takeCharacter();
      }
      items++;
      if (value < 0) onlyCharacters = false;
      if (value >= 0 && static_cast<uint64_t>(value) < found.lowest) {
        found.lowest = static_cast<uint32_t>(value);
      }
      previous = value;
    }
    if (at(pos_) == ']') pos_++;
    found.end = pos_;
    found.singleCharacter = items == 1 && onlyCharacters;
    found.repeat = repeat();
    visitor_->characterClass(found);
    consumed(found.repeat);
  }

  // Inside a class, pos_ past \Q: the characters up to \E (or the end of the pattern),
  // each a single one. Returns the last, or `previous` when there is none.
  int64_t quotedInClass(int* items, int64_t previous, uint32_t* lowest) {
    while (at(pos_) && !(at(pos_) == '\\' && at(pos_ + 1) == 'E')) {
      previous = takeCharacter();
      if (previous < *lowest) *lowest = static_cast<uint32_t>(previous);
      (*items)++;
    }
    if (at(pos_)) pos_ += 2;
    return previous;
  }

  // Where the end of a range whose hyphen lies just before i starts, past any \E and
  // empty \Q\E; `quoted` (when asked) tells whether a \Q begins there. 0 when the
  // hyphen is a character: at the end of the pattern or before an unquoted "]".
  int rangeEnd(int i, bool* quoted) const {
    bool inQuote = false;
    for (;;) {
      if (startsWith(i, "\\E")) {
        i += 2;
      } else if (startsWith(i, "\\Q\\E")) {
        i += 4;
      } else if (startsWith(i, "\\Q")) {
        i += 2;
        inQuote = true;
        break;
      } else {
        break;
      }
    }
    if (!at(i) || (!inQuote && at(i) == ']')) return 0;
    if (quoted) *quoted = inQuote;
    return i;
  }

  // The end of a POSIX class name such as [:alpha:] at i, or 0.
  int posixEnd(int i) const {
    const char kind = at(i + 1);
    if (kind != ':' && kind != '.' && kind != '=') return 0;
    for (int j = i + 2; at(j); j++) {
      if (at(j) == ']' && j > i + 2 && at(j - 1) == kind) return j + 1;
      if (at(j) == ']' || at(j) == '[' || at(j) == '\\') return 0;
    }
    return 0;
  }

  void openFrame(ScanGroupKind kind, int offset, const char* groupName, int nameLength,
                 const Modes& inner) {
    Frame& f = frames_[depth_++];
    int number = 0;
    if (kind == ScanGroupKind::Capture) number = ++captures_;
    f.group = ScanGroup{kind, offset, number, groupName, nameLength};
    f.group.atStart = atStart_;
    f.group.isCondition = conditionAssertion_;
    conditionAssertion_ = false;
    f.outer = modes_;
    f.capturesAtStart = captures_;
    f.capturesMost = captures_;
    f.assertion = isAssertion(kind);
    f.startAtOpen = atStart_;
    f.allConsume = true;
    // What an assertion holds is not where a match starts.
    if (f.assertion) atStart_ = false;
    modes_ = inner;
    visitor_->openGroup(f.group);
    // A condition's first branch starts after the condition, which is read next.
    if (kind != ScanGroupKind::Condition) visitor_->branchStart(pos_);
  }

  // Option letters at pos_ (after "(?"); applied to `modes`. False when they are not.
  bool optionLetters(Modes* modes) {
    bool on = true;
    int i = pos_;
    Modes m = *modes;
    for (;; i++) {
      switch (at(i)) {
        case '-':
          on = false;
          continue;
        case 'i':
          m.caseless = on;
          continue;
        case 'x':
          m.extended = on;
          continue;
        case 'm':
        case 's':
        case 'J':
        case 'U':
        case 'X':
          continue;
        default:
          break;
      }
      break;
    }
    if (at(i) != ')' && at(i) != ':') return false;
    pos_ = i;
    *modes = m;
    return true;
  }

  // A "(" at pos_. False when the nesting is too deep to follow.
  bool openParenthesis() {
    const int offset = pos_;
    if (startsWith(pos_, "(?#")) {
      while (at(pos_) && at(pos_) != ')') pos_++;
      if (at(pos_)) pos_++;
      return true;
    }
    if (startsWith(pos_, "(*")) {
      pos_ += 2;
      const int nameStart = pos_;
      while (at(pos_) && at(pos_) != ')' && at(pos_) != ':') pos_++;
      const int nameEnd = pos_;
      while (at(pos_) && at(pos_) != ')') pos_++;
      if (at(pos_)) pos_++;
      visitor_->verb(offset, p_ + nameStart, nameEnd - nameStart);
      return true;
    }
    if (depth_ >= kMaxScanDepth) return false;
    Modes inner = modes_;
    if (at(pos_ + 1) != '?') {
      pos_++;
      openFrame(modes_.noAutoCapture ? ScanGroupKind::NonCapture : ScanGroupKind::Capture, offset,
                nullptr, 0, inner);
      return true;
    }
    pos_ += 2;
    const char c = at(pos_);
    const char* groupName = nullptr;
    int nameLength = 0;
    ScanTarget target = {0, nullptr, 0};
    switch (c) {
      case ':':
        pos_++;
        openFrame(ScanGroupKind::NonCapture, offset, nullptr, 0, inner);
        return true;
      case '|':
        pos_++;
        openFrame(ScanGroupKind::BranchReset, offset, nullptr, 0, inner);
        return true;
      case '>':
        pos_++;
        openFrame(ScanGroupKind::Atomic, offset, nullptr, 0, inner);
        return true;
      case '=':
        pos_++;
        openFrame(ScanGroupKind::Lookahead, offset, nullptr, 0, inner);
        return true;
      case '!':
        pos_++;
        openFrame(ScanGroupKind::NegativeLookahead, offset, nullptr, 0, inner);
        return true;
      case '(':
        // A condition. An assertion as condition is a group of its own, opened next.
        pos_++;
        openFrame(ScanGroupKind::Condition, offset, nullptr, 0, inner);
        if (at(pos_) == '?' &&
            (at(pos_ + 1) == '=' || at(pos_ + 1) == '!' || at(pos_ + 1) == '<')) {
          pos_--;  // at the "(" of the assertion
          conditionAssertion_ = true;
          return true;
        }
        {
          const int text = pos_;
          while (at(pos_) && at(pos_) != ')') pos_++;
          visitor_->condition(offset, text, pos_ - text);
        }
        if (at(pos_)) pos_++;
        return true;
      case '<':
        if (at(pos_ + 1) == '=' || at(pos_ + 1) == '!') {
          const bool negative = at(pos_ + 1) == '!';
          pos_ += 2;
          openFrame(negative ? ScanGroupKind::NegativeLookbehind : ScanGroupKind::Lookbehind,
                    offset, nullptr, 0, inner);
          return true;
        }
        pos_++;
        if (name('>', &groupName, &nameLength)) {
          openFrame(ScanGroupKind::Capture, offset, groupName, nameLength, inner);
        }
        return true;
      case '\'':
        pos_++;
        if (name('\'', &groupName, &nameLength, true)) {
          openFrame(ScanGroupKind::Capture, offset, groupName, nameLength, inner);
        }
        return true;
      case 'P':
        pos_++;
        if (at(pos_) == '<') {
          pos_++;
          if (name('>', &groupName, &nameLength, true)) {
            openFrame(ScanGroupKind::Capture, offset, groupName, nameLength, inner);
          }
        } else if (at(pos_) == '=' || at(pos_) == '>') {
          const bool isCall = at(pos_) == '>';
          pos_++;
          if (name(')', &target.name, &target.nameLength)) {
            if (isCall) {
              visitor_->call(offset, target);
            } else {
              visitor_->backReference(offset, target);
            }
            referenceRepeat(offset, isCall);
          }
        }
        return true;
      case '&':
        pos_++;
        if (name(')', &target.name, &target.nameLength)) {
          visitor_->call(offset, target);
          referenceRepeat(offset, true);
        }
        return true;
      case 'R':
        if (at(pos_ + 1) == ')') {
          pos_ += 2;
          visitor_->call(offset, target);
          referenceRepeat(offset, true);
        }
        return true;
      case 'C':
        pos_++;
        while (isDigit(at(pos_))) pos_++;
        if (at(pos_) == ')') pos_++;
        return true;
      default:
        break;
    }
    if (isDigit(c) || c == '+' || c == '-') {
      const int save = pos_;
      if (groupNumber(&target.number) && at(pos_) == ')') {
        pos_++;
        visitor_->call(offset, target);
        referenceRepeat(offset, true);
        return true;
      }
      pos_ = save;
    }
    Modes changed = modes_;
    if (optionLetters(&changed)) {
      if (at(pos_) == ')') {
        // A setting: it holds to the end of the enclosing group.
        pos_++;
        modes_ = changed;
      } else {
        pos_++;
        openFrame(ScanGroupKind::NonCapture, offset, nullptr, 0, changed);
      }
    }
    return true;
  }

  void closeParenthesis() {
    pos_++;
    if (depth_ == 0) return;  // unmatched: the engine rejects it
    Frame& f = frames_[--depth_];
    f.group.end = pos_;
    if (f.group.kind == ScanGroupKind::BranchReset && f.capturesMost > captures_) {
      captures_ = f.capturesMost;
    }
    modes_ = f.outer;
    itemStart_ = f.group.offset;
    const ScanRepeat r = repeat();
    if (f.assertion) {
      atStart_ = f.startAtOpen;
    } else {
      // A conditional group of one branch has an empty second one.
      const bool mustConsume =
          f.allConsume && !atStart_ &&
          !(f.group.kind == ScanGroupKind::Condition && f.group.alternatives == 1);
      atStart_ = f.startAtOpen && !(mustConsume && r.min >= 1);
    }
    visitor_->closeGroup(f.group, r);
  }

  void bar() {
    pos_++;
    if (depth_ == 0) {
      visitor_->branchStart(pos_);
      atStart_ = true;
      return;
    }
    Frame& f = frames_[depth_ - 1];
    if (f.group.kind == ScanGroupKind::BranchReset) {
      if (captures_ > f.capturesMost) f.capturesMost = captures_;
      captures_ = f.capturesAtStart;
    }
    if (f.group.kind != ScanGroupKind::Condition) visitor_->branchStart(pos_);
    f.group.alternatives++;
    if (!f.assertion) {
      if (atStart_) f.allConsume = false;
      atStart_ = f.startAtOpen;
    }
  }

  bool body() {
    for (;;) {
      skipIgnored();
      itemStart_ = pos_;
      const char c = at(pos_);
      switch (c) {
        case '\0':
          return true;
        case '\\':
          escapeOutsideClass();
          break;
        case '[':
          characterClass();
          break;
        case '(':
          if (!openParenthesis()) return false;
          break;
        case ')':
          closeParenthesis();
          break;
        case '|':
          bar();
          break;
        case '^':
        case '$':
          pos_++;
          repeat();
          break;
        default:
          takeCharacter();
          literal();
          break;
      }
    }
  }

  const char* p_;
  int pos_;
  ScanVisitor* visitor_;
  Frame frames_[kMaxScanDepth];
  int depth_;
  int captures_;
  Modes modes_;
  bool utf8_;
  bool ucp_;
  // Nothing that must match a character stands before pos_ in its branch, outside
  // assertions.
  bool atStart_;
  int itemStart_ = 0;        // where the item whose repeat is read next begins
  bool conditionAssertion_;  // the next group opened is a condition's assertion
  bool javascript_;
  Newline newline_;
};

}  // namespace

ScanResult scanPattern(const char* pattern, int options, ScanVisitor* visitor) {
  ScanVisitor none;
  Scanner scanner(pattern, options, visitor ? visitor : &none);
  return scanner.run();
}
