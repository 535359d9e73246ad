// The module's global allocation operators. Every new and delete in the module lands
// here (the linker binds the module's own calls to these definitions), so objects and
// character arrays come zero-filled from calloc, and a failure is a null result, never
// an exception.
#include <stdlib.h>

#include <new>

#include "zorvenmodule.h"

#define ZORVEN_OPERATOR __attribute__((visibility("default")))

ZORVEN_OPERATOR void* operator new(size_t size) { return calloc(1, size); }

ZORVEN_OPERATOR void* operator new[](size_t size) { return calloc(1, size); }

ZORVEN_OPERATOR void operator delete(void* ptr) noexcept {
  if (ptr) {
    free(ptr);
  }
}

ZORVEN_OPERATOR void operator delete[](void* ptr) noexcept {
  if (ptr) {
    free(ptr);
  }
}
