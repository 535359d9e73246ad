// Finds texts without regard to case in a text that is rewritten in place between the
// searches: the search behind each splice of a replace whose text outgrew its buffer.
// Once earlier cuts have moved the text away from where the matches expect it, a splice
// looks for its match's text from a point where it no longer stands, often through the
// whole rest of the text; a search that compared at every byte of it would make the
// replace cost matches x text length.
//
// So a far search goes through an index of the text's byte pairs, folded to lower case:
// it walks only the positions of the rarest pair of the text it looks for. Bytes
// rewritten in place are added to the index as they change (the old entries stay and
// fail the comparison); a move of the text's bytes makes the index stale, and it is built
// again once later searches have read enough of the text to pay for it. Searches without
// the index (a single byte, a short text, a text that keeps moving) let the C library's
// memchr look for the search text's rarest byte. Case is folded with tolower, as
// strncasecmp folds it in the current locale. Header-only: the replace is its one user.
#ifndef REGEX_CASELESS_FINDER_H
#define REGEX_CASELESS_FINDER_H

#include <ctype.h>
#include <stddef.h>
#include <stdint.h>
#include <string.h>

class CaselessFinder {
 public:
  static const size_t kNotFound = static_cast<size_t>(-1);

  CaselessFinder() {
    for (int c = 0; c < 256; c++) fold_[c] = static_cast<unsigned char>(tolower(c));
    for (int f = 0; f < 256; f++) classSize_[f] = 0;
    for (int c = 0; c < 256; c++) {
      const unsigned char f = fold_[c];
      if (classSize_[f] < 2) members_[f][classSize_[f]] = static_cast<unsigned char>(c);
      classSize_[f]++;
    }
  }
  ~CaselessFinder() { release(); }
  CaselessFinder(const CaselessFinder&) = delete;
  CaselessFinder& operator=(const CaselessFinder&) = delete;

  // Whether `a` and `b` hold the same `n` bytes, case folded.
  bool equal(const char* a, const char* b, size_t n) const {
    for (size_t i = 0; i < n; i++) {
      if (fold(a[i]) != fold(b[i])) return false;
    }
    return true;
  }

  // The first position c in [from, textLen - searchLen] where `text` holds `search`,
  // case folded, or kNotFound. searchLen >= 1, and from is not below the floor.
  size_t find(const char* text, size_t textLen, size_t from, const char* search, size_t searchLen) {
    if (searchLen > textLen || from > textLen - searchLen) return kNotFound;
    const size_t last = textLen - searchLen;
    // Most searches find their text where they start, or a few bytes on.
    const size_t nearEnd = last - from < kNearBytes ? last : from + kNearBytes;
    const size_t near = scan(text, from, nearEnd, search, searchLen);
    if (near != kNotFound || nearEnd == last) return near;
    if (searchLen == 1 || !indexFor(text, textLen)) {
      const size_t found = scanFar(text, textLen, nearEnd + 1, last, search, searchLen);
      scanned_ += (found == kNotFound ? last : found) - nearEnd;
      return found;
    }
    served_++;
    return findByPair(text, textLen, nearEnd + 1, search, searchLen);
  }

  // Bytes [from, from + count) of the text were rewritten in place; textLen is its length
  // now. The pairs that change begin one byte before them and end with their last.
  void rewritten(const char* text, size_t textLen, size_t from, size_t count) {
    if (!built_ || stale_ || count == 0) return;
    for (size_t i = from > 0 ? from - 1 : 0; i < from + count && i + 1 < textLen; i++) {
      const unsigned key = pairKey(text[i], text[i + 1]);
      if (i + 1 >= indexedLen_ || key != pairKey(snapshot_[i], snapshot_[i + 1])) addExtra(key, i);
    }
  }

  // Bytes of the text moved: every position after the move may have changed. An index
  // that moves before it has served a few searches was not worth building: the next
  // waits for twice the reading.
  void moved() {
    if (built_ && !stale_ && served_ < kWorthwhile && readsBeforeBuild_ < kMaxReads) {
      readsBeforeBuild_ *= 2;
    }
    stale_ = true;
  }

  // No later search starts before `floor`: what the index holds before it can go.
  void setFloor(size_t floor) { floor_ = floor; }

