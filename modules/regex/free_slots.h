// FreeSlots: the indexes of the handle table's free slots, lowest first.
//
// The handle table hands out the lowest free slot. Scanning the table for it costs a
// look at every slot in use below it, which grows with the number of live handles; this
// min-heap gives the lowest index in O(log n) instead. It only mirrors the slots'
// objects, which stay the source of truth: the table adds an index whenever a slot
// becomes free and checks the object of every index it takes.
#ifndef REGEX_FREE_SLOTS_H
#define REGEX_FREE_SLOTS_H

#include <stddef.h>

#include <algorithm>
#include <functional>

#include "Vector.h"

class FreeSlots {
 public:
  bool empty() const { return heap_.empty(); }

  // Never allocates when reserve() has made room for every slot of the table.
  void add(size_t index) {
    heap_.append(index);
    std::push_heap(heap_.begin(), heap_.end(), std::greater<size_t>());
  }

  size_t takeLowest() {
    std::pop_heap(heap_.begin(), heap_.end(), std::greater<size_t>());
    const size_t lowest = heap_.back();
    heap_.removeLast();
    return lowest;
  }

  // Makes room for `slots` indexes, so that freeing a slot never needs memory. One more
  // than that: the vector grows when an append reaches its capacity exactly.
  void reserve(size_t slots) {
    if (slots + 1 > heap_.length()) {
      heap_.reserve(slots + 1 - heap_.length());
    }
  }

  void clear() { heap_.clear(); }

 private:
  Vector<size_t> heap_;
};

#endif
