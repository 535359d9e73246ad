// Loads the instrumented module file into a host and finds its allocation hooks
// (public/sdk/allocation_hooks.h): the count of the module's new and delete calls, and
// the call that is to fail; the state of its pattern cache (pattern_cache_state.h); and
// the control of its time bound (time_bound.h).
#ifndef REGEX_TESTS_INSTRUMENTED_MODULE_H
#define REGEX_TESTS_INSTRUMENTED_MODULE_H

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <string>

#include "allocation_hooks.h"
#include "pattern_cache_state.h"
#include "session.h"
#include "time_bound.h"

// The function the loaded instrumented file exports under `symbol`, or null.
inline void* instrumentedSymbol(const char* symbol) {
  void* lib = dlopen(REGEX_INSTRUMENTED_MODULE_PATH, RTLD_NOW | RTLD_LOCAL | RTLD_NOLOAD);
  if (!lib) return nullptr;
  void* fn = dlsym(lib, symbol);
  dlclose(lib);  // the host still holds it
  return fn;
}

// Null, with the reason in `error`, when the file cannot be loaded or has no hooks.
inline ZorvenAllocationHooks* loadInstrumentedModule(host::Host& host, std::string* error) {
  if (!host.load(REGEX_INSTRUMENTED_MODULE_PATH, error)) return nullptr;
  auto hooksFn = reinterpret_cast<ZORVEN_ALLOCATION_HOOKS_FN>(
      instrumentedSymbol(ZORVEN_ALLOCATION_HOOKS_SYMBOL));
  if (!hooksFn) {
    *error = "no " ZORVEN_ALLOCATION_HOOKS_SYMBOL " in the module file";
    return nullptr;
  }
  return hooksFn();
}

// The cache's state in the instrumented file that loadInstrumentedModule loaded; null
// when it has none.
inline PatternCacheState* instrumentedPatternCache() {
  auto fn =
      reinterpret_cast<REGEX_PATTERN_CACHE_FN>(instrumentedSymbol(REGEX_PATTERN_CACHE_SYMBOL));
  return fn ? fn() : nullptr;
}

// The time bound's control in the instrumented file that loadInstrumentedModule loaded;
// null when it has none.
inline TimeBoundControl* instrumentedTimeBound() {
  auto fn = reinterpret_cast<REGEX_TIME_BOUND_FN>(instrumentedSymbol(REGEX_TIME_BOUND_SYMBOL));
  return fn ? fn() : nullptr;
}

// That control for one test: take() finds it and keeps it as it was (false when the file
// has none), raise() puts the bound out of reach, so that long matches give their answers
// under valgrind and the sanitizers too, which make them many times slower, and
// restore() puts back what take() kept.
struct TimeBoundSeam {
  TimeBoundControl* control = nullptr;
  TimeBoundControl saved{};

  bool take() {
    control = instrumentedTimeBound();
    if (control) saved = *control;
    return control != nullptr;
  }
  void raise() { control->boundNanoseconds = UINT64_MAX / 2; }
  void restore() {
    if (control) *control = saved;
    control = nullptr;
  }
};

// A test of the instrumented module file, loaded into its own host and plugin memory;
// not attached yet.
class InstrumentedModuleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    hooks = loadInstrumentedModule(host, &error);
    ASSERT_NE(hooks, nullptr) << error;
    cache = instrumentedPatternCache();
    ASSERT_NE(cache, nullptr);
  }

  host::Session session;
  host::Host& host = session.host();
  host::Plugin& plugin = session.plugin();
  ZorvenAllocationHooks* hooks = nullptr;
  PatternCacheState* cache = nullptr;
};

#endif
