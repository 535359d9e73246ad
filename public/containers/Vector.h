// Vector: the growable array behind the handle table and every result list.
//
// Ownership: the vector owns its items and its block. Growth: an append or reservation
// of n items reallocates when count + n is above the capacity; the new capacity starts
// from the old one (8 when there was none) and doubles until it holds count + n, so a
// list refilled to exactly its capacity, match after match, allocates nothing. Items
// move to a fresh block from the policy's am_malloc and the old block goes back
// through am_free. clear() destroys the items but keeps the block, so a vector that is
// emptied and refilled does not allocate again.
//
// Growth can fail: append, appendMany and reserve then return false and leave the
// vector as it was, items and block included. A size that would wrap around fails the
// same way.
//
// Indexes lie below length(); back() and removeLast() need an item. Debug builds check
// both with assertions.
#ifndef ZORVEN_CONTAINERS_VECTOR_H
#define ZORVEN_CONTAINERS_VECTOR_H

#include <assert.h>
#include <stddef.h>
#include <stdint.h>

#include <memory>
#include <new>
#include <type_traits>
#include <utility>

#include "allocator_policies.h"

template <typename T, typename AllocPolicy = SystemAllocatorPolicy>
class Vector : private AllocPolicy {
 public:
  Vector() : data_(nullptr), nitems_(0), maxsize_(0) {}
  ~Vector() { release(); }
  Vector(const Vector&) = delete;
  Vector& operator=(const Vector&) = delete;

  // The item may be one of the vector's own: growth, which moves the items to a new
  // block, finds it there again (growAndAppend).
  [[nodiscard]] bool append(const T& item) {
    if (nitems_ == maxsize_) {
      return growAndAppend(item);
    }
    new (&data_[nitems_]) T(item);
    nitems_++;
    return true;
  }
  [[nodiscard]] bool append(T&& item) {
    if (nitems_ == maxsize_) {
      return growAndAppend(std::move(item));
    }
    new (&data_[nitems_]) T(std::move(item));
    nitems_++;
    return true;
  }

  // Appends make(0) .. make(n - 1) with one growth check, for hot loops that would
  // otherwise check and count item by item. Nothing is appended when growth fails.
  template <typename Make>
  [[nodiscard]] bool appendMany(size_t n, Make make) {
    if (!growIfNeeded(n)) {
      return false;
    }
    T* out = data_ + nitems_;
    for (size_t i = 0; i < n; i++) {
      new (&out[i]) T(make(i));
    }
    nitems_ += n;
    return true;
  }

  // Adds n items of a trivially copyable type, left for the caller to fill, and returns
  // the first of them; null, adding nothing, when growth fails. For the hottest loops,
  // which fill the items straight from where they come from.
  T* extend(size_t n) {
    static_assert(std::is_trivially_copyable<T>::value, "extend leaves the items unconstructed");
    if (!growIfNeeded(n)) {
      return nullptr;
    }
    T* first = data_ + nitems_;
    nitems_ += n;
    return first;
  }

  // Makes room for n more items in one step.
  [[nodiscard]] bool reserve(size_t n) { return growIfNeeded(n); }

  // Destroys the last item; the block stays.
  void removeLast() {
    assert(nitems_ > 0);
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

  // Destroys the items and releases the block, unless it holds at most keepCapacity
  // items, in which case it stays as after clear().
  void release(size_t keepCapacity = 0) {
    clear();
    if (maxsize_ > keepCapacity) {
      this->am_free(data_);
      data_ = nullptr;
      maxsize_ = 0;
    }
  }

  size_t length() const { return nitems_; }
  size_t capacity() const { return maxsize_; }
  bool empty() const { return nitems_ == 0; }

  T& operator[](size_t index) {
    assert(index < nitems_);
    return data_[index];
  }
  const T& operator[](size_t index) const {
    assert(index < nitems_);
    return data_[index];
  }
  T& back() {
    assert(nitems_ > 0);
    return data_[nitems_ - 1];
  }

  T* begin() { return data_; }
  T* end() { return data_ + nitems_; }
  const T* begin() const { return data_; }
  const T* end() const { return data_ + nitems_; }

 private:
  // The count never exceeds the capacity, so the room left cannot wrap around.
  bool growIfNeeded(size_t needed) { return needed <= maxsize_ - nitems_ || grow(needed); }

  // An append that needs a larger block. An item of the vector itself is read from
  // where growth moved it, never from the freed block; a failed growth leaves the item
  // untouched, as every failed append does.
  template <typename Item>
  __attribute__((noinline)) bool growAndAppend(Item&& item) {
    const uintptr_t at = reinterpret_cast<uintptr_t>(std::addressof(item));
    const uintptr_t first = reinterpret_cast<uintptr_t>(data_);
    const bool own = at >= first && at - first < nitems_ * sizeof(T);
    const size_t index = own ? (at - first) / sizeof(T) : 0;
    if (!grow(1)) {
      return false;
    }
    new (&data_[nitems_]) T(std::forward<Item>(own ? data_[index] : item));
    nitems_++;
    return true;
  }

  // Kept out of line: the appends of the hot loops inline only the test above.
  __attribute__((noinline)) bool grow(size_t needed) {
    if (needed > SIZE_MAX - nitems_) {
      return false;
    }
    const size_t wanted = nitems_ + needed;
    size_t newMax = maxsize_ ? maxsize_ : 8;
    while (newMax < wanted) {
      if (newMax > SIZE_MAX / 2) {
        return false;
      }
      newMax *= 2;
    }
    if (newMax > SIZE_MAX / sizeof(T)) {
      return false;
    }
    T* block = static_cast<T*>(this->am_malloc(newMax * sizeof(T)));
    if (!block) {
      return false;
    }
    for (size_t i = 0; i < nitems_; i++) {
      new (&block[i]) T(std::move(data_[i]));
      data_[i].~T();
    }
    this->am_free(data_);
    data_ = block;
    maxsize_ = newMax;
    return true;
  }

  T* data_;
  size_t nitems_;
  size_t maxsize_;
};

#endif
