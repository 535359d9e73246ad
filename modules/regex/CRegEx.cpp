// Compiling and matching: the pattern object's life from compile to its last results.
#include "CRegEx.h"

#include <string.h>

#include "jit_policy.h"
#include "pattern_facts.h"

namespace {
const int kMaxPairs = REGEX_MAX_SUBPATTERNS / 3;
// Bytes past a subject copy's terminator (the widest load the JIT makes, 16 bytes).
const size_t kSubjectSlack = 16;

pcre_jit_stack* g_jitStack = nullptr;

pcre_jit_stack* jitStack() {
  if (!g_jitStack) {
    g_jitStack = pcre_jit_stack_alloc(REGEX_JIT_STACK_START, REGEX_JIT_STACK_MAX);
  }
  return g_jitStack;
}
}  // namespace

void RegEx::ReleaseJitStack() {
  if (g_jitStack) {
    pcre_jit_stack_free(g_jitStack);
    g_jitStack = nullptr;
  }
}

RegEx::RegEx()
    : mErrorOffset(0), mError(nullptr), re(nullptr), mFree(true), subject(nullptr),
      mSubjectStorage(nullptr), mSubjectCapacity(0), mNumSubpatterns(0), mStudy(nullptr),
      mUtf8(false) {
  memset(ovector, 0, sizeof(ovector));
  memset(&mExtra, 0, sizeof(mExtra));
  mExtra.flags = PCRE_EXTRA_MATCH_LIMIT | PCRE_EXTRA_MATCH_LIMIT_RECURSION;
  mExtra.match_limit_recursion = REGEX_MATCH_LIMIT_RECURSION;
  memset(&mJitExtra, 0, sizeof(mJitExtra));
}

RegEx::~RegEx() { Clear(); }

void RegEx::Clear() {
  mErrorOffset = 0;
  mError = nullptr;
  if (mStudy) {
    pcre_free_study(mStudy);
  }
  mStudy = nullptr;
  memset(&mJitExtra, 0, sizeof(mJitExtra));
  mStarts = MatchStarts();
  if (re) {
    pcre_free(re);
  }
  re = nullptr;
  mFree = true;
  subject = nullptr;
  delete[] mSubjectStorage;
  mSubjectStorage = nullptr;
  mSubjectCapacity = 0;
  mSubStrings.release(REGEX_CLEARED_KEEP_ITEMS);
  mMatchesSubs.release(REGEX_CLEARED_KEEP_ITEMS);
  mMatchStarts.release(REGEX_CLEARED_KEEP_ITEMS);
  mSubsNameTable.release(REGEX_CLEARED_KEEP_ITEMS);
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
  PatternFacts facts;
  if (!examinePattern(pattern, options, &facts)) {
    mError = REGEX_OUT_OF_MEMORY;
    mErrorOffset = 0;
    return 0;
  }
  // What would stall the compile, or what the engine gets wrong, is rejected before
  // the engine sees it.
  if (facts.rejection) {
    mError = facts.rejection;
    mErrorOffset = facts.rejectionOffset;
    return 0;
  }
  re = pcre_compile(pattern, options, &mError, &mErrorOffset, nullptr);
  if (!re) {
    return 0;
  }
  // Asked of the compiled pattern, so that a (*UTF8) inside it counts too.
  unsigned long compiled = 0;
  pcre_fullinfo(re, nullptr, PCRE_INFO_OPTIONS, &compiled);
  // \C in UTF-8 mode can match inside a character, and the engine then reads outside
  // the subject or gives bogus matches: such a pattern is refused, as later releases of
  // the engine can be built to do.
  if ((compiled & PCRE_UTF8) && facts.byteEscape >= 0) {
    pcre_free(re);
    re = nullptr;
    mError = "\\C is not allowed in UTF-8 mode";
    mErrorOffset = facts.byteEscape;
    return 0;
  }
  mFree = false;
  pcre_fullinfo(re, nullptr, PCRE_INFO_CAPTURECOUNT, &mNumSubpatterns);
  mNumSubpatterns++;
  if (!MakeSubpatternsTable(mNumSubpatterns)) {
    Clear();
    mError = REGEX_OUT_OF_MEMORY;
    mErrorOffset = 0;
    return 0;
  }
  mUtf8 = (compiled & PCRE_UTF8) != 0;
  mStarts = MatchStarts::of(re);
  if (path == EnginePath::Jit || (path == EnginePath::Policy && !jitExclusion(re, facts))) {
    setUpJit();
  }
  return 1;
}

