// Allocation policy shared by the module's containers.
//
// Blocks come from the global operator new and go back through operator delete, so in
// the module they rest on its own operators (calloc and free, and the allocation
// counters of the instrumented file) like every other allocation it makes. A block that
// cannot be had is a null result, which the container reports to its caller.
#ifndef ZORVEN_CONTAINERS_ALLOCATOR_POLICIES_H
#define ZORVEN_CONTAINERS_ALLOCATOR_POLICIES_H

#include <stddef.h>

#include <new>

class SystemAllocatorPolicy {
 public:
  // Null when the block cannot be had (the module's operator new never throws).
  void* am_malloc(size_t bytes) { return ::operator new(bytes); }
  void am_free(void* block) { ::operator delete(block); }
};

#endif
