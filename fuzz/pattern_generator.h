// Random patterns and subjects from a fuzzer's bytes, reaching the corners of the
// engine's syntax: groups of every kind and beyond 49, names used more than once,
// branch resets, back references and subroutine calls by number, relative number and
// name, lookarounds, \K, atomic groups, possessive repeats, conditions, verbs, \C, \R,
// \X, Unicode properties, option settings and the leading (*...) items. A choice of 0,
// as past the end of the bytes, always takes the short way, so every input ends.
#ifndef REGEX_FUZZ_PATTERN_GENERATOR_H
#define REGEX_FUZZ_PATTERN_GENERATOR_H

#include <stddef.h>

#include <string>
#include <vector>

// Reads the generator's choices from a text; past its end every choice is 0.
class Choices {
 public:
  explicit Choices(const std::string& bytes) : bytes_(bytes), pos_(0) {}
  unsigned next() { return pos_ < bytes_.size() ? static_cast<unsigned char>(bytes_[pos_++]) : 0; }
  unsigned below(unsigned n) { return next() % n; }
  bool done() const { return pos_ >= bytes_.size(); }

 private:
  const std::string& bytes_;
  size_t pos_;
};

template <size_t N>
const char* pick(Choices& c, const char* const (&table)[N]) {
  return table[c.below(N)];
}

const char* const kNames[] = {"n", "m", "n", "ab"};

// clang-format off
const char* const kLeading[] = {
    "(*UTF8)",        "(*UTF)",           "(*UCP)",         "(*CRLF)",
    "(*CR)",          "(*LF)",            "(*ANYCRLF)",     "(*ANY)",
    "(*BSR_ANYCRLF)", "(*BSR_UNICODE)",   "(*NO_START_OPT)", "(*NO_AUTO_POSSESS)",
    "(*LIMIT_MATCH=50)", "(*LIMIT_RECURSION=3)",
};
// clang-format on

// Characters with more than one other case or of other lengths in their other case
// (sigma, the Kelvin sign, long s), combining marks, Hangul, characters beyond the BMP
// and the Unicode spaces and line breaks.
// clang-format off
const char* const kLiterals[] = {
    "a", "b", "c", "x", "A", "B", " ", "\\n", "\\r", "\xC3\xA9", "\xE1\xBF\xBB", "\xC5\x80",
    "\\x{e9}", "\\x{100}", "\\x80", "\\xff", "\\x85", "0", "\\t", "\\e", "\\0", "\\Q(a\\E",
    "ab", "\\.", "-", "\n", "#", "k", "s", "\xCF\x83", "\xCE\xA3", "\xE2\x84\xAA", "\xC5\xBF",
    "\\x{3c2}", "\xCC\x81", "\xF0\x9F\x98\x80", "\\x{2028}", "\xC2\xA0",
};
// clang-format on

// clang-format off
const char* const kEscapes[] = {
    "\\d", "\\D", "\\w", "\\W", "\\s", "\\S", "\\h", "\\H", "\\v", "\\V", "\\R", "\\X",
    "\\C", "\\N", "\\K", "\\b", "\\B", "\\A", "\\z", "\\Z", "\\G", "^", "$", ".",
    "\\p{L}", "\\P{Lu}", "\\pN", "\\p{Greek}", "\\p{Xan}", "\\p{Xwd}", "\\p{Xsp}", "\\p{Any}",
    "\\p{L&}", "\\X", "\\R", "\\C", "\\p{Lu}", "\\p{Ll}", "\\P{L}", "\\p{Han}", "\\p{Mn}",
};
// clang-format on