int RegEx::GroupForName(const char* name, size_t baseIndex, size_t count) const {
  // The engine's name table is sorted by name; the entries of one name lie together.
  char* first = nullptr;
  char* last = nullptr;
  const int entrySize = pcre_get_stringtable_entries(re, name, &first, &last);
  if (entrySize <= 0) {
    return -1;
  }
  int group = 0;
  for (const char* entry = first; entry <= last; entry += entrySize) {
    const size_t n = (static_cast<size_t>(static_cast<unsigned char>(entry[0])) << 8) |
                     static_cast<unsigned char>(entry[1]);
    if (n < count && mSubStrings[baseIndex + n].start >= 0 &&
        (group == 0 || n < static_cast<size_t>(group))) {
      group = static_cast<int>(n);
    }
  }
  return group;
}

bool RegEx::MakeSubpatternsTable(int /*numSubpatterns*/) {
  int nameCount = 0;
  if (pcre_fullinfo(re, nullptr, PCRE_INFO_NAMECOUNT, &nameCount) < 0 || nameCount <= 0) {
    return true;
  }
  const unsigned char* nameTable = nullptr;
  int nameSize = 0;
  const int tableResult = pcre_fullinfo(re, nullptr, PCRE_INFO_NAMETABLE, &nameTable);
  const int sizeResult = pcre_fullinfo(re, nullptr, PCRE_INFO_NAMEENTRYSIZE, &nameSize);
  if (tableResult < 0 || sizeResult < 0) {
    mSubsNameTable.clear();
    return true;
  }
  // A table without every name would make references to the missing ones come out
  // wrong, so running out of memory fails the whole table.
  const unsigned char* entry = nameTable;
  for (int i = 0; i < nameCount; i++, entry += nameSize) {
    NamedGroup group;
    group.index = (static_cast<size_t>(entry[0]) << 8) | entry[1];
    if (!group.name.assign(reinterpret_cast<const char*>(entry + 2)) ||
        !mSubsNameTable.append(static_cast<NamedGroup&&>(group))) {
      mSubsNameTable.clear();
      return false;
    }
  }
  return true;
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

bool RegEx::copySubject(const char* str, size_t* length) {
  const size_t n = strlen(str);
  // The JIT searches a subject a machine word or more at a time, with aligned loads
  // that can reach past its terminator: the copy keeps zeroed room there, so that they
  // read the module's own bytes.
  const size_t needed = n + 1 + kSubjectSlack;
  if (needed > mSubjectCapacity) {
    // Grows at least twofold, so that subjects of slowly rising lengths do not allocate
    // on every call.
    const size_t capacity = needed > 2 * mSubjectCapacity ? needed : 2 * mSubjectCapacity;
    char* storage = new char[capacity];
    if (!storage) {
      return false;
    }
    delete[] mSubjectStorage;
    mSubjectStorage = storage;
    mSubjectCapacity = capacity;
  }
  subject = mSubjectStorage;
  memcpy(subject, str, n + 1);
  *length = n;
  return true;
}

// A pattern the JIT may take is compiled by it now, and runs there for the rest of its
// life. Where the JIT cannot be had (an engine without it, no memory for its code or
// its stack), the pattern stays with the interpreter.
void RegEx::setUpJit() {
  pcre_jit_stack* stack = jitStack();
  if (!stack) {
    return;
  }
  const char* error = nullptr;
  pcre_extra* study = pcre_study(re, PCRE_STUDY_JIT_COMPILE, &error);
  int compiled = 0;
  if (!study || pcre_fullinfo(re, study, PCRE_INFO_JIT, &compiled) < 0 || !compiled) {
    pcre_free_study(study);
    return;
  }
  // The stack is the same for every pattern, so it may be set in the JIT's own data.
  pcre_assign_jit_stack(study, nullptr, stack);
  mStudy = study;
  // The handle's own settings: the JIT's code and the match limit of each call; never
  // the study's start-up data, which the interpreter must not see either.
  mJitExtra.flags = PCRE_EXTRA_EXECUTABLE_JIT | PCRE_EXTRA_MATCH_LIMIT;
  mJitExtra.executable_jit = study->executable_jit;
}

int RegEx::exec(int length, int start, int options, MatchBudget* budget) {
  // The JIT takes every call but the anchored retry after an empty match, which the
  // interpreter runs, with its recursion limit, on either path.
  const bool anchored = (options & PCRE_ANCHORED) != 0;
  if (mStudy && !anchored) {
    mJitExtra.match_limit = budget->limitFor(start, false);
    // The JIT's own entry point skips pcre_exec's checks, a fifth of the time of a
    // global match's calls. It is taken only where those checks have nothing to find:
    // no UTF-8 check is asked for and the offsets lie in the subject.
    if (!mUtf8 || (options & PCRE_NO_UTF8_CHECK) != 0) {
      return pcre_jit_exec(re, &mJitExtra, subject, length, start, options, ovector,
                           REGEX_MAX_SUBPATTERNS, g_jitStack);
    }
    return pcre_exec(re, &mJitExtra, subject, length, start, options, ovector,
                     REGEX_MAX_SUBPATTERNS);
  }
  mExtra.match_limit = budget->limitFor(start, anchored);
  return pcre_exec(re, &mExtra, subject, length, start, options, ovector, REGEX_MAX_SUBPATTERNS);
}

bool RegEx::recordPairs(int pairs) {
  const int* offsets = ovector;
  return mSubStrings.appendMany(static_cast<size_t>(pairs), [offsets](size_t i) {
    return RegExSub{offsets[2 * i], offsets[2 * i + 1]};
  });
}

int RegEx::Match(const char* str) {
  if (mFree || !re) {
    return -1;
  }
  ClearMatch();
  size_t length = 0;
  if (!copySubject(str, &length)) {
    mErrorOffset = PCRE_ERROR_NOMEMORY;
    return -1;
  }
  MatchBudget budget(mStarts, subject, static_cast<int>(length), mStudy != nullptr);
  int rc = exec(static_cast<int>(length), 0, 0, &budget);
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

int RegEx::MatchAll(const char* str) {
  if (mFree || !re) {
    return -1;
  }
  ClearMatch();
  size_t length = 0;
  if (!copySubject(str, &length)) {
    mErrorOffset = PCRE_ERROR_NOMEMORY;
    return -1;
  }
  const int subjectLen = static_cast<int>(length);
  MatchBudget budget(mStarts, subject, subjectLen, mStudy != nullptr);
  int startOffset = 0;
  int exoptions = 0;
  int notEmpty = 0;
  int lastEnd = -1;

  for (;;) {
    // Only the first call checks the subject's UTF-8. Every later start is where a match
    // ended or one character further, never inside a character: no pattern that could
    // match part of one (\C) is compiled in UTF-8 mode.
    int rr = exec(subjectLen, startOffset, exoptions | notEmpty, &budget);
    exoptions = PCRE_NO_UTF8_CHECK;

    if (rr == 0) {
      rr = kMaxPairs;
    }
    if (rr > 0) {
      const int start = ovector[0];
      const int end = ovector[1];
      budget.matched(startOffset, end);
      // \K can make the engine report a match that ends before it starts.
      if (end < start) {
        return failMatchAll(PCRE_ERROR_INTERNAL);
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
        return failMatchAll(PCRE_ERROR_NOMEMORY);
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
    return failMatchAll(rr);
  }
  return mMatchesSubs.empty() ? 0 : 1;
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
  if (start >= mSubStrings.length()) {
    return nullptr;
  }
  const RegExSub& pair = mSubStrings[start];
  return getSubstring(subject, static_cast<size_t>(pair.start), static_cast<size_t>(pair.end),
                      buffer, max, outlen);
}

const char* getSubstring(const char* subject, size_t start, size_t end, char* buffer, size_t max,
                         size_t* outlen) {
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
