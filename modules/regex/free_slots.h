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

  // Never allocates when reserve() has made room for every slot of the table. (Were
  // the append to fail, the slot would only go unused: GetPEL creates new ones.)
  void add(size_t index) {
    if (heap_.append(index)) {
      std::push_heap(heap_.begin(), heap_.end(), std::greater<size_t>());
    }
  }

  size_t takeLowest() {
    std::pop_heap(heap_.begin(), heap_.end(), std::greater<size_t>());
    const size_t lowest = heap_.back();
    heap_.removeLast();
    return lowest;
  }

  // Makes room for `slots` indexes, so that freeing a slot never needs memory. False
  // when the room cannot be had.
  [[nodiscard]] bool reserve(size_t slots) {
    return slots <= heap_.length() || heap_.reserve(slots - heap_.length());
  }

  // Empties the list and releases its storage.
  void release() { heap_.release(); }

 private:
  Vector<size_t> heap_;
};

#endif