// clang-format off
const char* const kClasses[] = {
    "[abc]", "[^a]", "[a-z]", "[[:alpha:]]", "[\\d\\s]", "[\\x{100}-\\x{ffff}]",
    "[^\\x{100}-\\x{ffff}]", "[\\x80-\\xff]", "[^\\v]", "[^\\d]", "[\\W]", "[^\\s\\d]",
    "[\\p{L}]", "[^\\p{Lu}]", "[aA\\x{e9}]", "[]a]", "[^]]", "[\\R]", "[.]", "[\\Q]\\E]",
    "[k\\x{3c3}]", "[^s]", "[\\h]", "[[:upper:]]", "[[:^space:]]", "[\\x{1ff0}-\\x{2000}]",
};
// clang-format on

// clang-format off
const char* const kVerbs[] = {
    "(*ACCEPT)", "(*FAIL)", "(*F)", "(*COMMIT)", "(*PRUNE)", "(*PRUNE:x)", "(*SKIP)",
    "(*SKIP:x)", "(*THEN)", "(*THEN:x)", "(*MARK:x)", "(*:x)",
};
// clang-format on

// clang-format off
const char* const kSettings[] = {
    "(?i)", "(?-i)", "(?m)", "(?s)", "(?x)", "(?J)", "(?U)", "(?X)", "(?-J)", "(?im-sx)",
};
// clang-format on

// clang-format off
const char* const kQuantifiers[] = {
    "*", "+", "?", "{2}", "{0,2}", "{1,}", "{2,3}", "{3}", "*?", "+?", "??", "{2}?",
    "*+", "++", "?+", "{2}+", "{0}", "{1}",
};
// clang-format on

// Builds a pattern from the choices: alternatives of sequences of items, each perhaps
// repeated, with groups of every kind, references and calls to groups that may or may
// not exist, conditions, verbs and option settings.
class PatternGenerator {
 public:
  explicit PatternGenerator(Choices& c) : c_(c), groups_(0) {}

  std::string pattern() {
    std::string out;
    // A choice of 0 (as past the end of the choices) always takes the short way.
    for (unsigned n = c_.below(4); n > 0 && c_.below(3) == 2; n--) out += pick(c_, kLeading);
    // Now and then, enough groups to go past what the offset vector holds.
    if (c_.below(8) == 7) {
      const unsigned extra = 40 + c_.below(20);
      for (unsigned i = 0; i < extra; i++) out += "()";
      groups_ += extra;
    }
    out += alternatives(0);
    return out;
  }

 private:
  std::string alternatives(int depth) {
    std::string out = sequence(depth);
    while (c_.below(4) == 3 && out.size() < 300) out += "|" + sequence(depth);
    return out;
  }

  std::string sequence(int depth) {
    // Short sequences: the corners are reached by small patterns, not by long ones.
    std::string out;
    unsigned n = c_.below(8);
    n = n < 4 ? n : (n < 7 ? 1 + n % 2 : 5);
    for (; n > 0 && !c_.done() && out.size() < 200; n--) {
      out += item(depth);
    }
    return out;
  }

  // A group number: mostly one of the groups so far, now and then the next one.
  std::string number() { return std::to_string(1 + c_.below(groups_ + 1)); }

  std::string item(int depth) {
    std::string atom;
    switch (c_.below(depth >= 4 ? 5 : 12)) {
      case 0:
      case 1:
        atom = pick(c_, kLiterals);
        break;
      case 2:
        atom = pick(c_, kEscapes);
        break;
      case 3:
        atom = pick(c_, kClasses);
        break;
      case 4:
        atom = reference();
        break;
      case 5:
      case 6:
      case 7:
        atom = group(depth);
        break;
      case 8:
        atom = call();
        break;
      case 9:
        atom = condition(depth);
        break;
      case 10:
        atom = pick(c_, kVerbs);
        break;
      default:
        atom = pick(c_, kSettings);
        break;
    }
    if (c_.below(3) == 2) atom += pick(c_, kQuantifiers);
    return atom;
  }

