// Compiling and matching: the pattern object's life from compile to its last results.
#include "CRegEx.h"

#include <assert.h>
#include <stdint.h>
#include <string.h>

#include "match_view.h"
#include "pattern_cache.h"
#include "replacer.h"
#include "required_byte.h"
#include "time_bound_run.h"

namespace {
const int kMaxPairs = REGEX_MAX_PAIRS;
// The JIT's widest aligned load, and the room a block aligned to 8 bytes needs to
// start a copy at a multiple of it.
const size_t kSubjectBlock = 16;
const size_t kSubjectRoom = 8;

}  // namespace

RegEx::RegEx()
    : mErrorOffset(0),
      mError(nullptr),
      re(nullptr),
      mCompiled(nullptr),
      mFree(true),
      mUtf8(false),
      mNumSubpatterns(0),
      subject(nullptr),
      mSubjectStorage(nullptr),
      mSubjectStart(nullptr),
      mSubjectCapacity(0) {
  memset(ovector, 0, sizeof(ovector));
}

RegEx::~RegEx() {
  Clear();
  delete[] mSubjectStorage;
}

void RegEx::Clear() {
  mErrorOffset = 0;
  mError = nullptr;
  if (mCompiled) {
    patternCache().release(mCompiled);
  }
  mCompiled = nullptr;
  re = nullptr;
  mFree = true;
  subject = nullptr;
  if (mSubjectCapacity > REGEX_CLEARED_KEEP_SUBJECT) {
    delete[] mSubjectStorage;
    mSubjectStorage = nullptr;
    mSubjectStart = nullptr;
    mSubjectCapacity = 0;
  }
  mSubStrings.release(REGEX_CLEARED_KEEP_ITEMS);
  mMatchesSubs.release(REGEX_CLEARED_KEEP_ITEMS);
  mMatchStarts.release(REGEX_CLEARED_KEEP_ITEMS);
  mTemplate.release(REGEX_CLEARED_KEEP_ITEMS);
  mNumSubpatterns = 0;
  mUtf8 = false;
}

int RegEx::Compile(const char* pattern, const char* flags) {
  // Letters are a shorthand for options: the compiled object is the same, groups and
  // names included, so later references to them work.
  return Compile(pattern, optionsFromLetters(flags));
}

int RegEx::Compile(const char* pattern, int iFlags) {
  return compile(pattern, iFlags, EnginePath::Policy);
}

int RegEx::compile(const char* pattern, int iFlags, EnginePath path) {
  if (!mFree) {
    Clear();
  }
  // The pattern comes from a plugin: the engine always checks it for valid UTF-8, since
  // it reads past the end of an invalid pattern compiled unchecked.
  const int options = iFlags & ~PCRE_NO_UTF8_CHECK;
  CompiledPattern* compiled =
      patternCache().acquire(pattern, options, path, &mError, &mErrorOffset);
  if (!compiled) {
    return 0;
  }
  mCompiled = compiled;
  re = compiled->re;
  mNumSubpatterns = compiled->numSubpatterns;
  mUtf8 = compiled->utf8;
  mFree = false;
  return 1;
}

int RegEx::GroupForName(const char* name, size_t baseIndex, size_t count) const {
  assert(name && baseIndex + count <= mSubStrings.length());
  if (!mCompiled) {
    return -1;
  }
  return mCompiled->groupForName(
      name, count, [this, baseIndex](size_t n) { return mSubStrings[baseIndex + n].start >= 0; });
}

MatchView RegEx::Results(size_t subjectLength) const {
  return MatchView{this,
                   subject,
                   subjectLength,
                   mSubStrings.begin(),
                   mSubStrings.length(),
                   mMatchesSubs.begin(),
                   mMatchesSubs.length(),
                   mUtf8};
}

int RegEx::Replace(char* text, size_t textMaxLen, const char* replace, size_t replaceLen,
                   int flags) {
  return replaceWithTemplate(*this, mTemplate, text, textMaxLen, replace, replaceLen, flags,
                             ReplacePaths::OnePassFirst);
}

void RegEx::ClearMatch() {
  mErrorOffset = 0;
  mError = nullptr;
  // The storage stays for the next match of this pattern; only Clear releases it.
  subject = nullptr;
  mSubStrings.clear();
  mMatchesSubs.clear();
  mMatchStarts.clear();
}

