// Loads the instrumented module file into a host and finds its allocation hooks
// (public/sdk/allocation_hooks.h): the count of the module's new and delete calls, and
// the call that is to fail.
#ifndef REGEX_TESTS_INSTRUMENTED_MODULE_H
#define REGEX_TESTS_INSTRUMENTED_MODULE_H

#include <dlfcn.h>

#include <string>

#include "allocation_hooks.h"
#include "host.h"

// Null, with the reason in `error`, when the file cannot be loaded or has no hooks.
inline ZorvenAllocationHooks* loadInstrumentedModule(host::Host& host, std::string* error) {
  if (!host.load(REGEX_INSTRUMENTED_MODULE_PATH, error)) return nullptr;
  void* lib = dlopen(REGEX_INSTRUMENTED_MODULE_PATH, RTLD_NOW | RTLD_LOCAL | RTLD_NOLOAD);
  if (!lib) {
    *error = "the loaded module file cannot be found again";
    return nullptr;
  }
  auto hooksFn =
      reinterpret_cast<ZORVEN_ALLOCATION_HOOKS_FN>(dlsym(lib, ZORVEN_ALLOCATION_HOOKS_SYMBOL));
  dlclose(lib);  // the host still holds it
  if (!hooksFn) {
    *error = "no " ZORVEN_ALLOCATION_HOOKS_SYMBOL " in the module file";
    return nullptr;
  }
  return hooksFn();
}

#endif
