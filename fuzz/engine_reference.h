// The engine alone, as the module's answers must be: Debian's PCRE 8.39 called directly
// with its default match limit, on the path the module runs a pattern (the JIT, or the
// interpreter with the pattern's study data), and the module's own loop of a global
// match around it (the retry after an empty match, the steps over UTF-8 characters, the
// \K cases). The interpreter keeps the module's recursion limit, which bounds its use
// of the machine stack, not its time. What the module adds, the time bound, is not here:
// where the engine ends a call, the module must give the same answer.
#ifndef REGEX_FUZZ_ENGINE_REFERENCE_H
#define REGEX_FUZZ_ENGINE_REFERENCE_H

#include <pcre.h>
#include <pthread.h>
#include <setjmp.h>
#include <signal.h>
#include <stddef.h>
#include <stdlib.h>
#include <string.h>
#include <sys/syscall.h>
#include <sys/time.h>
#include <time.h>
#include <unistd.h>

#include <string>
#include <utility>
#include <vector>

// The interpreter's recursion limit of the module (CRegEx.h), and its JIT stack.
const unsigned long kReferenceRecursionLimit = 5000;
const int kReferenceJitStack = 1024 * 1024;

struct EngineAnswer {
  int rc = 0;     // as RegEx::Match and MatchAll return: 1, 0 or -1
  int error = 0;  // the engine's code when rc is -1
  std::vector<std::pair<int, int>> pairs;
  std::vector<unsigned> counts;  // pairs per match of a global match
  double seconds = 0;            // the thread's CPU time for the engine's work
  bool operator==(const EngineAnswer& o) const {
    return rc == o.rc && error == o.error && pairs == o.pairs && counts == o.counts;
  }
};

// Where the engine stopped at one of its own limits: its answer is not an answer.
inline bool isEngineLimit(int code) {
  return code == PCRE_ERROR_MATCHLIMIT || code == PCRE_ERROR_RECURSIONLIMIT ||
         code == PCRE_ERROR_RECURSELOOP || code == PCRE_ERROR_JIT_STACKLIMIT;
}

inline double threadSeconds() {
  timespec t;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return t.tv_sec + t.tv_nsec / 1e9;
}

// A limit on the CPU time of one operation of the engine (EnginePattern's `stopAfter`):
// a timer of the thread's CPU time whose signal ends the engine call it interrupts, by a
// jump out of the engine, or, when it comes between two calls, ends the operation at the
// next. One operation at a time. The interpreter takes memory for some of its work (a
// recursion's saved offsets): during a call its allocations go through `take` and
// `give`, which never jump while the allocator runs (a jump out of malloc leaves its lock
// held, and the next allocation waits for ever) but right after it, and what the call
// still holds when a jump abandons it is released then.
struct EngineDeadline {
  static inline sigjmp_buf jump;
  static inline volatile sig_atomic_t inEngine = 0;
  static inline volatile sig_atomic_t expired = 0;
  static inline void** held = nullptr;
  static inline size_t heldCount = 0;
  static inline size_t heldRoom = 0;
  // A block that could not be recorded: a jump would lose it, so the call runs to its end.
  static inline volatile sig_atomic_t mayJump = 1;

