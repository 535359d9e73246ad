// RegEx: one compiled pattern behind a script handle, with its error state, its named
// groups and the results of its last match.
//
// Result layout: mSubStrings is one flat list of (start, end) byte offsets into the
// object's private copy of the last subject; pair 0 of each match is the whole match,
// pair g is group g, and a match records pairs only up to the highest group that took
// part ((-1, -1) for a group that took none). After a global match, mMatchesSubs holds
// one pair count per match, in subject order, and the pairs of match k start at the sum
// of the earlier counts.
//
// Return convention of Match and MatchAll: 1 match, 0 no match, -1 refused (no compiled
// pattern) or engine error, the engine's negative code then in mErrorOffset.
#ifndef REGEX_CREGEX_H
#define REGEX_CREGEX_H

#include <stddef.h>
#include <stdint.h>

#include <pcre.h>

#include "AString.h"
#include "Vector.h"
#include "compiled_pattern.h"  // NamedGroup, EnginePath
#include "module_limits.h"
#include "plugin_contract.h"  // the flags of Replace, optionsFromLetters
#include "replace_template.h"

class RequiredByteSearch;
class TimeBoundRun;
struct GuardedPattern;
struct MatchView;

class RegEx {
 public:
  struct RegExSub {
    int start;
    int end;
  };

  // A group's name and number (compiled_pattern.h).
  using NamedGroup = ::NamedGroup;

  RegEx();
  ~RegEx();
  RegEx(const RegEx&) = delete;
  RegEx& operator=(const RegEx&) = delete;

  // Getter and setter in one: with set false, whether the object holds no compiled
  // pattern; with set true, stores val as that state (and returns true).
  bool isFree(bool set = false, bool val = false) {
    if (set) {
      mFree = val;
      return true;
    }
    return mFree;
  }
  // Back to the free state: the reference to the compiled pattern, the subject copy and
  // the results go; the vectors keep their storage up to REGEX_CLEARED_KEEP_ITEMS items
  // each, and the subject's up to REGEX_CLEARED_KEEP_SUBJECT bytes.
  void Clear();

  // Compile from flag letters (i, m, s, x; anything else is ignored; null means none)
  // or from the engine's numeric options, through the module's cache of compiled
  // patterns (pattern_cache.h): the object shares what compiling the pattern gives with
  // every other object of the same pattern and options. 1 on success; 0 on failure,
  // with the engine's message in mError and the offset in mErrorOffset, the object left
  // free. When memory runs out, mError is REGEX_OUT_OF_MEMORY and the offset 0.
  int Compile(const char* pattern, const char* flags);
  int Compile(const char* pattern, int iFlags);

  int Match(const char* str);
  int MatchAll(const char* str);
  // The same, for a subject of which str[0] to str[bound] may be read and whose NUL
  // lies at or before str[bound] (a string whose length its source has told, and that
  // may hold a NUL earlier), without measuring it first.
  int Match(const char* str, size_t bound);
  int MatchAll(const char* str, size_t bound);
  void ClearMatch();
  // Copies at most `max` bytes of recorded pair `start` into `buffer` (which holds
  // max + 1 bytes) and terminates it. Null when there is no such pair.
  const char* GetSubstring(size_t start, char* buffer, size_t max, size_t* outlen);

  // Rewrites `text` (a string in a buffer of textMaxLen bytes) with the replacement
  // template, for every match or as the flags say (the replacer, replacer.h). -1 engine error (code
  // in mErrorOffset; the text untouched), 0 no match, otherwise the replacements made.
  int Replace(char* text, size_t textMaxLen, const char* replace, size_t replaceLen, int flags);

  // The number of recorded pairs (not of matches: MatchCount), over every match of a
  // global match.
  int Count() { return static_cast<int>(mSubStrings.length()); }

  // The last match operation's results, match by match: a single match that matched
  // counts as one match, a global match (or a replace) as many as it found.
  size_t MatchCount() const {
    return mMatchesSubs.empty() ? (mSubStrings.empty() ? 0 : 1) : mMatchesSubs.length();
  }
  // The flat index of match `match`'s whole-match pair; -1 when there is no such match.
  int MatchStart(size_t match);
  // The pairs match `match` recorded (the whole match and its groups up to the highest
  // that took part); 0 when there is no such match.
  size_t MatchGroups(size_t match) const {
    if (match >= MatchCount()) {
      return 0;
    }
    return mMatchesSubs.empty() ? mSubStrings.length() : mMatchesSubs[match];
  }
  // The byte offsets of recorded pair `index`, (-1, -1) for a group that took no part;
  // false, with nothing stored, when there is no such pair.
  bool SubstringOffsets(size_t index, int* start, int* end) const {
    if (index >= mSubStrings.length()) {
      return false;
    }
    *start = mSubStrings[index].start;
    *end = mSubStrings[index].end;
    return true;
  }
  // The number of capturing groups of the compiled pattern.
  int CaptureCount() const { return mNumSubpatterns - 1; }
  // Whether the compiled pattern runs in UTF-8 mode.
  bool IsUtf8() const { return mUtf8; }
  // A read-only view of the last global match's results (match_view.h), whose subject
  // was `subjectLength` bytes long, for the replacer (replacer.h).
  MatchView Results(size_t subjectLength) const;

  // The group a name stands for in one recorded match, whose pairs are the `count` from
  // flat index `baseIndex`: the lowest-numbered group of that name that took part. Several
  // groups share a name under PCRE_DUPNAMES or (?J). 0 when none of them took part, -1
  // when the pattern has no group of that name.
  int GroupForName(const char* name, size_t baseIndex, size_t count) const;

