// The module's pattern object, with its time bound, against the engine alone
// (engine_reference.h: the same engine path and the same compile, the workarounds of
// the engine's faults included, no time bound, only limits that no call under 2 ms can
// reach): random patterns and options over random subjects, long ones
// among them (up to the 16,383 bytes a plugin can pass), through Match, MatchAll and
// Replace. Wherever the engine ends an operation in under 2 ms of CPU time, the module
// must give exactly its answer: the result and error code, every recorded pair and the
// pair count of every match, and a replace's count and text. Where the engine took
// longer, the module may stop at its bound (-1 with PCRE_ERROR_MATCHLIMIT), and
// otherwise must still give the engine's answer; where the engine stopped at one of its
// own limits nothing is compared.
//
// The bound is raised twentyfold through its control, so that the comparison stays one
// of answers: under the sanitizers the module's own code is slower than the engine's
// (the engine's library is not instrumented), and the replays of the kept inputs are
// tests, whose results must not depend on the machine's speed. With
// REGEX_FUZZ_BOUND_PRODUCTION=1 (in a build without sanitizers) the module keeps its
// production bound, and the target finds the calls it refuses although the engine ends
// them within 2 ms; the false-refusal report in bench/ prints those figures too.
//
// Input: u8 mode, u32 compile options, u8 stretch, then NUL-separated texts: the
// pattern (bit 0 of mode: as it stands; otherwise a program for the pattern generator),
// the subjects (bit 1: 1 to 4 texts as they stand, as many as bits 4 and 5 say plus
// one; otherwise one program for the subject generator), and the template (bytes
// choosing its pieces). The first subject is repeated up to stretch * 64 bytes, cut at
// 16,383. Bit 2 runs every call of a pattern that needs it through the guarded compile,
// whatever the subject's length; bit 3 reads the clock at every callout; bit 6 makes
// the replace FIRSTONLY. REGEX_FUZZ_BOUND_SHOW=1 prints what an input decodes to.
//
// REGEX_FUZZ_BOUND_MAX_MS=N also fails an input on which one of the module's operations
// took more than N ms of CPU time: a way to hunt for calls the bound does not stop,
// never set where the target replays inputs as a test (no test asserts a timing).
#include <pcre.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include "CRegEx.h"
#include "differential_input.h"
#include "engine_reference.h"
#include "engine_workarounds.h"
#include "fuzz_check.h"
#include "fuzz_input.h"
#include "pattern_facts.h"
#include "regex_engine_access.h"
#include "regex_test_access.h"
#include "time_bound.h"