  static void onTimer(int) {
    expired = 1;
    if (inEngine && mayJump) siglongjmp(jump, 1);
  }
  static void* take(size_t size) {
    inEngine = 0;
    void* block = malloc(size);
    if (block && heldCount == heldRoom) {
      const size_t room = heldRoom ? 2 * heldRoom : 256;
      void** grown = static_cast<void**>(realloc(held, room * sizeof(void*)));
      if (grown) {
        held = grown;
        heldRoom = room;
      }
    }
    if (block && heldCount < heldRoom) {
      held[heldCount++] = block;
    } else if (block) {
      mayJump = 0;
    }
    inEngine = 1;
    if (expired && mayJump) siglongjmp(jump, 1);
    return block;
  }
  static void give(void* block) {
    inEngine = 0;
    // The engine gives back the block it took last, most often.
    for (size_t i = heldCount; i-- > 0;) {
      if (held[i] == block) {
        held[i] = held[--heldCount];
        break;
      }
    }
    free(block);
    inEngine = 1;
    if (expired && mayJump) siglongjmp(jump, 1);
  }
  // Around one engine call: the allocation hooks in, and out again with what a jump
  // left behind released.
  static void enter() {
    heldCount = 0;
    mayJump = 1;
    pcre_malloc = take;
    pcre_free = give;
    pcre_stack_malloc = take;
    pcre_stack_free = give;
  }
  static void leave() {
    inEngine = 0;
    pcre_malloc = malloc;
    pcre_free = free;
    pcre_stack_malloc = malloc;
    pcre_stack_free = free;
    for (size_t i = 0; i < heldCount; i++) free(held[i]);
    heldCount = 0;
  }
  // The timer measures the CPU time of the thread that arms it and signals that thread
  // alone: a process-wide profiling timer may signal another thread (the fuzzer's own),
  // whose jump onto the engine thread's stack wrecks both.
  static void arm(double seconds) {
    static const bool installed = [] {
      struct sigaction action;
      memset(&action, 0, sizeof action);
      action.sa_handler = onTimer;
      sigemptyset(&action.sa_mask);
      return sigaction(SIGPROF, &action, nullptr) == 0;
    }();
    expired = 0;
    if (!installed || seconds <= 0 || !timerForThisThread()) return;
    itimerspec when{};
    when.it_value.tv_sec = static_cast<time_t>(seconds);
    when.it_value.tv_nsec =
        static_cast<long>((seconds - static_cast<double>(when.it_value.tv_sec)) * 1e9) + 1;
    timer_settime(timer, 0, &when, nullptr);
  }
  static void disarm() {
    if (!haveTimer) return;
    itimerspec off{};
    timer_settime(timer, 0, &off, nullptr);
  }

 private:
  static inline timer_t timer;
  static inline bool haveTimer = false;
  static inline pid_t timerThread = 0;

  static bool timerForThisThread() {
    const pid_t self = static_cast<pid_t>(syscall(SYS_gettid));
    if (haveTimer && timerThread == self) return true;
    if (haveTimer) timer_delete(timer);
    haveTimer = false;
    clockid_t clock;
    if (pthread_getcpuclockid(pthread_self(), &clock) != 0) return false;
    sigevent event{};
    event.sigev_notify = SIGEV_THREAD_ID;
    event.sigev_signo = SIGPROF;
    event._sigev_un._tid = self;  // sigev_notify_thread_id: this C library lacks the name
    if (timer_create(clock, &event, &timer) != 0) return false;
    haveTimer = true;
    timerThread = self;
    return true;
  }
};

class EnginePattern {
 public:
  // Compiles `pattern` with `options` (PCRE_NO_UTF8_CHECK taken out, as the module
  // does); `jit` for a pattern the module runs under the JIT, `study` for one the
  // module's interpreter runs with the study's data (start bits, minimum length), which
  // it leaves out where they would change an answer. A `matchLimit` other than 0
  // replaces the engine's default (10,000,000 steps at one start position), and an
  // operation that has taken more than `stopAfter` seconds of CPU time (0: never) ends
  // with PCRE_ERROR_MATCHLIMIT (EngineDeadline): limits for a caller that needs the
  // engine's answer only where it is quick.
  EnginePattern(const char* pattern, int options, bool jit, bool study = true,
                unsigned long matchLimit = 0, double stopAfter = 0)
      : stopAfter_(stopAfter) {
    const char* message = nullptr;
    re_ = pcre_compile(pattern, options & ~PCRE_NO_UTF8_CHECK, &message, &errorOffset_, nullptr);
    prepare(message, jit, study, matchLimit);
  }
  // The same for a pattern the caller compiled (null for one the engine rejected, with
  // `message`): a compile the engine was given otherwise than with pcre_compile alone.
  EnginePattern(pcre* compiled, const char* message, bool jit, bool study, unsigned long matchLimit,
                double stopAfter)
      : stopAfter_(stopAfter) {
    re_ = compiled;
    prepare(message, jit, study, matchLimit);
  }
  ~EnginePattern() {
    if (ownExtra_) {
      pcre_free(extra_);
    } else if (extra_) {
      pcre_free_study(extra_);
    }
    if (stack_) pcre_jit_stack_free(stack_);
    if (re_) pcre_free(re_);
  }
  EnginePattern(const EnginePattern&) = delete;
  EnginePattern& operator=(const EnginePattern&) = delete;

  bool compiled() const { return re_ != nullptr; }
  const char* error() const { return error_; }
  int errorOffset() const { return errorOffset_; }
  bool jit() const { return jit_; }
  int captures() const { return captures_; }
  const pcre* re() const { return re_; }

