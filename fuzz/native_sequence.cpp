#include "native_sequence.h"

#include <limits.h>
#include <stdio.h>

#include "engine_workarounds.h"
#include "fuzz_input.h"
#include "module_limits.h"  // REGEX_MATCH_LIMIT_RECURSION
#include "pattern_facts.h"
#include "plugin_contract.h"  // optionsFromLetters

namespace {

// What the host's string buffers hold; longer plugin strings reach the module cut.
const size_t kMaxString = REGEX_MAX_STRING_LENGTH;

enum Op {
  kCompile,
  kCompileEx,
  kMatch,
  kMatchAll,
  kMatchC,
  kMatchAllC,
  kSubstr,
  kReplace,
  kFree,
  kReattach,
  kReadMatches,
  kQuote,
  kReplaceFn,
  kReply,
  kOpCount
};

// The public that regex_replace_fn calls; any other name is no public of the plugin.
const char kCallback[] = "OnFuzz";
// Runs past this many in one replace do nothing, so that a text of many matches stays
// quick; natives called from runs, at most this many for each call of the sequence.
const cell kBusyRuns = 64;
const size_t kMaxNestedCalls = 12;
// The replies one regex_replace_fn keeps: at most 4 MiB.
const size_t kMaxReplyBytes = 4 * 1024 * 1024;

const cell kNumbers[] = {0,      -1,      -2,     INT_MIN, INT_MIN + 1, INT_MAX, INT_MAX - 1, 16381,
                         16382,  16383,   16384,  16385,   32767,       32768,   65535,       65536,
                         100000, 1 << 24, -16383, -16384,  255,         256,     1023,        1024};
const cell kHandles[] = {-1, INT_MIN, INT_MAX, 16384, 10000, -16384, 65536, 1 << 24};
const int kOptions[] = {0,
                        PCRE_CASELESS,
                        PCRE_MULTILINE,
                        PCRE_DOTALL,
                        PCRE_EXTENDED,
                        PCRE_UTF8,
                        PCRE_UTF8 | PCRE_UCP,
                        PCRE_UTF8 | PCRE_CASELESS,
                        PCRE_DUPNAMES,
                        PCRE_UNGREEDY,
                        PCRE_ANCHORED,
                        PCRE_DOLLAR_ENDONLY,
                        PCRE_NO_AUTO_CAPTURE,
                        PCRE_FIRSTLINE,
                        PCRE_NEWLINE_ANY,
                        PCRE_NEWLINE_CRLF | PCRE_MULTILINE,
                        PCRE_BSR_UNICODE,
                        PCRE_UTF8 | PCRE_DUPNAMES,
                        PCRE_AUTO_CALLOUT,
                        PCRE_NO_START_OPTIMIZE};

template <typename T, size_t N>
T pick(const T (&table)[N], size_t i) {
  return table[i % N];
}

cell numberFrom(FuzzInput& in) {
  const uint8_t k = in.u8();
  if (k < 192) return static_cast<cell>(k) - 16;
  if (k < 240) return pick(kNumbers, k - 192);
  return static_cast<cell>(in.u32());
}

int optionsFrom(FuzzInput& in) {
  const uint8_t k = in.u8();
  return k < 200 ? pick(kOptions, k) : static_cast<int>(in.u32());
}

std::string asModuleSees(const std::string& text) { return text.substr(0, kMaxString); }

int lettersToOptions(const std::string& letters) {
  return optionsFromLetters(asModuleSees(letters).c_str());
}

// The module never lets the engine skip the UTF-8 check of a pattern.
// The engine's compile, with what the module refuses besides: a pattern whose compile
// would stall the server, and \C in UTF-8 mode; each with the module's message and the
// offset of the construct. The workarounds of the engine's faults (compile options and
// rewrites, engine_workarounds.h) are the module's own, tested against the engine
// elsewhere: here they are taken as they are.
pcre* engineCompile(const std::string& pattern, int options, const char** error, int* offset) {
  const std::string text = asModuleSees(pattern);
  options &= ~PCRE_NO_UTF8_CHECK;
  PatternFacts facts;
  if (examinePattern(text.c_str(), options, &facts) && facts.rejection) {
    *error = facts.rejection;
    *offset = facts.rejectionOffset;
    return nullptr;
  }
  pcre* re = compileWithWorkarounds(text.c_str(), options, facts, error, offset);
  unsigned long compiled = 0;
  if (re && facts.byteEscape >= 0 &&
      pcre_fullinfo(re, nullptr, PCRE_INFO_OPTIONS, &compiled) == 0 && (compiled & PCRE_UTF8)) {
    pcre_free(re);
    *error = REGEX_BYTE_ESCAPE_IN_UTF8;
    *offset = facts.byteEscape;
    return nullptr;
  }
  return re;
}

// How much of a message the plugin's array receives; engine messages are far shorter
// than 512 characters, so arrays for larger bounds need not be larger.
size_t messageBound(cell maxLen) { return maxLen < 0 ? 0 : (maxLen > 512 ? 512 : maxLen); }
// regex_substr takes its maximum as unsigned; regex_replace clamps it to 0..16383.
size_t substrBound(cell maxLen) {
  return static_cast<ucell>(maxLen) > kMaxString ? kMaxString : static_cast<ucell>(maxLen);
}
size_t replaceBound(cell maxLen) { return maxLen < 0 ? 0 : substrBound(maxLen); }

bool isLimit(int rc) {
  return rc == PCRE_ERROR_MATCHLIMIT || rc == PCRE_ERROR_RECURSIONLIMIT ||
         rc == PCRE_ERROR_JIT_STACKLIMIT;
}
// The module's time bound ends a call that would take long as the match limit, though
// the engine alone, without it, would finish: a pattern that needs much work at every
// position of a long subject.
bool isBudget(cell code) { return code == PCRE_ERROR_MATCHLIMIT; }
bool isEngineError(cell code) { return code < 0 && code != PCRE_ERROR_NOMATCH; }

bool utf8Mode(const pcre* re) {
  unsigned long options = 0;
  pcre_fullinfo(re, nullptr, PCRE_INFO_OPTIONS, &options);
  return (options & PCRE_UTF8) != 0;
}

// The length of `text` without a last UTF-8 character it holds only part of.
size_t wholeCharacters(const std::string& text) {
  size_t lead = text.size();
  for (int back = 0; back < 4 && lead > 0; back++) {
    const unsigned char c = static_cast<unsigned char>(text[--lead]);
    if ((c & 0xC0) != 0x80) {
      const size_t length = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
      return text.size() - lead < length ? lead : text.size();
    }
  }
  return text.size();
}

// What a replace matches of `text` under a clamped maximum: the text cut to it, between
// characters in UTF-8 mode (`utf8Cut` tells whether that cut was made). Of a text that
// is not UTF-8 the module may keep a byte more or less, so that the engine's answer on
// what the module matched can differ from its BADUTF8 here.
std::string replaceSubject(const pcre* re, const std::string& text, size_t clamped, bool* utf8Cut) {
  const std::string seen = asModuleSees(text);
  std::string subject = seen.substr(0, clamped);
  *utf8Cut = seen.size() > clamped && utf8Mode(re);
  if (*utf8Cut) subject.resize(wholeCharacters(subject));
  return subject;
}

// The string of a replace in an array of the clamped maximum + 1 cells, or more when it
// is longer.
cell replaceArray(host::Plugin& plugin, const std::string& text, size_t clamped) {
  const size_t cells = (clamped > text.size() ? clamped : text.size()) + 1;
  const cell array = plugin.array(cells, 0);
  cell* data = plugin.resolve(array, cells, "replace text");
  for (size_t i = 0; i < text.size(); i++) data[i] = static_cast<unsigned char>(text[i]);
  return array;
}

std::string describe(const char* native, const char* what, cell got, cell expected) {
  char line[256];
  snprintf(line, sizeof(line), "%s: %s was %d, expected %d", native, what, static_cast<int>(got),
           static_cast<int>(expected));
  return line;
}
#define EXPECT_VALUE(native, what, got, expected)                          \
  do {                                                                     \
    if ((got) != (expected)) return describe(native, what, got, expected); \
  } while (0)
#define EXPECT_TRUE_OR(native, condition)                                              \
  do {                                                                                 \
    if (!(condition)) return std::string(native) + ": not as documented: " #condition; \
  } while (0)

// The engine's answer to one match from the start: the module's Match makes the same
// call with the same limit. 0 (the vector was too small) means the first 50 pairs.
// `texts`, when given, receives the text of each pair.
int engineMatch(const pcre* re, const pcre_extra* extra, const std::string& subject,
                std::vector<std::string>* texts = nullptr) {
  int ovector[150];
  int rc =
      pcre_exec(re, extra, subject.data(), static_cast<int>(subject.size()), 0, 0, ovector, 150);
  if (rc == 0) rc = 50;
  for (int i = 0; texts && i < rc; i++) {
    const int start = ovector[2 * i], end = ovector[2 * i + 1];
    texts->push_back(start >= 0 && end > start ? subject.substr(start, end - start) : "");
  }
  return rc;
}

}  // namespace