  std::string group(int depth) {
    // clang-format off
    static const char* const kOpen[] = {
        "(", "(", "(?:", "(?<%>", "(?'%'", "(?P<%>", "(?|", "(?>", "(?=", "(?!", "(?<=",
        "(?<!", "(?i:", "(?-i:", "(?s:", "(?x:", "(?J:", "(?U:",
    };
    // clang-format on
    std::string open = pick(c_, kOpen);
    const size_t name = open.find('%');
    if (name != std::string::npos) open.replace(name, 1, pick(c_, kNames));
    if (open == "(" || name != std::string::npos) groups_++;
    return open + alternatives(depth + 1) + ")";
  }

  std::string reference() {
    const std::string g = number();
    switch (c_.below(8)) {
      case 0:
        return "\\" + g.substr(0, 1);
      case 1:
        return "\\g{-1}";
      case 2:
        return "\\g" + g;
      case 3:
        return "\\g{" + g + "}";
      case 4:
        return std::string("\\k<") + pick(c_, kNames) + ">";
      case 5:
        return std::string("(?P=") + pick(c_, kNames) + ")";
      case 6:
        return std::string("\\k{") + pick(c_, kNames) + "}";
      default:
        return std::string("\\g{") + pick(c_, kNames) + "}";
    }
  }

  std::string call() {
    const std::string g = number();
    switch (c_.below(8)) {
      case 0:
        return "(?R)";
      case 1:
        return "(?" + g + ")";
      case 2:
        return "(?-1)";
      case 3:
        return "(?+1)";
      case 4:
        return std::string("(?&") + pick(c_, kNames) + ")";
      case 5:
        return std::string("(?P>") + pick(c_, kNames) + ")";
      case 6:
        return "\\g<" + g + ">";
      default:
        return std::string("\\g'") + pick(c_, kNames) + "'";
    }
  }

  std::string condition(int depth) {
    // clang-format off
    static const char* const kConditions[] = {
        "(1)", "(2)", "(<n>)", "('m')", "(R)", "(R1)", "(R&n)", "(DEFINE)", "(?=a)",
        "(?!a)", "(?<=a)", "(?<!b)", "(n)",
    };
    // clang-format on
    // The condition's choice is read before the alternatives': the operands of a + are
    // evaluated in no set order, and compilers differ (a fuzz input found by the clang
    // build must decode alike in the replay the tests build with g++).
    std::string out = std::string("(?") + pick(c_, kConditions);
    out += alternatives(depth + 1);
    // A condition takes at most two alternatives; more are a compile error, which is
    // worth reaching now and then too.
    return out + ")";
  }

  Choices& c_;
  int groups_;
};

// clang-format off
const char* const kSubjectPieces[] = {
    "a", "b", "c", "x", "A", "B", " ", "\n", "\r", "\r\n", "\x85", "\xC3\xA9", "\xE1\xBF\xBB",
    "\xC5\x80", "\x80", "\xFF", "0", "1", "[", "]", "ab", "aa", "\x0B", "\xE2\x80\xA8", "-",
    "\xC3", "z", "k", "K", "s", "S", "\xCF\x83", "\xCF\x82", "\xCE\xA3", "\xE2\x84\xAA",
    "\xC5\xBF", "e\xCC\x81", "\xEA\xB0\x80", "\xF0\x9F\x98\x80", "\xC2\xA0", "\xE3\x80\x80",
    "\xC2\x85",
};
// clang-format on

inline std::vector<std::string> generatedSubjects(const std::string& program) {
  Choices c(program);
  std::vector<std::string> subjects;
  for (unsigned n = 1 + c.below(4); n > 0; n--) {
    std::string s;
    const unsigned kind = c.below(8);
    unsigned len = kind < 4 ? c.below(4) : (kind < 7 ? 4 + c.below(9) : c.below(24));
    for (; len > 0; len--) s += pick(c, kSubjectPieces);
    // Now and then a long run, to reach the limits.
    if (c.below(32) == 31) s = std::string(100 * (1 + c.below(30)), s.empty() ? 'a' : s[0]) + s;
    subjects.push_back(s);
  }
  return subjects;
}

#endif
