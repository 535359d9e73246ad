// Finds texts without regard to case in a text that is rewritten in place between the
// searches: the search behind each splice of a replace whose text outgrew its buffer.
// Once earlier cuts have moved the text away from where the matches expect it, a splice
// looks for its match's text from a point where it no longer stands, often through the
// whole rest of the text; a search that reads every byte of it would make the replace
// cost matches x text length.
//
// So the finder indexes the text by its byte pairs (and single bytes), folded to lower
// case: a search walks only the positions of the rarest pair of the text it looks for.
// Bytes rewritten in place are added to the index as they change (the old entries stay
// and fail the comparison); a move of the text's bytes makes the index stale, and it is
// built again when a search next needs it. Case is folded with the C library's tolower,
// as strncasecmp folds it in the current locale. Header-only: the replace is its one user.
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
  // case folded, or kNotFound. searchLen >= 1.
  size_t find(const char* text, size_t textLen, size_t from, const char* search, size_t searchLen) {
    if (searchLen > textLen || from > textLen - searchLen) return kNotFound;
    const size_t last = textLen - searchLen;
    // Most searches find their text where they start, or a few bytes on.
    const size_t nearEnd = last - from < kNearBytes ? last : from + kNearBytes;
    const size_t near = scan(text, from, nearEnd, search, searchLen);
    if (near != kNotFound || nearEnd == last) return near;
    if (!indexFor(text, textLen)) {
      const size_t found = scanFar(text, textLen, nearEnd + 1, last, search, searchLen);
      scanned_ += (found == kNotFound ? last : found) - nearEnd;
      return found;
    }
    served_++;
    return searchLen == 1 ? findByte(text, textLen, nearEnd + 1, search)
                          : findByPair(text, textLen, nearEnd + 1, search, searchLen);
  }

  // Bytes [from, from + count) of the text were rewritten in place; textLen is its length
  // now.
  void rewritten(const char* text, size_t textLen, size_t from, size_t count) {
    if (!built_ || stale_ || count == 0) return;
    for (size_t i = from; i < from + count && i < textLen; i++) {
      const unsigned key = fold(text[i]);
      if (i >= indexedLen_ || key != fold(snapshot_[i])) addExtra(kPairBuckets + key, i);
    }
    // The pairs that begin one byte before the rewritten ones, through the last of them.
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

 private:
  // Below this length, and within this distance of the start, a plain scan is cheaper.
  static const size_t kMinIndexed = 512;
  static const size_t kNearBytes = 8;
  static const size_t kWorthwhile = 16;
  static const size_t kMaxReads = 1 << 16;
  static const unsigned kPairBuckets = 4096;
  static const unsigned kBuckets = kPairBuckets + 256;  // pairs, then single bytes
  static const uint32_t kNone = 0xFFFFFFFFu;

  struct Extra {
    uint32_t position;
    uint32_t next;
  };

  unsigned char fold(char c) const { return fold_[static_cast<unsigned char>(c)]; }
  // 12 bits of a folded pair: the low six bits of the first byte, then the second
  // byte's bits folded over them, which keeps the letters and digits of ASCII apart.
  unsigned pairKey(char a, char b) const {
    return ((static_cast<unsigned>(fold(a)) << 6) ^ fold(b)) & (kPairBuckets - 1);
  }

  size_t scan(const char* text, size_t from, size_t last, const char* search,
              size_t searchLen) const {
    const unsigned char first = fold(search[0]);
    for (size_t c = from; c <= last; c++) {
      if (fold(text[c]) == first && equal(text + c + 1, search + 1, searchLen - 1)) return c;
    }
    return kNotFound;
  }

  // The plain scan over a long stretch: the library's memchr finds the byte of the
  // search text that the text holds least often (in either case), and each find is
  // compared whole.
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
    // Hits of the byte at `at` lie in [from + at, last + at].
    const char* end = text + last + at + 1;
    const char* next[2] = {nullptr, nullptr};
    const int streams = classSize_[f];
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

  size_t findByte(const char* text, size_t textLen, size_t from, const char* search) const {
    const unsigned key = fold(search[0]);
    const unsigned bucket = kPairBuckets + key;
    size_t best = kNotFound;
    const uint32_t* end = positions_ + starts_[bucket + 1];
    for (const uint32_t* p = lowerBound(bucket, from); p < end && *p < textLen; p++) {
      if (fold(text[*p]) == key) {
        best = *p;
        break;
      }
    }
    for (uint32_t e = heads_[bucket]; e != kNone; e = extras_[e].next) {
      const size_t c = extras_[e].position;
      if (c >= from && c < best && c < textLen && fold(text[c]) == key) best = c;
    }
    return best;
  }

  size_t findByPair(const char* text, size_t textLen, size_t from, const char* search,
                    size_t searchLen) const {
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
    for (uint32_t e = heads_[bucket]; e != kNone; e = extras_[e].next) {
      const size_t position = extras_[e].position;
      if (position < at) continue;
      const size_t c = position - at;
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

  // Whether the index describes the text, building it when it is missing or stale. It is
  // built only once the searches since the last build have read the text a few times
  // over: a text that moves at every splice is read, not indexed at every splice. False
  // also for a short text, or when there is no memory.
  bool indexFor(const char* text, size_t textLen) {
    if (built_ && !stale_) return true;
    if (textLen < kMinIndexed || failed_ || textLen >= kNone) return false;
    if (scanned_ < readsBeforeBuild_ * textLen) return false;
    scanned_ = 0;
    served_ = 0;
    if (textLen > capacity_) {
      release();
      // The module's allocator returns zeroed memory or null, never throws.
      capacity_ = textLen + textLen / 2;
      snapshot_ = new char[capacity_];
      // The positions, then each bucket's start and its first extra position, then room
      // for two 16-bit keys per byte while the index is built.
      positions_ = new uint32_t[2 * capacity_ + 2 * kBuckets + 2 + capacity_];
      extras_ = new Extra[capacity_];
      if (!snapshot_ || !positions_ || !extras_) {
        release();
        failed_ = true;
        return false;
      }
    }
    starts_ = positions_ + 2 * capacity_;
    heads_ = starts_ + kBuckets + 1;
    build(text, textLen);
    return true;
  }

  // A counting sort of the positions by their key: each bucket's positions ascend. The
  // pair keys are kept in the upper half of the positions until they are placed.
  void build(const char* text, size_t textLen) {
    memcpy(snapshot_, text, textLen);
    indexedLen_ = textLen;
    uint16_t* keys = reinterpret_cast<uint16_t*>(heads_ + kBuckets);
    for (unsigned b = 0; b <= kBuckets; b++) starts_[b] = 0;
    for (size_t i = 0; i < textLen; i++) {
      const unsigned byte = fold(text[i]);
      const unsigned pair = i + 1 < textLen ? pairKey(text[i], text[i + 1]) : kBuckets;
      keys[2 * i] = static_cast<uint16_t>(pair);
      keys[2 * i + 1] = static_cast<uint16_t>(kPairBuckets + byte);
      if (pair < kBuckets) starts_[pair + 1]++;
      starts_[kPairBuckets + byte + 1]++;
    }
    for (unsigned b = 0; b < kBuckets; b++) starts_[b + 1] += starts_[b];
    for (unsigned b = 0; b < kBuckets; b++) heads_[b] = starts_[b];  // next free slot
    for (size_t i = 0; i < 2 * textLen; i++) {
      if (keys[i] < kBuckets) positions_[heads_[keys[i]]++] = static_cast<uint32_t>(i / 2);
    }
    for (unsigned b = 0; b < kBuckets; b++) heads_[b] = kNone;
    extraCount_ = 0;
    extraCapacity_ = capacity_;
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
  bool built_ = false;
  bool stale_ = false;
  bool failed_ = false;
  size_t scanned_ = 0;             // bytes the searches read since the index was last built
  size_t served_ = 0;              // searches the index answered since it was built
  size_t readsBeforeBuild_ = 2;    // texts' worth of reading that earns a build
  unsigned char classSize_[256];   // bytes that fold to each folded value
  unsigned char members_[256][2];  // the first two of them
  bool counted_ = false;
  uint32_t frequency_[256];   // of each folded value, in the text of the first far search
  size_t capacity_ = 0;       // bytes of text the arrays hold room for
  size_t indexedLen_ = 0;     // the text's length when the index was built
  char* snapshot_ = nullptr;  // the text as it was then
  uint32_t* positions_ = nullptr;
  uint32_t* starts_ = nullptr;  // kBuckets + 1 of them, in the block of the positions
  uint32_t* heads_ = nullptr;   // the first extra position of each bucket
  Extra* extras_ = nullptr;
  size_t extraCount_ = 0;
  size_t extraCapacity_ = 0;
};

#endif