NativeSequence::NativeSequence(host::Host& host, host::Plugin& plugin)
    : host_(host), plugin_(plugin), calls_(0) {
  plugin_.addPublic(kCallback, [this](const std::vector<cell>& args, int* error) {
    return runCallback(args, error);
  });
}

NativeSequence::~NativeSequence() {
  plugin_.clearPublics();
  for (Slot& slot : slots_) release(slot);
}

std::string NativeSequence::run(const uint8_t* data, size_t size, size_t maxCalls) {
  // A call on long texts can take a while (matches x template length); a few per
  // sequence reach every bound without making one input run for minutes.
  FuzzInput in(data, size, 3);
  in_ = &in;
  host_.takeLog();
  for (size_t i = 0; i < maxCalls && !in.empty(); i++) {
    plugin_.reset();
    nestedCalls_ = 0;
    const std::string fault = step(in);
    calls_++;
    if (!fault.empty()) return fault;
  }
  return "";
}

std::string NativeSequence::step(FuzzInput& in) {
  const int op = in.u8() % kOpCount;
  // A host never detaches a module while one of its natives runs.
  if (op == kReattach && !frames_.empty()) return "";
  switch (op) {
    case kCompile:
      return compile(in, false);
    case kCompileEx:
      return compile(in, true);
    case kMatch:
      return matchOnce(in, false);
    case kMatchAll:
      return matchOnce(in, true);
    case kMatchC:
      return matchWithHandle(in, false);
    case kMatchAllC:
      return matchWithHandle(in, true);
    case kSubstr:
      return substr(in);
    case kReplace:
      return replace(in);
    case kFree:
      return freeHandle(in);
    case kReattach:
      return reattach();
    case kReadMatches:
      return readMatches(in);
    case kReplaceFn:
      return replaceFn(in);
    case kReply:
      return reply(in);
    default:
      return quote(in);
  }
}