inline __attribute__((always_inline)) bool RegEx::copySubject(const char* str, size_t bound,
                                                              size_t* length) {
  assert(str && memchr(str, '\0', bound + 1) != nullptr);
  // The engine's JIT reads a subject in aligned blocks of 16 bytes, up to the end of the
  // block its terminator lies in: the copy starts a block, and its storage holds whole
  // blocks, zeroed when they are allocated, so that every byte the JIT reads is the
  // module's own and defined whatever the allocator gave. Past the terminator they hold
  // zeros or what earlier subjects left, which no answer depends on: zeroing them at
  // every call cost the warm path about a tenth of the engine's own time on chat lines.
  const size_t blocks = (bound + 1 + kSubjectBlock - 1) / kSubjectBlock * kSubjectBlock;
  if (__builtin_expect(blocks > mSubjectCapacity, 0) && !growSubject(blocks)) {
    return false;
  }
  subject = mSubjectStart;
  // The NUL is among the bytes copied, and the copy is measured: the C library's copy
  // and measure of a short text cost less than its stpcpy.
  memcpy(subject, str, bound + 1);
  *length = strlen(subject);
  return true;
}

__attribute__((noinline)) bool RegEx::growSubject(size_t blocks) {
  // Grows at least twofold, so that subjects of slowly rising lengths do not allocate on
  // every call.
  const size_t capacity = blocks > 2 * mSubjectCapacity ? blocks : 2 * mSubjectCapacity;
  // Every allocator of this target gives blocks aligned to 8 bytes at least (a memory
  // checker's too; the C library's to 16), so 8 bytes more are room to start the copy at
  // a 16-byte boundary. A block aligned to less would be given back for one with room
  // for any start.
  size_t size = capacity + kSubjectRoom;
  char* storage = new char[size];
  if (storage && reinterpret_cast<uintptr_t>(storage) % kSubjectRoom != 0) {
    delete[] storage;
    size = capacity + kSubjectBlock - 1;
    storage = new char[size];
  }
  if (!storage) {
    return false;
  }
  memset(storage, 0, size);
  delete[] mSubjectStorage;
  mSubjectStorage = storage;
  const uintptr_t at = reinterpret_cast<uintptr_t>(storage);
  mSubjectStart = storage + ((kSubjectBlock - at % kSubjectBlock) % kSubjectBlock);
  mSubjectCapacity = capacity;
  return true;
}

inline __attribute__((always_inline)) int RegEx::execOnce(const EngineRun& run, int length,
                                                          int start, int options) {
  // The settings of this one call: what the engine needs of them is set here, on the
  // stack, never in the data the handles of the pattern share. The engine reads only
  // the fields its flags name, so only those are set (the warm path pays for each).
  // Without a time bound the callout data stays the engine's default, null.
  pcre_extra extra;
  extra.match_limit = run.limit;
  extra.callout_data = run.bound;
  const unsigned long common = PCRE_EXTRA_MATCH_LIMIT | (run.bound ? PCRE_EXTRA_CALLOUT_DATA : 0UL);
  if (run.jit && jitTakesCall(options)) {
    extra.flags = PCRE_EXTRA_EXECUTABLE_JIT | common;
    extra.executable_jit = run.jit->executable_jit;
    // That entry point does not check the offsets either: every start the module
    // passes lies within the subject.
    if (jitEntryMayRun(mUtf8, options)) {
      return pcre_jit_exec(run.re, &extra, subject, length, start, options, ovector,
                           REGEX_MAX_SUBPATTERNS, g_jitStack);
    }
    return pcre_exec(run.re, &extra, subject, length, start, options, ovector,
                     REGEX_MAX_SUBPATTERNS);
  }
  // The interpreter, with the pattern's study data where the engine gave some.
  extra.study_data = run.studyData;
  extra.match_limit_recursion = REGEX_MATCH_LIMIT_RECURSION;
  extra.flags =
      common | PCRE_EXTRA_MATCH_LIMIT_RECURSION | (run.studyData ? PCRE_EXTRA_STUDY_DATA : 0UL);
  // After a condition on a negative assertion, the interpreter can count the groups of
  // a branch that failed before it as set, their pairs holding whatever the vector held
  // before the call (()(?!\1)|(?(?!b)) on "x": 2 pairs, the second an earlier match's).
  // The pairs are marked unset first, and unset pairs at the top are not counted: the
  // engine's own count always ends with a set one, so a right answer is unchanged.
  const int pairs = mCompiled->numSubpatterns < kMaxPairs ? mCompiled->numSubpatterns : kMaxPairs;
  for (int i = 2; i < 2 * pairs; i++) ovector[i] = -1;
  int rc =
      pcre_exec(run.re, &extra, subject, length, start, options, ovector, REGEX_MAX_SUBPATTERNS);
  while (rc > 1 && ovector[2 * (rc - 1)] < 0) rc--;
  return rc;
}