 private:
  // Below this length, and within this distance of the start, a plain scan is cheaper;
  // above the longest, the index would take too much memory.
  static const size_t kMinIndexed = 512;
  static const size_t kMaxIndexed = 1 << 20;
  static const size_t kNearBytes = 8;
  static const size_t kWorthwhile = 16;
  static const size_t kMaxReads = 1 << 16;
  static const unsigned kBuckets = 4096;
  static const uint32_t kNone = 0xFFFFFFFFu;

  struct Extra {
    uint32_t position;
    uint32_t next;
  };

  unsigned char fold(char c) const { return fold_[static_cast<unsigned char>(c)]; }
  // 12 bits of a folded pair: the low six bits of the first byte, then the second
  // byte's bits folded over them, which keeps the pairs of ASCII letters and digits apart.
  unsigned pairKey(char a, char b) const {
    return ((static_cast<unsigned>(fold(a)) << 6) ^ fold(b)) & (kBuckets - 1);
  }

  size_t scan(const char* text, size_t from, size_t last, const char* search,
              size_t searchLen) const {
    const unsigned char first = fold(search[0]);
    for (size_t c = from; c <= last; c++) {
      if (fold(text[c]) == first && equal(text + c + 1, search + 1, searchLen - 1)) return c;
    }
    return kNotFound;
  }

  // The plain scan over a long stretch: memchr finds the byte of the search text that
  // the text holds least often (in either case), and each find is compared whole.
  size_t scanFar(const char* text, size_t textLen, size_t from, size_t last, const char* search,
                 size_t searchLen) {
    if (!counted_) {
      for (int f = 0; f < 256; f++) frequency_[f] = 0;
      for (size_t i = 0; i < textLen; i++) frequency_[fold(text[i])]++;
      counted_ = true;
    }
    size_t at = 0;
    for (size_t j = 1; j < searchLen && j < 16; j++) {
      if (frequency_[fold(search[j])] < frequency_[fold(search[at])]) at = j;
    }
    const unsigned char f = fold(search[at]);
    if (classSize_[f] > 2) return scan(text, from, last, search, searchLen);
    // The finds of the byte at `at` lie in [from + at, last + at]; one memchr for each
    // byte that folds to it, the nearest find first.
    const char* end = text + last + at + 1;
    const int streams = classSize_[f];
    const char* next[2] = {nullptr, nullptr};
    for (int m = 0; m < streams; m++) {
      next[m] = static_cast<const char*>(
          memchr(text + from + at, members_[f][m], static_cast<size_t>(end - (text + from + at))));
    }
    for (;;) {
      int m = -1;
      for (int i = 0; i < streams; i++) {
        if (next[i] && (m < 0 || next[i] < next[m])) m = i;
      }
      if (m < 0) return kNotFound;
      const char* hit = next[m];
      const size_t c = static_cast<size_t>(hit - text) - at;
      if (equal(text + c, search, searchLen)) return c;
      next[m] = static_cast<const char*>(
          memchr(hit + 1, members_[f][m], static_cast<size_t>(end - (hit + 1))));
    }
  }

  // The first entry of a bucket's sorted positions at or after `from`.
  const uint32_t* lowerBound(unsigned bucket, size_t from) const {
    const uint32_t* lo = positions_ + starts_[bucket];
    const uint32_t* hi = positions_ + starts_[bucket + 1];
    while (lo < hi) {
      const uint32_t* mid = lo + (hi - lo) / 2;
      if (*mid < from) {
        lo = mid + 1;
      } else {
        hi = mid;
      }
    }
    return lo;
  }

  size_t findByPair(const char* text, size_t textLen, size_t from, const char* search,
                    size_t searchLen) {
    // The pair of the search text with the fewest positions in the index.
    size_t at = 0;
    unsigned bucket = pairKey(search[0], search[1]);
    for (size_t j = 1; j + 1 < searchLen; j++) {
      const unsigned b = pairKey(search[j], search[j + 1]);
      if (starts_[b + 1] - starts_[b] < starts_[bucket + 1] - starts_[bucket]) {
        bucket = b;
        at = j;
      }
    }
    size_t best = kNotFound;
    const uint32_t* end = positions_ + starts_[bucket + 1];
    for (const uint32_t* p = lowerBound(bucket, from + at); p < end; p++) {
      const size_t c = *p - at;
      if (c + searchLen > textLen) break;
      if (equal(text + c, search, searchLen)) {
        best = c;
        break;
      }
    }
    // The positions added since the build, in no order; those before the floor are
    // dropped on the way, as no search will need them again.
    uint32_t* link = &heads_[bucket];
    while (*link != kNone) {
      Extra& e = extras_[*link];
      if (e.position < floor_) {
        *link = e.next;
        continue;
      }
      link = &e.next;
      if (e.position < at) continue;
      const size_t c = e.position - at;
      if (c >= from && c < best && c + searchLen <= textLen && equal(text + c, search, searchLen)) {
        best = c;
      }
    }
    return best;
  }

