#include "time_bound_run.h"

#include "guarded_pattern.h"

namespace {
// The engine's default newline convention, as it was built, as PCRE_NEWLINE_* bits.
int defaultNewline() {
  int value = '\n';
  pcre_config(PCRE_CONFIG_NEWLINE, &value);
  switch (value) {
    case '\r':
      return PCRE_NEWLINE_CR;
    case ('\r' << 8) | '\n':
      return PCRE_NEWLINE_CRLF;
    case -1:
      return PCRE_NEWLINE_ANY;
    case -2:
      return PCRE_NEWLINE_ANYCRLF;
    default:
      return PCRE_NEWLINE_LF;
  }
}
}  // namespace

TimeBoundRun::TimeBoundRun(const char* subject, int length, bool utf8, int newline)
    : control_(timeBoundControl()),
      subject_(subject),
      length_(length),
      utf8_(utf8),
      newline_(newline == 0 ? defaultNewline() : newline),
      lineFrom_(-1),
      lineEnd_(-1),
      // The first callout reads the clock, so that callouts far apart are seen from the
      // first (each of the first few may be a long stretch of work).
      countdown_(1),
      expired_(false),
      cpuStart_(control_.cpuNanoseconds()),
      cheapDeadline_(0),
      lastCheap_(0),
      interval_(countdown_) {
  if (control_.cheapNanoseconds) {
    lastCheap_ = control_.cheapNanoseconds();
    cheapDeadline_ = lastCheap_ + control_.boundNanoseconds;
  }
}

void TimeBoundRun::beforeCall(int start) {
  for (LeadSkip& lead : lead_) lead = LeadSkip();
  if (newline_ < 0) return;
  // A call from a start inside the line found last ends its first line at the same place.
  if (lineFrom_ >= 0 && start >= lineFrom_ && start <= lineEnd_) return;
  lineFrom_ = start;
  lineEnd_ = lineEndFrom(start);
}

int TimeBoundRun::lineEndFrom(int start) const {
  // Where the first newline from `start` begins, as the engine reads newlines under the
  // convention; the subject's end when there is none. A match may start there, not after.
  const unsigned char* s = reinterpret_cast<const unsigned char*>(subject_);
  for (int i = start; i < length_; i++) {
    const unsigned char c = s[i];
    switch (newline_) {
      case PCRE_NEWLINE_LF:
        if (c == '\n') return i;
        break;
      case PCRE_NEWLINE_CR:
        if (c == '\r') return i;
        break;
      case PCRE_NEWLINE_CRLF:
        if (c == '\r' && i + 1 < length_ && s[i + 1] == '\n') return i;
        break;
      case PCRE_NEWLINE_ANYCRLF:
        if (c == '\r' || c == '\n') return i;
        break;
      default:  // PCRE_NEWLINE_ANY
        if (c == '\r' || c == '\n' || c == 0x0B || c == 0x0C) return i;
        if (utf8_) {
          if (c == 0xC2 && i + 1 < length_ && s[i + 1] == 0x85) return i;
          if (c == 0xE2 && i + 2 < length_ && s[i + 1] == 0x80 &&
              (s[i + 2] == 0xA8 || s[i + 2] == 0xA9)) {
            return i;
          }
        } else if (c == 0x85) {
          return i;
        }
        break;
    }
  }
  return length_;
}

int TimeBoundRun::callout(pcre_callout_block* block) {
  TimeBoundRun* run = static_cast<TimeBoundRun*>(block->callout_data);
  if (!run) return 0;
  // A start past the first line: so is every later one, and the call has no match.
  if (run->newline_ >= 0 && block->start_match > run->lineEnd_) return PCRE_ERROR_NOMATCH;
  const int lead = REGEX_LEAD_START_CALLOUT - block->callout_number;
  if (lead >= 0 && lead < 2 * run->leads_) {
    LeadSkip& skip = run->lead_[lead / 2];
    if (lead % 2 == 0) {
      // Refused: a failure at this point, and the engine tries the branch's alternatives
      // (for the whole pattern, the next start).
      if (skip.skips(block->start_match)) return 1;
    } else if (block->start_match == skip.start && block->current_position > skip.end) {
      skip.end = block->current_position;
    }
  }
  if (--run->countdown_ != 0) return 0;
  return run->tick();
}

bool TimeBoundRun::LeadSkip::skips(int from) {
  // The engine tries starts in rising order within a call: a new one means the try
  // before it failed, and so must the branch from every start its repeat's run covered.
  if (end > failedEnd) failedEnd = end;
  start = from;
  end = -1;
  return from <= failedEnd;
}

int TimeBoundRun::tick() {
  const uint32_t passed = interval_;
  countdown_ = everyCallout_ || !control_.ticks ? 1 : control_.ticks;
  if (control_.cheapNanoseconds) {
    const uint64_t now = control_.cheapNanoseconds();
    // Callouts far apart (each a pass over a long subject): the clock is read at every
    // one, so that the call ends within one stretch past the bound.
    if (now - lastCheap_ > static_cast<uint64_t>(REGEX_TIME_BOUND_SPARSE_NS) * passed) {
      countdown_ = 1;
    }
    lastCheap_ = now;
    interval_ = countdown_;
    if (now < cheapDeadline_) return 0;
    // The wall clock says the bound may have passed; the thread's CPU time decides, and
    // the cheap clock is set to the CPU time that is left.
    const uint64_t used = control_.cpuNanoseconds() - cpuStart_;
    if (used < control_.boundNanoseconds) {
      cheapDeadline_ = now + (control_.boundNanoseconds - used);
      return 0;
    }
  } else if (control_.cpuNanoseconds() - cpuStart_ < control_.boundNanoseconds) {
    return 0;
  }
  expired_ = true;
  timeBoundControl().timeouts++;
  return PCRE_ERROR_MATCHLIMIT;
}