cell NativeSequence::handleFrom(FuzzInput& in) {
  const uint8_t k = in.u8();
  if (k < 224) return static_cast<cell>(k % (slots_.size() + 2));
  return pick(kHandles, k - 224);
}

bool NativeSequence::live(cell handle) const {
  return handle >= 1 && static_cast<size_t>(handle) <= slots_.size() && slots_[handle - 1].re;
}

int NativeSequence::lowestFreeSlot() {
  for (size_t i = 0; i < slots_.size(); i++) {
    if (!slots_[i].re) return static_cast<int>(i);
  }
  slots_.push_back(Slot());
  return static_cast<int>(slots_.size() - 1);
}

void NativeSequence::occupy(int index, pcre* re) {
  Slot& slot = slots_[index];
  slot.re = re;
  slot.extra = static_cast<pcre_extra*>(calloc(1, sizeof(pcre_extra)));
  slot.extra->flags = PCRE_EXTRA_MATCH_LIMIT_RECURSION;
  // The module's own limit, so that the engine's own answer for a single match is the
  // module's.
  slot.extra->match_limit_recursion = REGEX_MATCH_LIMIT_RECURSION;
  slot.pairs = 0;
  slot.texts.clear();
}

void NativeSequence::release(Slot& slot) {
  if (slot.re) pcre_free(slot.re);
  free(slot.extra);
  slot = Slot();
}

std::string NativeSequence::checkLog(bool invalid, cell handle) {
  const std::vector<host::LogLine> lines = host_.takeLog();
  if (!invalid) {
    if (lines.empty()) return "";
    return "a valid call logged \"" + lines[0].text + "\"";
  }
  const std::string expected = "[REGEX] Invalid regex handle " + std::to_string(handle);
  if (lines.size() != 1 || lines[0].text != expected || lines[0].error != AMX_ERR_NATIVE) {
    return "an invalid handle " + std::to_string(handle) + " was not logged once as \"" + expected +
           "\"";
  }
  return "";
}

std::string NativeSequence::checkInvalidReplace(const char* native, cell handle, cell rc,
                                                cell written, bool textKept) {
  EXPECT_VALUE(native, "the result for an invalid handle", rc, 0);
  EXPECT_VALUE(native, "the untouched result cell", written, -7);
  EXPECT_TRUE_OR(native, textKept);
  return checkLog(true, handle);
}

std::string NativeSequence::checkLogIs(const std::vector<std::string>& expected) {
  const std::vector<host::LogLine> lines = host_.takeLog();
  for (size_t i = 0; i < lines.size() || i < expected.size(); i++) {
    if (i >= lines.size()) return "\"" + expected[i] + "\" was not logged";
    if (i >= expected.size() || lines[i].text != expected[i]) {
      return "logged \"" + lines[i].text + "\"" +
             (i < expected.size() ? ", expected \"" + expected[i] + "\"" : "");
    }
  }
  return "";
}

bool NativeSequence::busy(cell handle) const {
  for (const Frame& frame : frames_) {
    if (frame.handle == handle) return true;
  }
  return false;
}

std::string NativeSequence::checkBusy(const char* native, cell handle, cell rc, cell expectedRc,
                                      cell written, bool writesCell) {
  EXPECT_VALUE(native, "the result on a busy handle", rc, expectedRc);
  if (writesCell)
    EXPECT_VALUE(native, "the result cell on a busy handle", written, REGEX_ERROR_HANDLE_BUSY);
  return checkLogIs({"[REGEX] " + std::string(native) + ": regex handle " + std::to_string(handle) +
                     " is busy: its regex_replace_fn is running the callback that made this call"});
}

// regex_compile(pattern[], &ret, error[], maxLen, flags[]) and
// regex_compile_ex(pattern[], flags, error[], maxLen, &errcode).
std::string NativeSequence::compile(FuzzInput& in, bool numeric) {
  const char* native = numeric ? "regex_compile_ex" : "regex_compile";
  const std::string pattern = in.longText();
  const std::string letters = numeric ? "" : in.text();
  const int options = numeric ? optionsFrom(in) : lettersToOptions(letters);
  const cell maxLen = numberFrom(in);

  const size_t bound = messageBound(maxLen);
  const cell message = plugin_.array(bound + 1, -7);
  const cell offset = plugin_.ref(-7);
  const std::vector<cell> args =
      numeric ? std::vector<cell>{plugin_.string(pattern), options, message, maxLen, offset}
              : std::vector<cell>{plugin_.string(pattern), offset, message, maxLen,
                                  plugin_.string(letters)};
  const int index = lowestFreeSlot();
  const cell rc = host_.call(plugin_, native, args);

  const char* error = nullptr;
  int errorOffset = 0;
  pcre* re = engineCompile(pattern, options, &error, &errorOffset);
  if (re) {
    occupy(index, re);
    EXPECT_VALUE(native, "the result of a valid pattern", rc, index + 1);
    EXPECT_VALUE(native, "the untouched error position", plugin_.at(offset), -7);
    EXPECT_VALUE(native, "the untouched message", plugin_.at(message), -7);
  } else {
    EXPECT_VALUE(native, "the result of a rejected pattern", rc, -1);
    EXPECT_VALUE(native, "the error position", plugin_.at(offset), errorOffset);
    const std::string text = std::string(error).substr(0, bound);
    EXPECT_TRUE_OR(native, plugin_.readString(message) == text);
  }
  return checkLog(false, 0);
}