  void addExtra(unsigned bucket, size_t position) {
    if (extraCount_ == extraCapacity_) {
      stale_ = true;  // built again, with the changes in it, when next needed
      return;
    }
    extras_[extraCount_] = Extra{static_cast<uint32_t>(position), heads_[bucket]};
    heads_[bucket] = static_cast<uint32_t>(extraCount_++);
  }

  // Whether the index describes the text, building it when it is missing or stale and
  // the searches since the last build have read the text a few times over: a text that
  // moves at every splice is read, not indexed at every splice. False also for a short
  // or very long text, or when there is no memory.
  bool indexFor(const char* text, size_t textLen) {
    if (built_ && !stale_) return true;
    if (textLen < kMinIndexed || textLen > kMaxIndexed || failed_) return false;
    if (scanned_ < readsBeforeBuild_ * textLen) return false;
    scanned_ = 0;
    served_ = 0;
    if (textLen > capacity_) {
      release();
      // The module's allocator returns zeroed memory or null, never throws.
      capacity_ = textLen + textLen / 8;
      snapshot_ = new char[capacity_];
      // The positions, each bucket's start and its first added position, then room for
      // the key of each position while the index is built.
      positions_ = new uint32_t[2 * capacity_ + 2 * kBuckets + 1];
      extras_ = new Extra[capacity_ / 2];
      if (!snapshot_ || !positions_ || !extras_) {
        release();
        failed_ = true;
        return false;
      }
    }
    build(text, textLen);
    return true;
  }

  // A counting sort of the pairs' positions by their key: each bucket's positions ascend.
  void build(const char* text, size_t textLen) {
    starts_ = positions_ + capacity_;
    heads_ = starts_ + kBuckets + 1;
    uint32_t* keys = heads_ + kBuckets;
    memcpy(snapshot_, text, textLen);
    indexedLen_ = textLen;
    for (unsigned b = 0; b <= kBuckets; b++) starts_[b] = 0;
    for (size_t i = 0; i + 1 < textLen; i++) {
      keys[i] = pairKey(text[i], text[i + 1]);
      starts_[keys[i] + 1]++;
    }
    for (unsigned b = 0; b < kBuckets; b++) starts_[b + 1] += starts_[b];
    for (unsigned b = 0; b < kBuckets; b++) heads_[b] = starts_[b];  // next free slot
    for (size_t i = 0; i + 1 < textLen; i++)
      positions_[heads_[keys[i]]++] = static_cast<uint32_t>(i);
    for (unsigned b = 0; b < kBuckets; b++) heads_[b] = kNone;
    extraCount_ = 0;
    extraCapacity_ = capacity_ / 2;
    built_ = true;
    stale_ = false;
  }

  void release() {
    delete[] snapshot_;
    delete[] positions_;
    delete[] extras_;
    snapshot_ = nullptr;
    positions_ = nullptr;
    extras_ = nullptr;
    capacity_ = 0;
    built_ = false;
  }

  unsigned char fold_[256];
  unsigned char classSize_[256];   // bytes that fold to each folded value
  unsigned char members_[256][2];  // the first two of them
  bool counted_ = false;
  uint32_t frequency_[256];  // of each folded value, in the text of the first far search
  bool built_ = false;
  bool stale_ = false;
  bool failed_ = false;
  size_t floor_ = 0;
  size_t scanned_ = 0;           // bytes the plain scans read since the last build
  size_t served_ = 0;            // searches the index answered since it was built
  size_t readsBeforeBuild_ = 2;  // texts' worth of reading that earns a build
  size_t capacity_ = 0;          // bytes of text the arrays hold room for
  size_t indexedLen_ = 0;        // the text's length when the index was built
  char* snapshot_ = nullptr;     // the text as it was then
  uint32_t* positions_ = nullptr;
  uint32_t* starts_ = nullptr;  // kBuckets + 1 of them, in the block of the positions
  uint32_t* heads_ = nullptr;   // the first added position of each bucket
  Extra* extras_ = nullptr;
  size_t extraCount_ = 0;
  size_t extraCapacity_ = 0;
};

#endif