__attribute__((noinline)) int RegEx::execRising(const EngineRun& run, int length, int start,
                                                int options) {
  TimeBoundRun* bound = run.bound;
  EngineRun again = run;
  again.rising = false;
  int rc = execOnce(run, length, start, options);
  if (rc != PCRE_ERROR_MATCHLIMIT) return rc;
  // What the call that reached the limit took is not known: at most all the time so far.
  uint64_t last = bound->cpuUsed();
  while (!bound->expired() && again.limit < REGEX_TIME_BOUND_POSITION_LIMIT) {
    const uint64_t before = bound->cpuUsed();
    if (!bound->hasRoomFor(4 * last)) break;
    again.limit = again.limit < REGEX_TIME_BOUND_POSITION_LIMIT / 4
                      ? again.limit * 4
                      : REGEX_TIME_BOUND_POSITION_LIMIT;
    bound->beforeCall(start);
    rc = execOnce(again, length, start, options);
    if (rc != PCRE_ERROR_MATCHLIMIT) return rc;
    last = bound->cpuUsed() - before;
  }
  return PCRE_ERROR_MATCHLIMIT;
}

inline __attribute__((always_inline)) int RegEx::exec(const EngineRun& run, int length, int start,
                                                      int options) {
  if (__builtin_expect(run.rising, 0)) return execRising(run, length, start, options);
  return execOnce(run, length, start, options);
}

inline __attribute__((always_inline)) RegEx::RunKind RegEx::runKind(int length) const {
  const CompiledPattern& c = *mCompiled;
  const uint32_t forced = timeBoundControl().guardFromLength;
  const uint32_t from = c.guardLength < forced ? c.guardLength : forced;
  if (static_cast<uint32_t>(length) < from) {
    return c.mayGrow ? RunKind::PlainThenGuarded : RunKind::Plain;
  }
  return RunKind::Guarded;
}

inline __attribute__((always_inline)) RegEx::EngineRun RegEx::plainRun(RunKind kind) const {
  EngineRun run;
  run.re = re;
  run.jit = mCompiled->jit;
  run.studyData = mCompiled->studyData();
  run.limit = kind == RunKind::PlainThenGuarded ? REGEX_TIME_BOUND_PLAIN_LIMIT
                                                : REGEX_TIME_BOUND_POSITION_LIMIT;
  run.bound = nullptr;
  run.rising = false;
  return run;
}

RegEx::EngineRun RegEx::guardedRun(const GuardedPattern* guarded, TimeBoundRun* bound,
                                   int subjectLen) {
  EngineRun run = plainRun(RunKind::Guarded);
  if (!guarded) {
    // No guarded compile (no memory for it): the plain one, under the engine's own
    // default limit at each position.
    return run;
  }
  run.re = guarded->re;
  run.jit = guarded->jit ? guarded->study : nullptr;
  run.studyData = studyDataOf(guarded->study);
  run.bound = bound;
  bound->useLeads(guarded->leads);
  if (guarded->startOnly) {
    bound->readAtEveryCallout();
    // Only the engine's limit bounds a position: one that grows with the subject's length,
    // as the cost of a step may.
    const unsigned long steps = REGEX_TIME_BOUND_START_ONLY_WORK /
                                static_cast<unsigned long>(subjectLen > 0 ? subjectLen : 1);
    run.rising = true;
    run.limit = steps < REGEX_TIME_BOUND_START_ONLY_LEAST ? REGEX_TIME_BOUND_START_ONLY_LEAST
                : steps > REGEX_TIME_BOUND_POSITION_LIMIT ? REGEX_TIME_BOUND_POSITION_LIMIT
                                                          : steps;
  }
  timeBoundControl().guardedOperations++;
  return run;
}

bool RegEx::recordPairs(int pairs) {
  assert(pairs > 0 && pairs <= kMaxPairs);
  RegExSub* out = mSubStrings.extend(static_cast<size_t>(pairs));
  if (!out) {
    return false;
  }
  for (int i = 0; i < pairs; i++) {
    out[i].start = ovector[2 * i];
    out[i].end = ovector[2 * i + 1];
  }
  return true;
}