// regex_match(string[], pattern[], &ret, error[], maxLen, flags[] = "") and
// regex_match_all(string[], pattern[], flags, error[], maxLen, &ret).
std::string NativeSequence::matchOnce(FuzzInput& in, bool all) {
  const char* native = all ? "regex_match_all" : "regex_match";
  const std::string subject = in.longText();
  const std::string pattern = in.longText();
  const bool sixth = in.u8() & 1;
  const std::string letters = in.text();
  const int options = all ? optionsFrom(in) : (sixth ? lettersToOptions(letters) : 0);
  const cell maxLen = numberFrom(in);

  const size_t bound = messageBound(maxLen);
  const cell message = plugin_.array(bound + 1, -7);
  const cell result = plugin_.ref(-7);
  std::vector<cell> args;
  if (all) {
    args = {plugin_.string(subject), plugin_.string(pattern), options, message, maxLen, result};
  } else {
    args = {plugin_.string(subject), plugin_.string(pattern), result, message, maxLen};
    if (sixth) args.push_back(plugin_.string(letters));
  }
  const int index = lowestFreeSlot();
  const cell rc = host_.call(plugin_, native, args);
  const cell written = plugin_.at(result);

  const char* error = nullptr;
  int errorOffset = 0;
  pcre* re = engineCompile(pattern, options, &error, &errorOffset);
  if (!re) {
    EXPECT_VALUE(native, "the result of a rejected pattern", rc, -1);
    EXPECT_VALUE(native, "the error position", written, errorOffset);
    EXPECT_TRUE_OR(native, plugin_.readString(message) == std::string(error).substr(0, bound));
    return checkLog(false, 0);
  }
  occupy(index, re);
  EXPECT_VALUE(native, "the untouched message", plugin_.at(message), -7);
  std::vector<std::string> texts;
  const int engine = engineMatch(re, slots_[index].extra, asModuleSees(subject), &texts);
  if (rc > 0) {
    EXPECT_VALUE(native, "the new handle", rc, index + 1);
    if (!all) slots_[index].texts = texts;
    EXPECT_TRUE_OR(native, engine > 0 || isLimit(engine));
    if (!all && !isLimit(engine)) EXPECT_VALUE(native, "the pair count", written, engine);
    EXPECT_TRUE_OR(native, written >= 1);
    slots_[index].pairs = written;
  } else {
    release(slots_[index]);
    if (rc == 0) {
      EXPECT_TRUE_OR(native, engine == PCRE_ERROR_NOMATCH || isLimit(engine));
      EXPECT_VALUE(native, "the result cell after no match", written, 0);
    } else {
      EXPECT_VALUE(native, "the result of a failed match", rc, -2);
      EXPECT_TRUE_OR(native, isEngineError(written));
      EXPECT_TRUE_OR(
          native, engine == written || isLimit(engine) || isBudget(written) || (all && engine > 0));
    }
  }
  return checkLog(false, 0);
}

// regex_match_c(string[], handle, &ret) and regex_match_all_c(string[], handle, &ret).
std::string NativeSequence::matchWithHandle(FuzzInput& in, bool all) {
  const char* native = all ? "regex_match_all_c" : "regex_match_c";
  const std::string subject = in.longText();
  const cell handle = handleFrom(in);
  const cell result = plugin_.ref(-7);
  const cell rc = host_.call(plugin_, native, {plugin_.string(subject), handle, result});
  const cell written = plugin_.at(result);
  if (!live(handle)) {
    EXPECT_VALUE(native, "the result for an invalid handle", rc, 0);
    EXPECT_VALUE(native, "the untouched result cell", written, -7);
    return checkLog(true, handle);
  }
  if (busy(handle)) return checkBusy(native, handle, rc, -2, written, true);
  Slot& slot = slots_[handle - 1];
  std::vector<std::string> texts;
  const int engine = engineMatch(slot.re, slot.extra, asModuleSees(subject), &texts);
  slot.pairs = 0;
  slot.texts.clear();
  if (rc > 0) {
    EXPECT_VALUE(native, "the result cell", written, rc);
    if (!all && !isLimit(engine)) slot.texts = texts;
    EXPECT_TRUE_OR(native, engine > 0 || isLimit(engine));
    if (!all && !isLimit(engine)) EXPECT_VALUE(native, "the pair count", rc, engine);
    slot.pairs = rc;
  } else if (rc == 0) {
    EXPECT_VALUE(native, "the result cell after no match", written, 0);
    EXPECT_TRUE_OR(native, engine == PCRE_ERROR_NOMATCH || isLimit(engine));
  } else {
    EXPECT_VALUE(native, "the result of a failed match", rc, -2);
    EXPECT_TRUE_OR(native, isEngineError(written));
    EXPECT_TRUE_OR(
        native, engine == written || isLimit(engine) || isBudget(written) || (all && engine > 0));
  }
  return checkLog(false, 0);
}

namespace {
// What a plugin receives of a pair's text under `bound`: the bytes that fit, less the
// UTF-8 sequence at their end when they fill the bound (cut there, or ending there) and
// that sequence is incomplete, as the lead byte's announced length tells: a lone lead
// byte, a lead byte with too few or too many continuation bytes, stray continuation
// bytes with the character before them, or a copy of continuation bytes only.
std::string boundedCopy(const std::string& text, size_t bound) {
  std::string copy = text.substr(0, bound);
  if (copy.size() < bound || copy.empty() || !(copy.back() & 0x80)) return copy;
  auto continuation = [](char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; };
  if (!continuation(copy.back())) return copy.substr(0, copy.size() - 1);
  size_t lead = copy.size() - 1;
  while (lead > 0 && continuation(copy[lead - 1])) lead--;
  if (lead == 0) return "";
  lead--;
  const unsigned char byte = static_cast<unsigned char>(copy[lead]);
  const size_t announced = byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : byte >= 0xC0 ? 2 : 0;
  return announced == copy.size() - lead ? copy : copy.substr(0, lead);
}
}  // namespace

