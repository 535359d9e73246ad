/*
 * Builds the benchmark texts and runs PCRE directly on them. A DirectPattern holds a compiled
 * pattern with its JIT data and stack, and the direct functions run it through the engine. The
 * match functions first copy the subject into the caller's DirectResults, whose buffers are reused
 * from call to call. Matches are kept there as flat start and end offsets, two ints for each
 * group, and the counts returned are of such pairs, not of matches.
 */
#include "workloads.h"

#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

const char* const kPairPattern = "([a-z])(\\d)";
// Multiples of 8, so textWithMatchEvery8 fills them exactly, with 125, 500 and 2000 matches.
const size_t kReplaceSizes[3] = {1000, 4000, 16000};

const std::vector<ChatCase>& chatCases() {
  // What chat handlers and frame hooks typically ask: a command with arguments, a word
  // filter that usually finds nothing, an address in a line, a link, a player id. The
  // subjects span 16 to 128 bytes.
  static const std::vector<ChatCase> cases = {
      {"command", "^[!/](\\w+)\\s*(.*)$", "", "!kick bob spam!!"},
      {"filter", "\\b(darn|heck|frick|gosh)\\b", "i",
       "that last round was really close, well played everyone"},
      {"address", "(\\d{1,3})\\.(\\d{1,3})\\.(\\d{1,3})\\.(\\d{1,3}):(\\d+)", "",
       "come play on our new server at 203.0.113.77:27016 tonight"},
      {"link", "(https?)://([^/\\s]+)(/\\S*)?", "i",
       "hey all, the map pack and the rules are up at https://maps.example.org/packs/"
       "summer-2026/index.html - grab it"},
      {"player id", "^ID_([0-5]):([01]):(\\d{1,10})$", "", "ID_0:1:4815162342"},
  };
  return cases;
}

std::string textWithMatchEvery8(size_t bytes) {
  // Each 8-byte block is a short word, a space, a letter and a digit: ([a-z])(\d) finds
  // the letter and the digit, and nothing else in the block matches.
  static const char* const words[] = {"hello", "gg wp", "nice!", "rush,", "lol..", "ok ok"};
  std::string text;
  text.reserve(bytes);
  // Whole blocks only: 20 bytes asked for give 16. The first blocks are "hello a0" and "gg wp b1",
  // and the sequence repeats after 390 blocks, the least common multiple of 6, 26 and 10.
  for (size_t i = 0; text.size() + 8 <= bytes; i++) {
    text += words[i % 6];
    text += ' ';
    text += static_cast<char>('a' + i % 26);
    text += static_cast<char>('0' + i % 10);
  }
  return text;
}

const char* const kOutgrowPattern = "\\S+";
// Adds one byte for each match, so 22 matches bring the 16,362-byte log to 16,384 bytes.
const char* const kOutgrowTemplate = "$0!";

const std::string& chatLog16k() {
  static const std::string log = [] {
    // Made-up words of a few syllables among common ones, as in a game server's chat;
    // a fixed generator, so that every run replaces the same text.
    static const char* const syllables[] = {"shi", "zu",  "mix", "an",  "fen", "ne",  "mi",
                                            "ru",  "tol", "ka",  "pe",  "lo",  "bik", "vo",
                                            "da",  "sor", "xan", "wen", "mar", "gri"};
    static const char* const common[] = {"the",  "and",  "you",  "that", "was",  "for",  "are",
                                         "with", "have", "this", "from", "what", "when", "can",
                                         "see",  "now",  "may",  "him",  "no",   "at"};
    static const char* const names[] = {"Mo20",     "Lena43",       "xX_Dark_Xx58", "Sk8r13",
                                        "Player36", "NoobSlayer88", "NoobSlayer32"};
    uint32_t state = 20261221;
    auto next = [&state](uint32_t n) {
      state = state * 1664525u + 1013904223u;
      // The low bits of such a generator repeat after short periods, so the top 24 are used.
      return (state >> 8) % n;
    };
    std::string text;
    for (int line = 0; line < 247; line++) {
      char stamp[16];
      snprintf(stamp, sizeof stamp, "[%02u:%02u] <", next(24), next(60));
      std::string l = stamp;
      l += names[next(7)];
      l += ">";
      const size_t want = 28 + next(84);
      while (l.size() + 4 < want) {
        std::string w;
        if (next(2) == 0) {
          w = common[next(20)];
        } else {
          for (uint32_t k = 1 + next(3); k > 0; k--) w += syllables[next(20)];
        }
        // The 1 is the space before the word; a word that would pass the target ends the line
        // short of it.
        if (l.size() + 1 + w.size() > want) break;
        l += " " + w;
      }
      text += l + "\n";
    }
    // Trimmed or padded to the size of the log it stands for.
    text.resize(16362, '.');
    return text;
  }();
  return log;
}

DirectPattern::DirectPattern(const char* pattern, const char* flags) {
  const char* error = nullptr;
  int offset = 0;
  re_ = pcre_compile(pattern, optionsFromLetters(flags), &error, &offset, nullptr);
  if (!re_) {
    fprintf(stderr, "regex_bench: %s: %s\n", pattern, error);
    exit(1);
  }
  jit_ = pcre_study(re_, PCRE_STUDY_JIT_COMPILE, &error);
  stack_ = pcre_jit_stack_alloc(32 * 1024, 1024 * 1024);
  int compiled = 0;
  // Study can succeed without producing JIT code, so PCRE_INFO_JIT is asked as well. A pattern the
  // JIT refuses ends the program even when just the interpreter would be run.
  if (!jit_ || !stack_ || pcre_fullinfo(re_, jit_, PCRE_INFO_JIT, &compiled) < 0 || !compiled) {
    fprintf(stderr, "regex_bench: %s: the JIT cannot take it\n", pattern);
    exit(1);
  }
  jit_->flags &= ~PCRE_EXTRA_STUDY_DATA;
  jit_->flags |= PCRE_EXTRA_MATCH_LIMIT_RECURSION;
  jit_->match_limit_recursion = 5000;
  // With a null callback the last argument is taken as the stack itself. It belongs to this
  // pattern, so two threads must not run the pattern's JIT code at once.
  pcre_assign_jit_stack(jit_, nullptr, stack_);
}

