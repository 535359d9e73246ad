// The JIT against the interpreter, through the module's own pattern object: the same
// pattern, compiled with the same options once for each engine path, must give the
// same result, the same recorded pairs and the same match counts for every subject and
// every engine call the module makes (the first call with the engine's UTF-8 check,
// later ones without, the anchored retry after an empty match, starts inside the
// subject, Match and MatchAll). The only differences allowed are at the engines'
// limits: where either stops with the match limit, the interpreter's recursion limit,
// a recursion loop or the JIT's stack, the other may stop otherwise or finish.
//
// By default the JIT side takes the module's own choice, so only the patterns the
// module sends to the JIT are compared. With REGEX_FUZZ_JIT_EVERY_PATTERN=1 in the
// environment every pattern the JIT can compile is compared, which is how the classes
// kept off the JIT are found. REGEX_FUZZ_JIT_SHOW=1 prints each input's pattern and
// subjects.
//
// Input: u8 mode, u32 compile options, then NUL-separated texts: the pattern (bit 1 of
// mode: as it stands; otherwise a program for the pattern generator below), the flag
// letters (bit 0: compile from them instead of the options), the subjects (bit 2: 1 to
// 4 texts as they stand, as many as bits 4 and 5 say plus one; otherwise one program
// for the subject generator), and last a text whose byte pairs choose single engine
// calls: a start offset and the options of the call. Bit 3 passes the options word
// unmasked.
#include <pcre.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "CRegEx.h"
#include "differential_input.h"
#include "fuzz_check.h"
#include "fuzz_input.h"
#include "jit_policy.h"
#include "pattern_facts.h"
#include "pattern_names.h"
#include "pattern_scan.h"
#include "regex_engine_access.h"
#include "regex_test_access.h"