  // Which engine runs a pattern's matches (jit_policy.h).
  using EnginePath = ::EnginePath;

  // What tests, fuzz targets and the reports compare engines with. Compile as
  // Compile(pattern, options) does, on the engine path given instead of the module's
  // choice: EnginePath::Jit falls back to the interpreter only where the JIT cannot
  // compile the pattern at all.
  int Compile(const char* pattern, int options, EnginePath path) {
    return compile(pattern, options, path);
  }
  // The compiled pattern this object shares (compiled_pattern.h, through the cache of
  // pattern_cache.h), null while it is free.
  const CompiledPattern* Shared() const { return mCompiled; }
  // One engine call on `str` from `start` with `options`, as the module makes it, from
  // the plain compile under a match limit of `limit` steps at each position, with no
  // time bound. The offsets it set go to `offsets` (REGEX_MAX_SUBPATTERNS ints); the
  // last match's results go. Returns the engine's result, PCRE_ERROR_NOMEMORY when the
  // subject cannot be copied.
  int ExecPlain(const char* str, int start, int options, int* offsets, unsigned long limit);

  // An offset or an engine code: after a rejected compile, the error's offset in the
  // pattern; after a failed match or replace, the engine's negative error code.
  int mErrorOffset;
  // After a rejected compile, its message (the engine's, or plugin_contract.h's).
  const char* mError;

 private:
  int compile(const char* pattern, int options, EnginePath path);
  // What Match and MatchAll do first: refuse an object without a pattern, clear the
  // last results, copy the subject and store its length. False when the call is
  // refused, or when the copy ran out of memory (PCRE_ERROR_NOMEMORY in mErrorOffset).
  bool beginMatch(const char* str, size_t bound, int* subjectLen);
  // Copies the subject, whose NUL lies at or before str[bound], and stores its length.
  bool copySubject(const char* str, size_t bound, size_t* length);
  // Storage for a subject of `blocks` bytes; false when memory ran out.
  bool growSubject(size_t blocks);
  // How a match operation runs (time_bound.h): from the plain compile; from the plain
  // compile under a low limit at each position, and again from the guarded compile when
  // it reaches it; or from the guarded compile.
  enum class RunKind { Plain, PlainThenGuarded, Guarded };
  RunKind runKind(int length) const;
  // What the engine calls of one operation take: the compiled pattern, its JIT code
  // (null: the interpreter), its study data, the limit at each position and the time
  // bound its callouts look at (null for the plain compile).
  struct EngineRun {
    pcre* re;
    const pcre_extra* jit;
    void* studyData;
    unsigned long limit;
    TimeBoundRun* bound;
    // The limit rises while the bound has room (a start-only guarded compile).
    bool rising;
  };
  EngineRun plainRun(RunKind kind) const;
  // The run of the guarded compile (the plain one where there is none).
  EngineRun guardedRun(const GuardedPattern* guarded, TimeBoundRun* bound, int subjectLen);
  // One engine call on the subject copy.
  int exec(const EngineRun& run, int length, int start, int options);
  int execOnce(const EngineRun& run, int length, int start, int options);
  // The call again under a limit four times higher each time, while the bound's time
  // allows for it, after it reached the limit of `run`.
  int execRising(const EngineRun& run, int length, int start, int options);
  // Match's engine call from the guarded compile.
  int matchGuarded(int subjectLen);
  // MatchAll's loop of engine calls, recording each match: 0 at its end, or the
  // engine's error (the results then stay for the caller to drop).
  int matchEach(const EngineRun& run, TimeBoundRun* bound, RequiredByteSearch* required,
                int subjectLen);
  // The newline convention for the time bound's first-line rule of a run from `guarded`
  // (TimeBoundRun), -1 where the engine keeps the rule itself.
  int firstLineOf(const GuardedPattern* guarded) const;
  // False, recording nothing, when the list cannot grow.
  bool recordPairs(int pairs);
  // Where the global loop goes on after an empty match: one character further.
  int nextStart(int offset, int length) const;
  int failMatchAll(int code);

  // The compiled pattern, shared with every other object compiled from the same pattern
  // and options, and the one reference to it this object holds; null while the object
  // is free.
  pcre* re;
  CompiledPattern* mCompiled;
  bool mFree;
  // Whether the compiled pattern runs in UTF-8 mode, as the compiled pattern says.
  bool mUtf8;
  int mNumSubpatterns;
  // The copy of the last subject, or null when there is none. It lives in
  // mSubjectStorage, which is kept from one match to the next so that a handle matched
  // again and again does not allocate for every call; Clear releases a large one. The
  // copy starts at mSubjectStart, the first address of the storage that is a multiple
  // of 16, and has mSubjectCapacity bytes from there.
  char* subject;
  char* mSubjectStorage;
  char* mSubjectStart;
  size_t mSubjectCapacity;
  Vector<RegExSub> mSubStrings;
  Vector<uint32_t> mMatchesSubs;
  // The flat index of each match's first pair, built from mMatchesSubs by the first
  // MatchStart after a global match (the match loop records only the counts); emptied
  // with the results.
  Vector<uint32_t> mMatchStarts;
  // The pieces of the last replace's template, kept for the next.
  ReplaceTemplate mTemplate;
  int ovector[REGEX_MAX_SUBPATTERNS];
};

// Copies at most `max` bytes of subject[start, end) into `buffer`, terminates it, and
// stores the number copied in `outlen` when it is not null. A pair whose end is not
// after its start gives the empty text. Returns `buffer`.
const char* getSubstring(const char* subject, size_t start, size_t end, char* buffer, size_t max,
                         size_t* outlen);

#endif