DirectPattern::~DirectPattern() {
  pcre_free_study(jit_);
  pcre_jit_stack_free(stack_);
  pcre_free(re_);
}

namespace {

void copySubject(const std::string& subject, DirectResults* results) {
  // The extra byte is the terminating zero, which matchLoop takes off the length again.
  results->copy.assign(subject.c_str(), subject.c_str() + subject.size() + 1);
  results->pairs.clear();
}

// Every match from left to right, with the pairs of each recorded. The workloads'
// patterns never match empty, so there is no retry after an empty match.
void matchLoop(pcre* re, pcre_extra* extra, pcre_jit_stack* stack, DirectResults* results) {
  const int length = static_cast<int>(results->copy.size() - 1);
  const char* subject = results->copy.data();
  // PCRE uses two thirds of the vector for offsets, 50 pairs here, and the rest as workspace. A
  // match with more groups than that returns 0, which ends the loop like no match or an error.
  int ovector[150];
  int start = 0;
  int options = 0;
  for (;;) {
    const int rc =
        stack ? pcre_jit_exec(re, extra, subject, length, start, options, ovector, 150, stack)
              : pcre_exec(re, extra, subject, length, start, options, ovector, 150);
    if (rc <= 0) break;
    // rc is one above the highest group that matched. For kPairPattern on "hello a0" it is 3, and
    // the ints 6 8 6 7 7 8 are added.
    results->pairs.insert(results->pairs.end(), ovector, ovector + 2 * rc);
    // Moving the start offset, not the subject pointer, lets \b and lookbehind still see the text
    // before it.
    start = ovector[1];
    // The first call has already checked the whole subject, so later calls need not repeat it.
    options = PCRE_NO_UTF8_CHECK;
  }
}

}  // namespace

size_t directMatch(const DirectPattern& p, bool jit, const std::string& subject,
                   DirectResults* results) {
  copySubject(subject, results);
  int ovector[150];
  const int rc = p.run(results->copy.data(), static_cast<int>(subject.size()), 0, 0, ovector, jit);
  if (rc > 0) results->pairs.insert(results->pairs.end(), ovector, ovector + 2 * rc);
  return results->pairs.size() / 2;
}

size_t directMatchAll(const DirectPattern& p, bool jit, const std::string& subject,
                      DirectResults* results) {
  copySubject(subject, results);
  matchLoop(p.re(), p.extra(jit), jit ? p.stack() : nullptr, results);
  return results->pairs.size() / 2;
}

size_t directCompileAndMatch(const char* pattern, int options, const std::string& subject, bool all,
                             DirectResults* results) {
  const char* error = nullptr;
  int offset = 0;
  // `options` holds PCRE option bits here, not flag letters as DirectPattern takes.
  pcre* re = pcre_compile(pattern, options, &error, &offset, nullptr);
  copySubject(subject, results);
  if (all) {
    matchLoop(re, nullptr, nullptr, results);
  } else {
    int ovector[150];
    const int rc = pcre_exec(re, nullptr, results->copy.data(), static_cast<int>(subject.size()), 0,
                             0, ovector, 150);
    if (rc > 0) results->pairs.insert(results->pairs.end(), ovector, ovector + 2 * rc);
  }
  pcre_free(re);
  return results->pairs.size() / 2;
}

const char* const kMentionPattern = "[@#](\\w+)";

// With kMentionPattern, directMatchAll records 6 pairs here: @alice, @bob and #scrims, each with
// its group.
const std::string& chatLine200() {
  static const std::string line =
      "@alice nice clutch on dust2 last round, but the rotation was late again; "
      "next map we stack B and you call it, ok? if anyone wants a scrim tonight ping "
      "@bob or join #scrims, we all start at nine sharp!";
  return line;
}

// Reads the caller's subject without copying it. Group 2 must be set in each match, since its
// offsets are used unchecked, and `out` must hold the result and a final zero. For kPairPattern
// subject.size() + 1 bytes are enough, as each two-byte match shrinks to one: "hello a0" becomes
// "hello 0".
size_t directReplaceByGroup2(const DirectPattern& p, bool jit, const std::string& subject,
                             char* out) {
  const char* s = subject.data();
  const int length = static_cast<int>(subject.size());
  int ovector[150];
  int start = 0;
  size_t n = 0;
  int options = 0;
  while (pcre_exec(p.re(), p.extra(jit), s, length, start, options, ovector, 150) > 0) {
    memcpy(out + n, s + start, ovector[0] - start);
    n += ovector[0] - start;
    memcpy(out + n, s + ovector[4], ovector[5] - ovector[4]);
    n += ovector[5] - ovector[4];
    start = ovector[1];
    options = PCRE_NO_UTF8_CHECK;
  }
  // The tail after the last match, or the whole subject when nothing matched.
  memcpy(out + n, s + start, length - start);
  n += length - start;
  out[n] = '\0';
  return n;
}
