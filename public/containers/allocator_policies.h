// Allocation policy shared by the module's containers.
//
// The module has no way to report a failed container allocation to a plugin, so the
// policy ends the process with a recognisable line instead of handing back a null
// that every caller would have to test.
#ifndef ZORVEN_CONTAINERS_ALLOCATOR_POLICIES_H
#define ZORVEN_CONTAINERS_ALLOCATOR_POLICIES_H

#include <stddef.h>
#include <stdio.h>
#include <stdlib.h>

class SystemAllocatorPolicy {
 public:
  // Never returns null: a failed allocation aborts the process.
  void* am_malloc(size_t bytes) {
    void* block = malloc(bytes);
    if (!block) {
      reportOutOfMemory();
    }
    return block;
  }

  void am_free(void* block) { free(block); }

  // A size computation that would wrap around is treated as exhausted memory.
  [[noreturn]] void reportAllocationOverflow() { reportOutOfMemory(); }

  [[noreturn]] void reportOutOfMemory() {
    fputs("OUT OF MEMORY\n", stderr);
    abort();
  }
};

#endif