namespace {

using Engine = RegExEngineAccess;
using Path = RegExEngineAccess::Path;

// Every option bit the engine takes at compile (the rest make it reject the pattern).
const uint32_t kCompileOptions =
    PCRE_CASELESS | PCRE_MULTILINE | PCRE_DOTALL | PCRE_EXTENDED | PCRE_ANCHORED |
    PCRE_DOLLAR_ENDONLY | PCRE_EXTRA | PCRE_UNGREEDY | PCRE_UTF8 | PCRE_NO_AUTO_CAPTURE |
    PCRE_NO_UTF8_CHECK | PCRE_AUTO_CALLOUT | PCRE_NEVER_UTF | PCRE_NO_AUTO_POSSESS |
    PCRE_FIRSTLINE | PCRE_DUPNAMES | PCRE_NEWLINE_ANY | PCRE_NEWLINE_CRLF | PCRE_BSR_ANYCRLF |
    PCRE_BSR_UNICODE | PCRE_JAVASCRIPT_COMPAT | PCRE_NO_START_OPTIMIZE | PCRE_UCP;

// The single engine calls run without the module's time bound, under a match limit at
// each start position that keeps a call's steps, over all its positions, near this
// many. A step may cost a pass over the subject: under the engine's default limit one
// call on 1.6 KB ran 409 s under the sanitizers, and 50,000 steps a position over 2 KB
// 31 s. Where the limit is reached the results are not compared, as for every limit.
const unsigned long kProbeSteps = 1000000;
const unsigned long kLeastProbeLimit = 1000;

// Where either engine stops at one of its limits, the other may stop otherwise or
// finish: the results are not compared.
bool isLimit(int code) {
  return code == PCRE_ERROR_MATCHLIMIT || code == PCRE_ERROR_RECURSIONLIMIT ||
         code == PCRE_ERROR_RECURSELOOP || code == PCRE_ERROR_JIT_STACKLIMIT;
}

struct Outcome {
  int rc;
  int error;
  std::vector<std::pair<int, int>> pairs;
  std::vector<unsigned> counts;
  bool operator!=(const Outcome& o) const {
    return rc != o.rc || error != o.error || pairs != o.pairs || counts != o.counts;
  }
};

Outcome run(RegEx& r, const std::string& subject, bool all) {
  const int rc = all ? r.MatchAll(subject.c_str()) : r.Match(subject.c_str());
  return Outcome{rc, r.mErrorOffset, RegExTestAccess::pairs(r), RegExTestAccess::counts(r)};
}

std::string describe(const Outcome& o) {
  std::string out = "rc " + std::to_string(o.rc) + ", code " + std::to_string(o.error) + ", pairs";
  for (const auto& p : o.pairs)
    out += " " + std::to_string(p.first) + "-" + std::to_string(p.second);
  out += ", counts";
  for (unsigned c : o.counts) out += " " + std::to_string(c);
  return out;
}

bool setInEnvironment(const char* name) {
  const char* v = getenv(name);
  return v && *v && *v != '0';
}

bool everyPattern() {
  static const bool every = setInEnvironment("REGEX_FUZZ_JIT_EVERY_PATTERN");
  return every;
}

// Whether `s` is valid UTF-8 as far as the engine's check goes, judged by the engine.
bool validUtf8(const std::string& s) {
  static pcre* any = [] {
    const char* error = nullptr;
    int offset = 0;
    return pcre_compile("", PCRE_UTF8, &error, &offset, nullptr);
  }();
  int ovector[3];
  return pcre_exec(any, nullptr, s.c_str(), static_cast<int>(s.size()), 0, 0, ovector, 3) >= 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzInput in(data, size, 0);
  const uint8_t mode = in.u8();
  uint32_t options = in.u32();
  if (!(mode & 8)) options &= kCompileOptions;
  const std::string patternText = in.text();
  const std::string letters = in.text();
  const std::vector<std::string> subjects = decodedSubjects(in, mode & 4, mode);
  const std::string probes = in.text();
  const std::string pattern = decodedPattern(patternText, mode & 2);
  // Flag letters are the options they stand for, as Compile(pattern, letters) takes them.
  const int compileOptions =
      (mode & 1) ? optionsFromLetters(letters.c_str()) : static_cast<int>(options);
  RegEx interpreted, jitted;
  const int a = Engine::compile(interpreted, pattern.c_str(), compileOptions, Path::Interpreter);
  const int b = Engine::compile(jitted, pattern.c_str(), compileOptions,
                                everyPattern() ? Path::Jit : Path::Policy);
  // REGEX_FUZZ_JIT_SHOW=1 prints what an input decodes to.
  static const bool show = setInEnvironment("REGEX_FUZZ_JIT_SHOW");
  if (show) {
    fprintf(stderr, "pattern '%s', options 0x%X, compiled %d, JIT %d\n", printable(pattern).c_str(),
            static_cast<unsigned>(compileOptions), b, Engine::usesJit(jitted));
    for (const std::string& subject : subjects) {
      fprintf(stderr, "  subject '%s'\n", printable(subject).c_str());
    }
  }
  FUZZ_CHECK(a == b, "compile results differ for %s", printable(pattern).c_str());
  if (a) {
    // The module's reading of the text, which its checks and its JIT decision rely on,
    // must number and name the groups as the engine does.
    ScannedNames collected;
    const ScanResult scan = scanPattern(pattern.c_str(), compileOptions, &collected);
    if (scan.complete) {
      const pcre* re = RegExTestAccess::compiled(interpreted);
      int captures = 0;
      pcre_fullinfo(re, nullptr, PCRE_INFO_CAPTURECOUNT, &captures);
      FUZZ_CHECK(scan.captures == captures, "the scan counts %d groups, the engine %d, in '%s'",
                 scan.captures, captures, printable(pattern).c_str());
      FUZZ_CHECK(collected.names == engineNames(re), "the scan names groups otherwise in '%s'",
                 printable(pattern).c_str());
    }
  }
  if (!a || !Engine::usesJit(jitted)) {
    return 0;
  }
  FUZZ_CHECK(!Engine::usesJit(interpreted), "the interpreter's object runs the JIT");

  char optionText[16];
  snprintf(optionText, sizeof(optionText), "0x%X", static_cast<unsigned>(compileOptions));
  std::string where = "pattern '" + printable(pattern) + "', options " + optionText;
  if (everyPattern()) {
    // Which class, if any, the module would keep this pattern off the JIT for.
    PatternFacts facts;
    examinePattern(pattern.c_str(), compileOptions, &facts);
    const char* excluded =
        jitExclusion(engineInfoOf(RegExTestAccess::compiled(interpreted)), facts);
    where += std::string(" [kept off the JIT: ") + (excluded ? excluded : "no") + "]";
  }
  for (const std::string& subject : subjects) {
    for (bool all : {false, true}) {
      const Outcome x = run(interpreted, subject, all);
      const Outcome y = run(jitted, subject, all);
      if ((x.rc == -1 && isLimit(x.error)) || (y.rc == -1 && isLimit(y.error))) continue;
      FUZZ_CHECK(!(x != y), "%s differs on %s, subject '%s':\n  interpreter %s\n  JIT         %s",
                 all ? "MatchAll" : "Match", where.c_str(), printable(subject).c_str(),
                 describe(x).c_str(), describe(y).c_str());
    }
    // Single engine calls with the options the module uses, from offsets inside the
    // subject: an unchecked call only where the subject is valid UTF-8 and the offset
    // starts a character, as in the module's global loop.
    const bool valid = validUtf8(subject);
    for (size_t i = 0; i + 1 < probes.size(); i += 2) {
      const int start =
          static_cast<int>(static_cast<unsigned char>(probes[i]) % (subject.size() + 1));
      static const int kCallOptions[] = {0, PCRE_NO_UTF8_CHECK,
                                         PCRE_NO_UTF8_CHECK | PCRE_NOTEMPTY | PCRE_ANCHORED,
                                         PCRE_NOTEMPTY | PCRE_ANCHORED};
      const int callOptions = kCallOptions[static_cast<unsigned char>(probes[i + 1]) % 4];
      const bool insideCharacter = start < static_cast<int>(subject.size()) &&
                                   (static_cast<unsigned char>(subject[start]) & 0xC0) == 0x80;
      if ((callOptions & PCRE_NO_UTF8_CHECK) && (!valid || insideCharacter)) continue;
      std::vector<int> px, py;
      const unsigned long limit = std::max(kLeastProbeLimit, kProbeSteps / (subject.size() + 1));
      const int rx = Engine::exec(interpreted, subject.c_str(), start, callOptions, &px, limit);
      const int ry = Engine::exec(jitted, subject.c_str(), start, callOptions, &py, limit);
      if (isLimit(rx) || isLimit(ry)) continue;
      if (rx < 0 || ry < 0) {
        FUZZ_CHECK(rx == ry,
                   "call from %d with options 0x%X differs on %s, subject '%s': "
                   "interpreter %d, JIT %d",
                   start, callOptions, where.c_str(), printable(subject).c_str(), rx, ry);
        continue;
      }
      FUZZ_CHECK(rx == ry && px == py,
                 "call from %d with options 0x%X differs on %s, subject '%s': interpreter %d "
                 "(%d-%d), JIT %d (%d-%d)",
                 start, callOptions, where.c_str(), printable(subject).c_str(), rx, px[0], px[1],
                 ry, py[0], py[1]);
    }
  }
  return 0;
}