int RegEx::Match(const char* str) { return Match(str, strlen(str)); }

inline __attribute__((always_inline)) bool RegEx::beginMatch(const char* str, size_t bound,
                                                             int* subjectLen) {
  if (mFree || !re) {
    return false;
  }
  ClearMatch();
  size_t length = 0;
  if (!copySubject(str, bound, &length)) {
    mErrorOffset = PCRE_ERROR_NOMEMORY;
    return false;
  }
  *subjectLen = static_cast<int>(length);
  return true;
}

int RegEx::Match(const char* str, size_t bound) {
  int subjectLen = 0;
  if (!beginMatch(str, bound, &subjectLen)) {
    return -1;
  }
  const RunKind kind = runKind(subjectLen);
  int rc =
      kind == RunKind::Guarded ? PCRE_ERROR_MATCHLIMIT : exec(plainRun(kind), subjectLen, 0, 0);
  // A long match, or one that may be: again from the guarded compile, under the clock.
  if (rc == PCRE_ERROR_MATCHLIMIT && kind != RunKind::Plain) {
    rc = matchGuarded(subjectLen);
  }
  if (rc < 0) {
    if (rc == PCRE_ERROR_NOMATCH) {
      return 0;
    }
    mErrorOffset = rc;
    return -1;
  }
  // 0: more groups took part than the vector holds; the engine filled the first 50.
  if (rc == 0) {
    rc = kMaxPairs;
  }
  if (!recordPairs(rc)) {
    mErrorOffset = PCRE_ERROR_NOMEMORY;
    return -1;
  }
  return 1;
}

int RegEx::ExecPlain(const char* str, int start, int options, int* offsets, unsigned long limit) {
  ClearMatch();
  size_t length = 0;
  if (!copySubject(str, strlen(str), &length)) {
    return PCRE_ERROR_NOMEMORY;
  }
  EngineRun run = plainRun(RunKind::Plain);
  run.limit = limit;
  const int rc = exec(run, static_cast<int>(length), start, options);
  memcpy(offsets, ovector, sizeof(ovector));
  ClearMatch();
  return rc;
}

int RegEx::firstLineOf(const GuardedPattern* guarded) const {
  // Without a guarded compile the plain one runs, PCRE_FIRSTLINE and all.
  if (!guarded || guarded->keepsFirstLine) return -1;
  return firstLineNewline(mCompiled);
}

int RegEx::matchGuarded(int subjectLen) {
  // Compiled (on the first call that needs it) before the clock starts: the bound is of
  // the matching.
  const GuardedPattern* guarded = patternCache().guardedCompile(mCompiled);
  TimeBoundRun bound(subject, subjectLen, mUtf8, firstLineOf(guarded));
  const EngineRun run = guardedRun(guarded, &bound, subjectLen);
  RequiredByteSearch required(mCompiled->required, subject, subjectLen, mUtf8);
  if (!required.mayMatchFrom(0, true)) return PCRE_ERROR_NOMATCH;
  CalloutHook hook;
  bound.beforeCall(0);
  return exec(run, subjectLen, 0, 0);
}

int RegEx::nextStart(int offset, int length) const {
  offset++;
  if (mUtf8) {
    while (offset < length && (static_cast<unsigned char>(subject[offset]) & 0xC0) == 0x80) {
      offset++;
    }
  }
  return offset;
}

int RegEx::failMatchAll(int code) {
  if (!mMatchesSubs.empty()) {
    ClearMatch();
  }
  mErrorOffset = code;
  return -1;
}

int RegEx::MatchAll(const char* str) { return MatchAll(str, strlen(str)); }

int RegEx::MatchAll(const char* str, size_t bound) {
  int subjectLen = 0;
  if (!beginMatch(str, bound, &subjectLen)) {
    return -1;
  }
  const RunKind kind = runKind(subjectLen);
  int rc = PCRE_ERROR_MATCHLIMIT;
  if (kind != RunKind::Guarded) {
    rc = matchEach(plainRun(kind), nullptr, nullptr, subjectLen);
  }
  // A long match, or one that may be: again from the guarded compile, under the clock.
  if (rc == PCRE_ERROR_MATCHLIMIT && kind != RunKind::Plain) {
    mSubStrings.clear();
    mMatchesSubs.clear();
    const GuardedPattern* guarded = patternCache().guardedCompile(mCompiled);
    TimeBoundRun timeBound(subject, subjectLen, mUtf8, firstLineOf(guarded));
    const EngineRun run = guardedRun(guarded, &timeBound, subjectLen);
    RequiredByteSearch required(mCompiled->required, subject, subjectLen, mUtf8);
    CalloutHook hook;
    rc = matchEach(run, &timeBound, &required, subjectLen);
  }
  if (rc < 0) {
    return failMatchAll(rc);
  }
  return mMatchesSubs.empty() ? 0 : 1;
}