  // One match from the start of the subject, as RegEx::Match answers it.
  EngineAnswer match(const std::string& subject) const {
    EngineAnswer a;
    const double start = threadSeconds();
    if (stopAfter_ > 0) EngineDeadline::arm(stopAfter_);
    const int rc = exec(subject, 0, 0);
    if (stopAfter_ > 0) EngineDeadline::disarm();
    a.seconds = threadSeconds() - start;
    if (rc < 0) {
      a.rc = rc == PCRE_ERROR_NOMATCH ? 0 : -1;
      a.error = rc == PCRE_ERROR_NOMATCH ? 0 : rc;
      return a;
    }
    a.rc = 1;
    record(rc, &a);
    return a;
  }

  // Every match from left to right, as RegEx::MatchAll answers it.
  EngineAnswer matchAll(const std::string& subject) const {
    EngineAnswer a;
    const int length = static_cast<int>(subject.size());
    const double begin = threadSeconds();
    int startOffset = 0, options = 0, notEmpty = 0, lastEnd = -1;
    if (stopAfter_ > 0) EngineDeadline::arm(stopAfter_);
    for (;;) {
      int rc = exec(subject, startOffset, options | notEmpty);
      options = PCRE_NO_UTF8_CHECK;
      if (rc >= 0) {
        const int start = ovector_[0], end = ovector_[1];
        if (end < start) return fail(PCRE_ERROR_INTERNAL, begin, &a);
        // \K in a lookbehind can find the last match again from a later start.
        if (end > start && end <= lastEnd) {
          if (startOffset >= length) break;
          startOffset = nextStart(subject, startOffset);
          notEmpty = 0;
          continue;
        }
        a.counts.push_back(static_cast<unsigned>(record(rc, &a)));
        lastEnd = end;
        startOffset = end;
        notEmpty = start == end ? (PCRE_NOTEMPTY | PCRE_ANCHORED) : 0;
        continue;
      }
      if (rc == PCRE_ERROR_NOMATCH) {
        if (notEmpty == 0 || startOffset >= length) break;
        startOffset = nextStart(subject, startOffset);
        notEmpty = 0;
        continue;
      }
      return fail(rc, begin, &a);
    }
    if (stopAfter_ > 0) EngineDeadline::disarm();
    a.seconds = threadSeconds() - begin;
    a.rc = a.counts.empty() ? 0 : 1;
    return a;
  }