// regex_substr(handle, index, buffer[], maxLen): the array holds the documented
// maxLen + 1 cells, a negative or huge maxLen counting as 16383.
std::string NativeSequence::substr(FuzzInput& in) {
  const char* native = "regex_substr";
  const cell handle = handleFrom(in);
  const cell index = numberFrom(in);
  const cell maxLen = numberFrom(in);
  const size_t bound = substrBound(maxLen);
  const cell buffer = plugin_.array(bound + 1, -7);
  const cell rc = host_.call(plugin_, native, {handle, index, buffer, maxLen});
  const bool valid = live(handle);
  const int pairs = valid ? slots_[handle - 1].pairs : 0;
  if (rc == 0) {
    EXPECT_TRUE_OR(native,
                   !valid || pairs < 0 || static_cast<ucell>(index) >= static_cast<ucell>(pairs));
    for (size_t i = 0; i <= bound; i++) {
      EXPECT_VALUE(native, "an untouched cell of the array", plugin_.at(buffer + 4 * i), -7);
    }
  } else {
    EXPECT_VALUE(native, "the result of a copy", rc, 1);
    EXPECT_TRUE_OR(native,
                   valid && (pairs < 0 || static_cast<ucell>(index) < static_cast<ucell>(pairs)));
    const std::string copy = plugin_.readString(buffer);
    EXPECT_TRUE_OR(native, copy.size() <= bound);
    const std::vector<std::string>& texts = slots_[handle - 1].texts;
    if (static_cast<ucell>(index) < texts.size()) {
      EXPECT_TRUE_OR(native, copy == boundedCopy(texts[index], bound));
    }
  }
  return checkLog(!valid, handle);
}

// regex_replace(handle, string[], maxLen, replace[], flags, &errcode): the string lies
// in an array of the clamped maximum + 1 cells, or more when it is longer.
std::string NativeSequence::replace(FuzzInput& in) {
  const char* native = "regex_replace";
  const cell handle = handleFrom(in);
  const std::string text = in.longText();
  const std::string tmpl = in.longText();
  const cell maxLen = numberFrom(in);
  const cell flags = numberFrom(in);
  const size_t clamped = replaceBound(maxLen);

  const cell array = replaceArray(plugin_, text, clamped);
  const cell result = plugin_.ref(-7);
  const cell rc =
      host_.call(plugin_, native, {handle, array, maxLen, plugin_.string(tmpl), flags, result});
  const cell written = plugin_.at(result);
  const std::string after = plugin_.readString(array);
  if (!live(handle)) return checkInvalidReplace(native, handle, rc, written, after == text);
  if (busy(handle)) {
    EXPECT_TRUE_OR(native, after == text);
    return checkBusy(native, handle, rc, -2, written, true);
  }
  Slot& slot = slots_[handle - 1];
  bool utf8Cut = false;
  const std::string subject = replaceSubject(slot.re, text, clamped, &utf8Cut);
  const int engine = engineMatch(slot.re, slot.extra, subject);
  const bool notUtf8 = utf8Cut && engine == PCRE_ERROR_BADUTF8;
  slot.pairs = 0;
  slot.texts.clear();
  if (rc > 0) {
    EXPECT_VALUE(native, "the untouched result cell", written, -7);
    EXPECT_TRUE_OR(native, engine > 0 || isLimit(engine) || notUtf8);
    EXPECT_TRUE_OR(native, after.size() <= clamped);
    slot.pairs = -1;  // the global match's pairs, not known here
  } else if (rc == 0) {
    EXPECT_VALUE(native, "the result cell after nothing replaced", written, 0);
    EXPECT_TRUE_OR(native, after == text);
  } else {
    EXPECT_VALUE(native, "the result of a failed match", rc, -2);
    EXPECT_TRUE_OR(native, isEngineError(written));
    EXPECT_TRUE_OR(
        native, engine == written || isLimit(engine) || isBudget(written) || engine > 0 || notUtf8);
    EXPECT_TRUE_OR(native, after == text);
  }
  return checkLog(false, 0);
}

// regex_free(&handle)
std::string NativeSequence::freeHandle(FuzzInput& in) {
  const char* native = "regex_free";
  const cell handle = handleFrom(in);
  const cell variable = plugin_.ref(handle);
  const cell rc = host_.call(plugin_, native, {variable});
  if (live(handle) && busy(handle)) {
    EXPECT_VALUE(native, "the variable of a busy handle", plugin_.at(variable), handle);
    return checkBusy(native, handle, rc, 0, 0, false);
  }
  EXPECT_VALUE(native, "the handle variable", plugin_.at(variable), 0);
  const bool valid = live(handle);
  EXPECT_VALUE(native, "the result", rc, valid ? 1 : 0);
  if (valid) release(slots_[handle - 1]);
  return checkLog(!valid, handle);
}

std::string NativeSequence::reattach() {
  host_.detach();
  for (Slot& slot : slots_) release(slot);
  slots_.clear();
  EXPECT_VALUE("attach", "the result", host_.attach(), ZORVEN_OK);
  return checkLog(false, 0);
}