int RegEx::matchEach(const EngineRun& run, TimeBoundRun* bound, RequiredByteSearch* required,
                     int subjectLen) {
  int startOffset = 0;
  int exoptions = 0;
  int notEmpty = 0;
  int lastEnd = -1;

  for (;;) {
    // Only the first call checks the subject's UTF-8. Every later start is where a match
    // ended or one character further, never inside a character: no pattern that could
    // match part of one (\C) is compiled in UTF-8 mode.
    if (bound) bound->beforeCall(startOffset);
    int rr = required && !required->mayMatchFrom(startOffset, exoptions == 0)
                 ? PCRE_ERROR_NOMATCH
                 : exec(run, subjectLen, startOffset, exoptions | notEmpty);
    exoptions = PCRE_NO_UTF8_CHECK;

    if (rr == 0) {
      rr = kMaxPairs;
    }
    if (rr > 0) {
      const int start = ovector[0];
      const int end = ovector[1];
      // \K can make the engine report a match that ends before it starts.
      if (end < start) {
        return PCRE_ERROR_INTERNAL;
      }
      // \K in a lookbehind can report the last match again from a later start: move on
      // one character, as after an empty match, instead of looping on it.
      if (end > start && end <= lastEnd) {
        if (startOffset >= subjectLen) {
          break;
        }
        startOffset = nextStart(startOffset, subjectLen);
        notEmpty = 0;
        continue;
      }
      if (!mMatchesSubs.append(static_cast<uint32_t>(rr)) || !recordPairs(rr)) {
        return PCRE_ERROR_NOMEMORY;
      }
      lastEnd = end;
      startOffset = end;
      // After an empty match, look for a non-empty one at the same place first.
      notEmpty = (start == end) ? (PCRE_NOTEMPTY | PCRE_ANCHORED) : 0;
      continue;
    }
    if (rr == PCRE_ERROR_NOMATCH) {
      if (notEmpty == 0 || startOffset >= subjectLen) {
        break;
      }
      startOffset = nextStart(startOffset, subjectLen);
      notEmpty = 0;
      continue;
    }
    return rr;
  }
  return 0;
}

int RegEx::MatchStart(size_t match) {
  if (match >= MatchCount()) {
    return -1;
  }
  if (mMatchesSubs.empty()) {
    return 0;  // a single match
  }
  // A plugin reads the matches one by one: each start is summed once, on the first call
  // after the global match, instead of a walk over the earlier matches on every call.
  if (mMatchStarts.length() != mMatchesSubs.length()) {
    mMatchStarts.clear();
    uint32_t next = 0;
    const Vector<uint32_t>& counts = mMatchesSubs;
    const bool stored = mMatchStarts.appendMany(counts.length(), [&next, &counts](size_t k) {
      const uint32_t start = next;
      next += counts[k];
      return start;
    });
    if (!stored) {
      // No memory for the starts: the walk gives the same answer, only slower.
      uint32_t start = 0;
      for (size_t k = 0; k < match; k++) start += counts[k];
      return static_cast<int>(start);
    }
  }
  return static_cast<int>(mMatchStarts[match]);
}

const char* RegEx::GetSubstring(size_t start, char* buffer, size_t max, size_t* outlen) {
  assert(buffer);
  if (start >= mSubStrings.length()) {
    return nullptr;
  }
  const RegExSub& pair = mSubStrings[start];
  return getSubstring(subject, static_cast<size_t>(pair.start), static_cast<size_t>(pair.end),
                      buffer, max, outlen);
}

const char* getSubstring(const char* subject, size_t start, size_t end, char* buffer, size_t max,
                         size_t* outlen) {
  assert(buffer && (subject || end <= start));
  // Unset groups (-1, -1) and reversed pairs read nothing.
  size_t n = end > start ? end - start : 0;
  if (n > max) {
    n = max;
  }
  if (n > 0) {
    memcpy(buffer, subject + start, n);
  }
  buffer[n] = '\0';
  if (outlen) {
    *outlen = n;
  }
  return buffer;
}
