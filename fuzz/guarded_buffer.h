// A byte buffer of an exact size followed by guard bytes. A write into the guard is
// caught when the buffer is checked; under AddressSanitizer the guard is also poisoned,
// so a read or write there stops the run at the faulting instruction.
#ifndef REGEX_FUZZ_GUARDED_BUFFER_H
#define REGEX_FUZZ_GUARDED_BUFFER_H

#include <stddef.h>
#include <stdlib.h>
#include <string.h>

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define REGEX_FUZZ_ASAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define REGEX_FUZZ_ASAN 1
#endif
#ifdef REGEX_FUZZ_ASAN
#include <sanitizer/asan_interface.h>
#endif

class GuardedBuffer {
 public:
  static const size_t kGuard = 64;
  static const unsigned char kGuardByte = 0xA5;

  // `fill` is what the bytes of the buffer hold before the caller writes into it.
  GuardedBuffer(size_t size, unsigned char fill)
      : size_(size), block_(static_cast<unsigned char*>(malloc(size + kGuard))) {
    memset(block_, fill, size);
    memset(block_ + size, kGuardByte, kGuard);
#ifdef REGEX_FUZZ_ASAN
    ASAN_POISON_MEMORY_REGION(block_ + size, kGuard);
#endif
  }
  ~GuardedBuffer() {
#ifdef REGEX_FUZZ_ASAN
    ASAN_UNPOISON_MEMORY_REGION(block_ + size_, kGuard);
#endif
    free(block_);
  }
  GuardedBuffer(const GuardedBuffer&) = delete;
  GuardedBuffer& operator=(const GuardedBuffer&) = delete;

  char* data() { return reinterpret_cast<char*>(block_); }
  size_t size() const { return size_; }

  bool guardIntact() {
#ifdef REGEX_FUZZ_ASAN
    ASAN_UNPOISON_MEMORY_REGION(block_ + size_, kGuard);
#endif
    bool intact = true;
    for (size_t i = 0; i < kGuard; i++) intact = intact && block_[size_ + i] == kGuardByte;
#ifdef REGEX_FUZZ_ASAN
    ASAN_POISON_MEMORY_REGION(block_ + size_, kGuard);
#endif
    return intact;
  }

 private:
  size_t size_;
  unsigned char* block_;
};

#endif