// regex_match_count, regex_match_start, regex_match_groups, regex_substr_offset,
// regex_substr_name and regex_capture_count, one per call: the documented results for
// an invalid handle and for what is not there, results that agree with each other and
// with the recorded pairs, the engine's group count, and for a name the engine's word
// on whether the pattern has it.
std::string NativeSequence::readMatches(FuzzInput& in) {
  const cell handle = handleFrom(in);
  const uint8_t which = in.u8() % 6;
  const cell index = numberFrom(in);
  const bool valid = live(handle);
  const Slot* slot = valid ? &slots_[handle - 1] : nullptr;
  const int pairs = valid ? slot->pairs : 0;
  // Whether match `index` exists, asked of regex_match_count (which logs nothing for a
  // valid handle).
  auto matchExists = [&] {
    const cell count = host_.call(plugin_, "regex_match_count", {handle});
    return static_cast<ucell>(index) < static_cast<ucell>(count);
  };
  switch (which) {
    case 0: {
      const char* native = "regex_match_count";
      const cell rc = host_.call(plugin_, native, {handle});
      if (!valid) {
        EXPECT_VALUE(native, "the result for an invalid handle", rc, 0);
      } else if (pairs >= 0) {
        EXPECT_TRUE_OR(native, rc >= 0 && rc <= pairs && (rc == 0) == (pairs == 0));
        if (!slot->texts.empty()) EXPECT_VALUE(native, "the count after a single match", rc, 1);
      }
      break;
    }
    case 1:
    case 2: {
      const char* native = which == 1 ? "regex_match_start" : "regex_match_groups";
      const cell rc = host_.call(plugin_, native, {handle, index});
      if (!valid) {
        EXPECT_VALUE(native, "the result for an invalid handle", rc, which == 1 ? -1 : 0);
        break;
      }
      if (!matchExists()) {
        EXPECT_VALUE(native, "the result for no such match", rc, which == 1 ? -1 : 0);
      } else if (which == 1) {
        EXPECT_TRUE_OR(native, rc >= 0 && (pairs < 0 || rc < pairs) && (index != 0 || rc == 0));
      } else {
        EXPECT_TRUE_OR(native, rc >= 1 && (pairs < 0 || rc <= pairs));
      }
      break;
    }
    case 3: {
      const char* native = "regex_substr_offset";
      const cell start = plugin_.ref(-7), end = plugin_.ref(-7);
      const cell rc = host_.call(plugin_, native, {handle, index, start, end});
      if (valid && pairs >= 0) {
        EXPECT_VALUE(native, "the result", rc,
                     static_cast<ucell>(index) < static_cast<ucell>(pairs) ? 1 : 0);
      }
      if (rc == 0) {
        EXPECT_VALUE(native, "an untouched start", plugin_.at(start), -7);
        EXPECT_VALUE(native, "an untouched end", plugin_.at(end), -7);
      } else {
        EXPECT_VALUE(native, "the result of a pair that is there", rc, 1);
        EXPECT_TRUE_OR(native, valid);
        const cell s = plugin_.at(start), e = plugin_.at(end);
        EXPECT_TRUE_OR(native, (s == -1 && e == -1) ||
                                   (s >= 0 && e >= 0 && s <= static_cast<cell>(kMaxString) &&
                                    e <= static_cast<cell>(kMaxString)));
        // After a single match the engine's texts tell the pair's length.
        if (static_cast<ucell>(index) < slot->texts.size() && e >= s) {
          EXPECT_VALUE(native, "the pair's length", e - s,
                       static_cast<cell>(slot->texts[index].size()));
        }
      }
      break;
    }
    case 4: {
      const char* native = "regex_substr_name";
      const std::string name = in.longText();
      const cell maxLen = numberFrom(in);
      const size_t bound = substrBound(maxLen);
      const cell buffer = plugin_.array(bound + 1, -7);
      const cell rc =
          host_.call(plugin_, native, {handle, index, plugin_.string(name), buffer, maxLen});
      if (!valid) {
        EXPECT_VALUE(native, "the result for an invalid handle", rc, 0);
        EXPECT_VALUE(native, "an untouched array", plugin_.at(buffer), -7);
        break;
      }
      const bool named = pcre_get_stringnumber(slot->re, asModuleSees(name).c_str()) >= 0;
      EXPECT_VALUE(native, "the result for a name the pattern lacks", rc == -1, !named);
      EXPECT_TRUE_OR(native, rc >= -1 && rc <= 1);
      EXPECT_TRUE_OR(native, plugin_.readString(buffer).size() <= bound);
      if (rc != 1) EXPECT_VALUE(native, "the emptied array", plugin_.at(buffer), 0);
      if (rc == 1) EXPECT_TRUE_OR(native, matchExists());
      break;
    }
    default: {
      const char* native = "regex_capture_count";
      const cell rc = host_.call(plugin_, native, {handle});
      int groups = -1;
      if (valid) pcre_fullinfo(slot->re, nullptr, PCRE_INFO_CAPTURECOUNT, &groups);
      EXPECT_VALUE(native, "the group count", rc, groups);
      break;
    }
  }
  return checkLog(!valid, handle);
}

