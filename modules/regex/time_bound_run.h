// One operation's time bound: the deadline its engine calls share, the callout that
// looks at it, and, for a pattern compiled with PCRE_FIRSTLINE, where the current call's
// match may start.
#ifndef REGEX_TIME_BOUND_RUN_H
#define REGEX_TIME_BOUND_RUN_H

#include <pcre.h>
#include <stdint.h>

#include "guarded_pattern.h"
#include "time_bound.h"

class TimeBoundRun {
 public:
  // Starts the clock: the bound counts from here, for every engine call of the
  // operation. `newline` is the compiled pattern's newline convention (its PCRE_NEWLINE_*
  // bits, 0 for the engine's default) when its matches must start in the first line from
  // each call's start offset; -1 when they may start anywhere.
  TimeBoundRun(const char* subject, int length, bool utf8, int newline);

  // Before each engine call, from `start`: where its first line ends is found once for
  // every line the operation reaches, so a global match stays linear; and what the
  // leading repeat's skip learnt is of the call before (a try it ended may have matched).
  void beforeCall(int start);

  // The engine's callout hook while an operation's calls run: set by CalloutHook.
  static int callout(pcre_callout_block* block);

  bool expired() const { return expired_; }
  // The clock is read at every callout: for a guarded compile whose callouts are far
  // apart by construction (GuardedPattern::startOnly), where one of every 8 could let
  // several positions' work pass unseen.
  void readAtEveryCallout() { everyCallout_ = true; }
  // The compile's callouts include the skips of `count` leading repeats
  // (GuardedPattern::leads); without, callouts of those numbers are the plugin's own.
  void useLeads(int count) { leads_ = count; }
  // The thread's CPU time since the operation started, in nanoseconds.
  uint64_t cpuUsed() const { return control_.cpuNanoseconds() - cpuStart_; }
  // Whether `more` nanoseconds of CPU time would still end within the bound.
  bool hasRoomFor(uint64_t more) const { return cpuUsed() + more < control_.boundNanoseconds; }

 private:
  int tick();
  int lineEndFrom(int start) const;
  const TimeBoundControl& control_;
  const char* subject_;
  int length_;
  bool utf8_;
  int newline_;   // the convention, as a PCRE_NEWLINE_* value; -1 without FIRSTLINE
  int lineFrom_;  // the first line found from lineFrom_ ends at lineEnd_
  int lineEnd_;
  uint32_t countdown_;
  bool expired_;
  uint64_t cpuStart_;
  uint64_t cheapDeadline_;
  uint64_t lastCheap_;  // the cheap clock's last reading
  uint32_t interval_;   // the callouts from that reading to the next
  bool everyCallout_ = false;
  // A leading repeat's skip, within one engine call: the start of the try under way and
  // the furthest its repeat reached; every start up to failedEnd fails in its branch.
  struct LeadSkip {
    int start = -1;
    int end = -1;
    int failedEnd = -1;
    // A new try of the branch from `start` (REGEX_LEAD_START_CALLOUT), which fails at
    // once where an earlier try of this call showed it must.
    bool skips(int from);
  };
  int leads_ = 0;
  LeadSkip lead_[REGEX_MAX_LEADS];
};

// Sets the engine's callout hook to the time bound's for as long as it lives, and puts
// the one it found back: the hook is one variable of the whole process.
class CalloutHook {
 public:
  CalloutHook() : saved_(pcre_callout) { pcre_callout = TimeBoundRun::callout; }
  ~CalloutHook() { pcre_callout = saved_; }
  CalloutHook(const CalloutHook&) = delete;
  CalloutHook& operator=(const CalloutHook&) = delete;

 private:
  int (*saved_)(pcre_callout_block*);
};

#endif