 private:
  void prepare(const char* message, bool jit, bool study, unsigned long matchLimit) {
    if (!re_) {
      error_ = message;
      return;
    }
    int info = 0;
    pcre_fullinfo(re_, nullptr, PCRE_INFO_OPTIONS, &info);
    utf8_ = (info & PCRE_UTF8) != 0;
    pcre_fullinfo(re_, nullptr, PCRE_INFO_CAPTURECOUNT, &captures_);
    if (jit || study) extra_ = pcre_study(re_, jit ? PCRE_STUDY_JIT_COMPILE : 0, &message);
    if (jit && extra_) {
      int compiled = 0;
      pcre_fullinfo(re_, extra_, PCRE_INFO_JIT, &compiled);
      jit_ = compiled != 0;
      stack_ = pcre_jit_stack_alloc(32 * 1024, kReferenceJitStack);
      if (stack_) pcre_assign_jit_stack(extra_, nullptr, stack_);
    }
    if (!extra_) {
      extra_ = static_cast<pcre_extra*>(pcre_malloc(sizeof(pcre_extra)));
      memset(extra_, 0, sizeof(pcre_extra));
      ownExtra_ = true;
    }
    extra_->flags |= PCRE_EXTRA_MATCH_LIMIT_RECURSION;
    extra_->match_limit_recursion = kReferenceRecursionLimit;
    if (matchLimit) {
      extra_->flags |= PCRE_EXTRA_MATCH_LIMIT;
      extra_->match_limit = matchLimit;
    }
  }
  // The engine's interpreter can count groups of a branch that failed before a
  // condition on a negative assertion as set, their pairs holding what the vector held
  // before the call: the pairs are marked unset first and unset ones at the top are not
  // counted, as the module does. Its count otherwise always ends with a set pair, so
  // this changes no right answer.
  int exec(const std::string& subject, int start, int options) const {
    const int pairs = captures_ + 1 < kVector / 3 ? captures_ + 1 : kVector / 3;
    for (int i = 2; i < 2 * pairs; i++) ovector_[i] = -1;
    int rc = execEngine(subject, start, options);
    while (rc > 1 && ovector_[2 * (rc - 1)] < 0) rc--;
    return rc;
  }
  int execEngine(const std::string& subject, int start, int options) const {
    if (stopAfter_ <= 0) {
      return pcre_exec(re_, extra_, subject.data(), static_cast<int>(subject.size()), start,
                       options, ovector_, kVector);
    }
    if (EngineDeadline::expired) return PCRE_ERROR_MATCHLIMIT;
    EngineDeadline::enter();
    if (sigsetjmp(EngineDeadline::jump, 1)) {
      EngineDeadline::leave();
      return PCRE_ERROR_MATCHLIMIT;
    }
    EngineDeadline::inEngine = 1;
    const int rc = pcre_exec(re_, extra_, subject.data(), static_cast<int>(subject.size()), start,
                             options, ovector_, kVector);
    EngineDeadline::leave();
    return rc;
  }
  // Records the pairs of the last call (50 when more groups took part than the vector
  // holds); returns how many.
  int record(int rc, EngineAnswer* a) const {
    const int pairs = rc == 0 ? kVector / 3 : rc;
    for (int i = 0; i < pairs; i++) a->pairs.emplace_back(ovector_[2 * i], ovector_[2 * i + 1]);
    return pairs;
  }
  EngineAnswer& fail(int code, double begin, EngineAnswer* a) const {
    if (stopAfter_ > 0) EngineDeadline::disarm();
    a->rc = -1;
    a->error = code;
    a->pairs.clear();
    a->counts.clear();
    a->seconds = threadSeconds() - begin;
    return *a;
  }
  int nextStart(const std::string& subject, int offset) const {
    offset++;
    while (utf8_ && offset < static_cast<int>(subject.size()) &&
           (static_cast<unsigned char>(subject[offset]) & 0xC0) == 0x80) {
      offset++;
    }
    return offset;
  }

  static const int kVector = 150;
  double stopAfter_;
  pcre* re_ = nullptr;
  pcre_extra* extra_ = nullptr;
  pcre_jit_stack* stack_ = nullptr;
  bool ownExtra_ = false;
  bool jit_ = false;
  bool utf8_ = false;
  int captures_ = 0;
  const char* error_ = nullptr;
  int errorOffset_ = 0;
  mutable int ovector_[kVector];
};

// The text of a replace of every match of `a` (or its first only) in `subject` by
// `pieces`: texts, and group numbers (0 for the whole match) where `group` is not -1.
// False where a match starts before the last one ended (\K), which this does not
// rewrite. `longest` receives the longest the text is while the replacements are
// spliced into it one by one.
struct TemplatePart {
  std::string text;
  int group;  // -1 for text
};
inline bool referenceReplace(const std::string& subject, const EngineAnswer& a,
                             const std::vector<TemplatePart>& pieces, bool firstOnly,
                             std::string* text, int* replaced, size_t* longest) {
  std::string& out = *text;
  out.clear();
  size_t at = 0, base = 0;
  *replaced = 0;
  *longest = subject.size();
  for (size_t m = 0; m < a.counts.size(); m++) {
    const size_t count = a.counts[m];
    const std::pair<int, int> whole = a.pairs[base];
    if (whole.first < static_cast<int>(at)) return false;
    out.append(subject, at, static_cast<size_t>(whole.first) - at);
    const size_t before = out.size();
    for (const TemplatePart& p : pieces) {
      if (p.group < 0) {
        out += p.text;
      } else if (static_cast<size_t>(p.group) < count && a.pairs[base + p.group].first >= 0) {
        const std::pair<int, int> g = a.pairs[base + p.group];
        if (g.second > g.first) out.append(subject, g.first, g.second - g.first);
      }
    }
    at = static_cast<size_t>(whole.second);
    base += count;
    if (out.size() + subject.size() - at > *longest) *longest = out.size() + subject.size() - at;
    // Every match counts but an empty one at the end replaced by nothing, which changes
    // nothing.
    const bool nothing = out.size() == before && whole.first == whole.second &&
                         static_cast<size_t>(whole.first) == subject.size();
    if (!nothing) ++*replaced;
    if (firstOnly && *replaced > 0) break;
  }
  out.append(subject, at, std::string::npos);
  return true;
}

#endif