// regex_quote(text[], buffer[], maxLen): the pattern written is a literal of a prefix of
// the text, so the engine compiles it and finds it at the text's start; with room for
// one more escape or character left over it is the whole text.
std::string NativeSequence::quote(FuzzInput& in) {
  const char* native = "regex_quote";
  const std::string text = in.longText();
  const cell maxLen = numberFrom(in);
  const size_t bound = substrBound(maxLen);
  const cell buffer = plugin_.array(bound + 1, -7);
  const cell rc = host_.call(plugin_, native, {plugin_.string(text), buffer, maxLen});
  const std::string pattern = plugin_.readString(buffer);
  EXPECT_VALUE(native, "the characters written", rc, static_cast<cell>(pattern.size()));
  EXPECT_TRUE_OR(native, pattern.size() <= bound);
  const char* error = nullptr;
  int errorOffset = 0;
  pcre* re = pcre_compile(pattern.c_str(), 0, &error, &errorOffset, nullptr);
  EXPECT_TRUE_OR(native, re != nullptr);
  const std::string subject = asModuleSees(text);
  int ovector[30];
  const int found =
      pcre_exec(re, nullptr, subject.data(), static_cast<int>(subject.size()), 0, 0, ovector, 30);
  pcre_free(re);
  EXPECT_TRUE_OR(native, found > 0 && ovector[0] == 0);
  if (bound - pattern.size() >= 4) {
    EXPECT_VALUE(native, "the end of the quoted text", ovector[1],
                 static_cast<int>(subject.size()));
  }
  return checkLog(false, 0);
}

// regex_reply(handle, const replacement[]): kept for the match whose run is under way,
// or refused.
std::string NativeSequence::reply(FuzzInput& in) {
  const char* native = "regex_reply";
  const cell handle = in.u8() & 1 || frames_.empty() ? handleFrom(in) : frames_.back().handle;
  const std::string text = in.longText();
  const cell rc = host_.call(plugin_, native, {handle, plugin_.string(text)});
  if (frames_.empty()) {
    EXPECT_VALUE(native, "the result outside a callback", rc, 0);
    return checkLogIs(
        {"[REGEX] regex_reply: no regex_replace_fn callback is running to take "
         "the reply"});
  }
  Frame& top = frames_.back();
  if (handle != top.handle) {
    EXPECT_VALUE(native, "the result for another handle", rc, 0);
    return checkLogIs({"[REGEX] regex_reply: the running callback is for regex handle " +
                       std::to_string(top.handle) + ", not " + std::to_string(handle)});
  }
  if (top.failed) {
    EXPECT_VALUE(native, "the result after the bound", rc, 0);
    return checkLogIs({});
  }
  std::string kept = asModuleSees(text);
  std::vector<std::string> lines;
  if (kept.size() > top.room) {
    if (!top.cutLogged) {
      lines.push_back("[REGEX] regex_reply: a reply of " + std::to_string(kept.size()) +
                      " characters is cut to the " + std::to_string(top.room) +
                      " the text can hold");
      top.cutLogged = true;
    }
    kept.resize(top.room);
    if (top.utf8) kept.resize(wholeCharacters(kept));
  }
  if (top.bytes + kept.size() > kMaxReplyBytes) {
    lines.push_back(
        "[REGEX] regex_reply: the replies of one call pass 4194304 bytes; the text "
        "is left as it was");
    top.failed = true;
    EXPECT_VALUE(native, "the result past the bound", rc, 0);
    return checkLogIs(lines);
  }
  EXPECT_VALUE(native, "the result of a kept reply", rc, 1);
  top.bytes += kept.size();
  if (!top.seen.empty()) {
    top.seen.back().replied = true;
    top.seen.back().reply = kept;
  }
  return checkLogIs(lines);
}

// One run of the public for the replace on top of the model's stack: its arguments, the
// match it reads, then up to four things the bytes choose: replies, natives, an error.
cell NativeSequence::runCallback(const std::vector<cell>& args, int* error) {
  const size_t depth = frames_.size() - 1;
  auto frame = [&]() -> Frame& { return frames_[depth]; };
  auto fault = [&](const std::string& what) {
    if (frame().fault.empty() && !what.empty()) frame().fault = "in a callback: " + what;
  };
  const cell handle = frame().handle;
  if (args.size() != 2 || args[0] != handle || args[1] != frame().nextMatch) {
    fault("the public did not receive (handle, the next match)");
    return 0;
  }
  const cell match = frame().nextMatch++;
  callbackRuns_++;
  if (frames_.size() > deepest_) deepest_ = frames_.size();
  if (frame().matches < 0) frame().matches = host_.call(plugin_, "regex_match_count", {handle});
  const cell start = host_.call(plugin_, "regex_match_start", {handle, match});
  const cell from = plugin_.ref(-7), to = plugin_.ref(-7);
  if (match >= frame().matches || start < 0 ||
      host_.call(plugin_, "regex_substr_offset", {handle, start, from, to}) != 1) {
    fault("the match of a run is not among the handle's matches");
    return 0;
  }
  frame().seen.push_back(Frame::Match{plugin_.at(from), plugin_.at(to), false, ""});
  fault(checkLogIs({}));
  const int actions = match < kBusyRuns ? in_->u8() % 5 : 0;
  for (int i = 0; i < actions && frame().fault.empty(); i++) {
    const uint8_t what = in_->u8() % 8;
    if (what <= 3) {
      fault(reply(*in_));
    } else if ((what == 4 || what == 6) && nestedCalls_ < kMaxNestedCalls) {
      // Any native, or a replace of its own on any handle.
      nestedCalls_++;
      fault(what == 4 ? step(*in_) : replaceFn(*in_));
    } else if (what == 5) {
      *error = 4;  // a run-time error of the Pawn machine (an index out of bounds)
      frame().raised = true;
      return 0;
    }
  }
  return 0;
}