namespace {

// Below this the engine's answer is the one answer.
const double kAnswerSeconds = 0.002;
// The engine's limits here, which only keep slow inputs from slowing the search: at
// 250 to 550 million steps a second (the JIT; the interpreter is slower), 2,000,000
// steps at one position take over 3.6 ms, and an operation is stopped after 50 ms of
// CPU time (EngineDeadline). Either makes the engine's answer a limit, not compared.
const unsigned long kEngineMatchLimit = 2000000;
const double kEngineStopSeconds = 0.05;
// The longest text a plugin can pass, and the buffer a replace gets for it.
const size_t kMaxSubject = REGEX_MAX_STRING_LENGTH;
const size_t kReplaceBuffer = REGEX_MAX_STRING_LENGTH + 1;

const uint32_t kCompileOptions =
    PCRE_CASELESS | PCRE_MULTILINE | PCRE_DOTALL | PCRE_EXTENDED | PCRE_ANCHORED |
    PCRE_DOLLAR_ENDONLY | PCRE_EXTRA | PCRE_UNGREEDY | PCRE_UTF8 | PCRE_NO_AUTO_CAPTURE |
    PCRE_AUTO_CALLOUT | PCRE_NEVER_UTF | PCRE_NO_AUTO_POSSESS | PCRE_FIRSTLINE | PCRE_DUPNAMES |
    PCRE_NEWLINE_ANY | PCRE_NEWLINE_CRLF | PCRE_BSR_ANYCRLF | PCRE_BSR_UNICODE |
    PCRE_JAVASCRIPT_COMPAT | PCRE_NO_START_OPTIMIZE | PCRE_UCP;

// The most of a text a report prints.
const size_t kShown = 200;

std::string describe(const EngineAnswer& a) {
  std::string out = "rc " + std::to_string(a.rc) + ", code " + std::to_string(a.error) + ", " +
                    std::to_string(a.counts.size()) + " matches, pairs";
  for (size_t i = 0; i < a.pairs.size() && i < 12; i++) {
    out += " " + std::to_string(a.pairs[i].first) + "-" + std::to_string(a.pairs[i].second);
  }
  if (a.pairs.size() > 12) out += " ...";
  return out;
}

EngineAnswer moduleAnswer(RegEx& r, const std::string& subject, bool all) {
  EngineAnswer a;
  const double start = threadSeconds();
  a.rc = all ? r.MatchAll(subject.c_str()) : r.Match(subject.c_str());
  a.seconds = threadSeconds() - start;
  a.error = a.rc == -1 ? r.mErrorOffset : 0;
  a.pairs = RegExTestAccess::pairs(r);
  a.counts = RegExTestAccess::counts(r);
  return a;
}

// The CPU time an operation of the module may take before the input fails; 0 for no
// limit (REGEX_FUZZ_BOUND_MAX_MS).
double maxModuleSeconds() {
  static const double limit = [] {
    const char* ms = getenv("REGEX_FUZZ_BOUND_MAX_MS");
    return ms ? atof(ms) / 1e3 : 0.0;
  }();
  return limit;
}

void checkModuleTime(double seconds, const char* what, const std::string& pattern, int options,
                     const std::string& subject);

// The module stopped the operation at its bound.
bool bounded(const EngineAnswer& a) { return a.rc == -1 && a.error == PCRE_ERROR_MATCHLIMIT; }

// The template: each byte picks a piece (3 the whole match, 6 group 1, ...). Group
// references are written with braces, so that a following digit is text, and name only
// groups the pattern has.
std::vector<TemplatePart> templateParts(const std::string& program, int captures) {
  static const char* const kTexts[] = {"x", "-", "<", ">", "!", " ", "ab", "\xC3\xA9", "0"};
  std::vector<TemplatePart> parts;
  for (unsigned char b : program) {
    if (b % 3 == 0) {
      parts.push_back({"", (b / 3 - 1) % (captures + 1)});
    } else {
      parts.push_back({kTexts[b % 9], -1});
    }
  }
  return parts;
}

std::string templateText(const std::vector<TemplatePart>& parts) {
  std::string t;
  for (const TemplatePart& p : parts)
    t += p.group < 0 ? p.text : "${" + std::to_string(p.group) + "}";
  return t;
}

void setBound(uint8_t mode) {
  resetTimeBoundControl();
  TimeBoundControl& control = timeBoundControl();
  static const char* production = getenv("REGEX_FUZZ_BOUND_PRODUCTION");
  if (!production || !*production || *production == '0') control.boundNanoseconds *= 20;
  if (mode & 4) control.guardFromLength = 0;
  if (mode & 8) control.ticks = 1;
}

void checkModuleTime(double seconds, const char* what, const std::string& pattern, int options,
                     const std::string& subject) {
  FUZZ_CHECK(maxModuleSeconds() == 0 || seconds <= maxModuleSeconds(),
             "%s took %.1f ms on '%s', options 0x%X, subject '%s'", what, seconds * 1e3,
             printable(pattern, kShown).c_str(), static_cast<unsigned>(options),
             printable(subject, kShown).c_str());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzInput in(data, size, 0);
  const uint8_t mode = in.u8();
  const int options = static_cast<int>(in.u32() & kCompileOptions);
  const size_t stretch = in.u8();
  const std::string patternText = in.text();
  std::vector<std::string> subjects = decodedSubjects(in, mode & 2, mode);
  const std::string templateProgram = in.text();
  const std::string pattern = decodedPattern(patternText, mode & 1);
  if (!subjects.empty() && !subjects[0].empty()) {
    std::string& s = subjects[0];
    const std::string piece = s;
    while (s.size() < stretch * 64) s += piece;
  }
  for (std::string& s : subjects) {
    if (s.size() > kMaxSubject) s.resize(kMaxSubject);
  }

  setBound(mode);
  RegEx r;
  if (!r.Compile(pattern.c_str(), options)) return 0;
  // The engine is given what the module gives it: the text and options with the
  // workarounds of the engine's faults, whose answers other tests check.
  PatternFacts facts;
  const char* message = nullptr;
  int offset = 0;
  pcre* compiled = examinePattern(pattern.c_str(), options, &facts)
                       ? compileWithWorkarounds(pattern.c_str(), options & ~PCRE_NO_UTF8_CHECK,
                                                facts, &message, &offset)
                       : nullptr;
  const EnginePattern engine(compiled, message, RegExEngineAccess::usesJit(r),
                             RegExTestAccess::shared(r)->study != nullptr, kEngineMatchLimit,
                             kEngineStopSeconds);
  FUZZ_CHECK(engine.compiled(), "the module compiled '%s', the engine did not: %s",
             printable(pattern, kShown).c_str(), engine.error());
  static const bool show = getenv("REGEX_FUZZ_BOUND_SHOW") != nullptr;
  if (show) {
    fprintf(stderr, "pattern '%s', options 0x%X, JIT %d\n", printable(pattern, kShown).c_str(),
            static_cast<unsigned>(options), engine.jit());
  }
  const std::vector<TemplatePart> parts = templateParts(templateProgram, engine.captures());
  const std::string tmpl = templateText(parts);
  const bool firstOnly = (mode & 64) != 0;

  for (const std::string& subject : subjects) {
    for (bool all : {false, true}) {
      const EngineAnswer e = all ? engine.matchAll(subject) : engine.match(subject);
      const EngineAnswer m = moduleAnswer(r, subject, all);
      checkModuleTime(m.seconds, all ? "MatchAll" : "Match", pattern, options, subject);
      if (show) {
        fprintf(stderr, "  %s on '%s': engine %.3f ms, %s; module %s\n", all ? "all" : "one",
                printable(subject, 60).c_str(), e.seconds * 1e3, describe(e).c_str(),
                describe(m).c_str());
      }
      if (e.rc == -1 && isEngineLimit(e.error)) continue;
      if (bounded(m) && e.seconds >= kAnswerSeconds) continue;
      FUZZ_CHECK(m == e,
                 "%s differs from the engine's (%.3f ms) on '%s', options 0x%X, subject '%s':\n"
                 "  engine %s\n  module %s",
                 all ? "MatchAll" : "Match", e.seconds * 1e3, printable(pattern, kShown).c_str(),
                 static_cast<unsigned>(options), printable(subject, kShown).c_str(),
                 describe(e).c_str(), describe(m).c_str());
      if (!all) continue;

      // Replace: compared where the text fits its buffer all along the splice.
      std::string expected;
      int replaced = 0;
      size_t longest = 0;
      if (e.rc != 1 ||
          !referenceReplace(subject, e, parts, firstOnly, &expected, &replaced, &longest) ||
          longest + 1 >= kReplaceBuffer - 1) {
        continue;
      }
      std::vector<char> buffer(kReplaceBuffer, '\0');
      std::copy(subject.begin(), subject.end(), buffer.begin());
      const double start = threadSeconds();
      const int rc = r.Replace(buffer.data(), buffer.size(), tmpl.c_str(), tmpl.size(),
                               firstOnly ? REGEX_FORMAT_FIRSTONLY : 0);
      checkModuleTime(threadSeconds() - start, "Replace", pattern, options, subject);
      if (rc == -1 && r.mErrorOffset == PCRE_ERROR_MATCHLIMIT && e.seconds >= kAnswerSeconds) {
        continue;
      }
      FUZZ_CHECK(rc == replaced && expected == buffer.data(),
                 "Replace differs from the engine's (%.3f ms) on '%s', options 0x%X, template "
                 "'%s', subject '%s':\n  engine %d, '%s'\n  module %d (code %d), '%s'",
                 e.seconds * 1e3, printable(pattern, kShown).c_str(),
                 static_cast<unsigned>(options), printable(tmpl, kShown).c_str(),
                 printable(subject, kShown).c_str(), replaced, printable(expected, kShown).c_str(),
                 rc, r.mErrorOffset, printable(buffer.data(), kShown).c_str());
    }
  }
  resetTimeBoundControl();
  return 0;
}
