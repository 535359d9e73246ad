// Vector: the growable array behind the handle table and every result list.
//
// Ownership: the vector owns its items and its block. Growth: an append or reservation
// of n items reallocates when count + n is not below the capacity; the new capacity
// starts from the old one (8 when there was none) and doubles until it holds
// count + n. Items move to a fresh block from the policy's am_malloc and the old block
// goes back through am_free. clear() destroys the items but keeps the block, so a
// vector that is emptied and refilled does not allocate again.
#ifndef ZORVEN_CONTAINERS_VECTOR_H
#define ZORVEN_CONTAINERS_VECTOR_H

#include <stddef.h>
#include <stdint.h>

#include <new>
#include <utility>

#include "allocator_policies.h"

template <typename T, typename AllocPolicy = SystemAllocatorPolicy>
class Vector : private AllocPolicy {
 public:
  Vector() : data_(nullptr), nitems_(0), maxsize_(0) {}
  ~Vector() {
    clear();
    this->am_free(data_);
  }
  Vector(const Vector&) = delete;
  Vector& operator=(const Vector&) = delete;

  void append(const T& item) {
    growIfNeeded(1);
    new (&data_[nitems_]) T(item);
    nitems_++;
  }
  void append(T&& item) {
    growIfNeeded(1);
    new (&data_[nitems_]) T(std::move(item));
    nitems_++;
  }

  // Appends make(0) .. make(n - 1) with one growth check, for hot loops that would
  // otherwise check and count item by item.
  template <typename Make>
  void appendMany(size_t n, Make make) {
    growIfNeeded(n);
    T* out = data_ + nitems_;
    for (size_t i = 0; i < n; i++) {
      new (&out[i]) T(make(i));
    }
    nitems_ += n;
  }

  // Makes room for n more items in one step.
  void reserve(size_t n) { growIfNeeded(n); }

  // Destroys the last item; the block stays.
  void removeLast() {
    nitems_--;
    data_[nitems_].~T();
  }

  // Destroys the items; the block and its capacity stay.
  void clear() {
    for (size_t i = 0; i < nitems_; i++) {
      data_[i].~T();
    }
    nitems_ = 0;
  }

  size_t length() const { return nitems_; }
  size_t capacity() const { return maxsize_; }
  bool empty() const { return nitems_ == 0; }

  T& operator[](size_t index) { return data_[index]; }
  const T& operator[](size_t index) const { return data_[index]; }
  T& back() { return data_[nitems_ - 1]; }

  T* begin() { return data_; }
  T* end() { return data_ + nitems_; }
  const T* begin() const { return data_; }
  const T* end() const { return data_ + nitems_; }

 private:
  void growIfNeeded(size_t needed) {
    if (needed > SIZE_MAX - nitems_) {
      this->reportAllocationOverflow();
    }
    const size_t wanted = nitems_ + needed;
    if (wanted < maxsize_) {
      return;
    }
    size_t newMax = maxsize_ ? maxsize_ : 8;
    while (newMax < wanted) {
      if (newMax > SIZE_MAX / 2) {
        this->reportAllocationOverflow();
      }
      newMax *= 2;
    }
    if (newMax > SIZE_MAX / sizeof(T)) {
      this->reportAllocationOverflow();
    }
    T* block = static_cast<T*>(this->am_malloc(newMax * sizeof(T)));
    for (size_t i = 0; i < nitems_; i++) {
      new (&block[i]) T(std::move(data_[i]));
      data_[i].~T();
    }
    this->am_free(data_);
    data_ = block;
    maxsize_ = newMax;
  }

  T* data_;
  size_t nitems_;
  size_t maxsize_;
};

#endif