// regex_replace_fn(handle, string[], maxLen, const callback[], flags, &errcode), with the
// public that runCallback plays or a name that is no public.
std::string NativeSequence::replaceFn(FuzzInput& in) {
  const char* native = "regex_replace_fn";
  const cell handle = handleFrom(in);
  const std::string text = in.longText();
  const cell maxLen = numberFrom(in);
  const cell flags = numberFrom(in);
  const std::string name = in.u8() % 4 ? std::string(kCallback) : in.text();
  const size_t clamped = replaceBound(maxLen);
  const cell array = replaceArray(plugin_, text, clamped);
  const cell result = plugin_.ref(-7);
  // The module keeps at most 63 characters of the name.
  const bool found = asModuleSees(name).substr(0, 63) == kCallback;
  const bool runs =
      live(handle) && !busy(handle) && frames_.size() < REGEX_REPLACE_FN_DEPTH && found;
  std::string subject;
  bool utf8Cut = false;
  if (runs) {
    subject = replaceSubject(slots_[handle - 1].re, text, clamped, &utf8Cut);
    Frame frame;
    frame.handle = handle;
    frame.room = clamped;
    frame.bytes = 0;
    frame.utf8 = utf8Mode(slots_[handle - 1].re);
    frame.flags = flags;
    frames_.push_back(frame);
    // From its first match the handle reads the replace's matches, also in the callback.
    slots_[handle - 1].pairs = -1;
    slots_[handle - 1].texts.clear();
  }
  const cell rc =
      host_.call(plugin_, native, {handle, array, maxLen, plugin_.string(name), flags, result});
  Frame frame;
  if (runs) {
    frame = frames_.back();
    frames_.pop_back();
  }
  const cell written = plugin_.at(result);
  const std::string after = plugin_.readString(array);
  if (!live(handle)) return checkInvalidReplace(native, handle, rc, written, after == text);
  if (!runs) EXPECT_TRUE_OR(native, after == text);
  if (busy(handle)) return checkBusy(native, handle, rc, -2, written, true);
  if (frames_.size() >= REGEX_REPLACE_FN_DEPTH) {
    EXPECT_VALUE(native, "the result too deep", rc, -2);
    EXPECT_VALUE(native, "the result cell too deep", written, REGEX_ERROR_TOO_DEEP);
    return checkLogIs(
        {"[REGEX] regex_replace_fn: 8 replaces already run inside one another's "
         "callbacks, the most there may be"});
  }
  if (!found) {
    EXPECT_VALUE(native, "the result for no public", rc, -2);
    EXPECT_VALUE(native, "the result cell for no public", written, REGEX_ERROR_NO_CALLBACK);
    char callback[64];
    snprintf(callback, sizeof(callback), "%s", asModuleSees(name).c_str());
    return checkLogIs({"[REGEX] regex_replace_fn: \"" + std::string(callback) +
                       "\" is not a public function of the plugin"});
  }
  if (!frame.fault.empty()) return frame.fault;
  Slot& slot = slots_[handle - 1];
  slot.pairs = rc > 0 ? -1 : 0;  // a replace's pairs are not known here
  slot.texts.clear();
  if (rc <= 0) EXPECT_TRUE_OR(native, after == text);
  if (frame.raised) {
    EXPECT_VALUE(native, "the result of a failed callback", rc, -2);
    EXPECT_VALUE(native, "the result cell of a failed callback", written,
                 REGEX_ERROR_CALLBACK_FAILED);
    return checkLogIs(
        {"[REGEX] regex_replace_fn: the callback \"OnFuzz\" failed with abstract "
         "machine error 4 at match " +
         std::to_string(frame.nextMatch - 1) + "; the text is left as it was"});
  }
  if (frame.failed) {
    EXPECT_VALUE(native, "the result past the replies' bound", rc, -2);
    EXPECT_VALUE(native, "the result cell past the replies' bound", written, PCRE_ERROR_NOMEMORY);
    return checkLogIs({});
  }
  size_t replied = 0;
  for (const Frame::Match& m : frame.seen) replied += m.replied ? 1 : 0;
  const bool firstOnly = (flags & REGEX_FORMAT_FIRSTONLY) != 0;
  // Every match had its run, unless FIRSTONLY stopped them at the first reply.
  if (!frame.seen.empty() && !(firstOnly && replied > 0)) {
    EXPECT_VALUE(native, "the runs of the public", frame.nextMatch, frame.matches);
  }
  if (firstOnly) EXPECT_TRUE_OR(native, replied <= 1);
  if (rc > 0) {
    EXPECT_VALUE(native, "the untouched result cell", written, -7);
    EXPECT_TRUE_OR(native, static_cast<size_t>(rc) <= replied);
    EXPECT_TRUE_OR(native, after.size() <= clamped);
  } else if (rc == 0) {
    EXPECT_VALUE(native, "the result cell after nothing replaced", written, 0);
  } else {
    EXPECT_VALUE(native, "the result of a failed match", rc, -2);
    EXPECT_TRUE_OR(native, isEngineError(written));
    EXPECT_TRUE_OR(native, frame.seen.empty());
  }
  // Where the matches lie in order and every step of the result fits, the result is the
  // text with each replied match replaced by its reply.
  if (rc > 0 && !(flags & REGEX_FORMAT_NOCOPY)) {
    std::string built;
    size_t copied = 0;
    bool plain = true;
    for (const Frame::Match& m : frame.seen) {
      if (!m.replied) continue;
      if (m.start < static_cast<int>(copied) || m.end < m.start ||
          static_cast<size_t>(m.end) > subject.size()) {
        plain = false;
        break;
      }
      built += subject.substr(copied, m.start - copied) + m.reply;
      copied = static_cast<size_t>(m.end);
      plain = plain && built.size() + (subject.size() - copied) <= clamped;
    }
    if (plain) EXPECT_TRUE_OR(native, after == built + subject.substr(copied));
  }
  return checkLogIs({});
}
