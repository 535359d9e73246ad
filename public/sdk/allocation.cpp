// The module's global allocation operators. Every new and delete in the module lands
// here (the linker binds the module's own calls to these definitions), so objects,
// character arrays and the blocks of containers come zero-filled from calloc, and a
// failure is a null result, never an exception.
#include <stdlib.h>

#include <new>

#include "zorvenmodule.h"

#define ZORVEN_OPERATOR __attribute__((visibility("default")))

#ifdef ZORVEN_ALLOCATION_HOOKS
#include <malloc.h>

#include "allocation_hooks.h"

namespace {
ZorvenAllocationHooks g_hooks;

void* allocate(size_t size) {
  if (++g_hooks.news == g_hooks.failAt) {
    return nullptr;
  }
  void* block = calloc(1, size);
  g_hooks.liveBytes += malloc_usable_size(block);
  return block;
}
void release(void* ptr) {
  if (ptr) {
    g_hooks.deletes++;
    g_hooks.liveBytes -= malloc_usable_size(ptr);
    free(ptr);
  }
}
}  // namespace

ZORVEN_EXPORT ZorvenAllocationHooks* ZORVEN_TestAllocationHooks() { return &g_hooks; }
#else
namespace {
inline void* allocate(size_t size) { return calloc(1, size); }
inline void release(void* ptr) {
  if (ptr) {
    free(ptr);
  }
}
}  // namespace
#endif

ZORVEN_OPERATOR void* operator new(size_t size) { return allocate(size); }

ZORVEN_OPERATOR void* operator new[](size_t size) { return allocate(size); }

ZORVEN_OPERATOR void operator delete(void* ptr) noexcept { release(ptr); }

ZORVEN_OPERATOR void operator delete[](void* ptr) noexcept { release(ptr); }
