// Test builds only: the instrumented module file counts every call of its allocation
// operators and can be told to make one of them fail, as an exhausted allocator would.
// The shipped file has none of this.
#ifndef ZORVEN_SDK_ALLOCATION_HOOKS_H
#define ZORVEN_SDK_ALLOCATION_HOOKS_H

struct ZorvenAllocationHooks {
  unsigned long news;     // calls of operator new and new[] so far, failed ones included
  unsigned long deletes;  // calls of operator delete and delete[] with a non-null pointer
  // The value of `news` at which that call fails (returns null); 0 never. One failure
  // per setting: later calls succeed again.
  unsigned long failAt;
  // Bytes held by the blocks not yet deleted, as the C library sizes them.
  unsigned long liveBytes;
};

// Exported by the instrumented module file under this name.
#define ZORVEN_ALLOCATION_HOOKS_SYMBOL "ZORVEN_TestAllocationHooks"
typedef ZorvenAllocationHooks* (*ZORVEN_ALLOCATION_HOOKS_FN)();

#endif
