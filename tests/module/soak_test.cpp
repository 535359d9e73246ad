// Many thousands of random native calls on the instrumented module file, each result
// checked as the sequence fuzzer checks it, then detach: every allocation the module
// made has been released. (Under valgrind this also shows that nothing the containers
// took from malloc is lost.)
#include <random>

#include "instrumented_module.h"
#include "module_fixture.h"
#include "native_sequence.h"

namespace {

// Random bytes biased towards short texts and pattern syntax, so that calls compile
// and match something instead of mostly rejecting noise.
std::vector<uint8_t> randomCalls(std::mt19937& rng, size_t size) {
  static const char kAlphabet[] = "ab()|*+?.\\$1{}<>xK^";
  std::vector<uint8_t> bytes(size);
  for (uint8_t& b : bytes) {
    const unsigned r = rng() % 10;
    if (r < 3)
      b = 0;
    else if (r < 7)
      b = static_cast<uint8_t>(kAlphabet[rng() % (sizeof(kAlphabet) - 1)]);
    else
      b = static_cast<uint8_t>(rng());
  }
  return bytes;
}

TEST(Soak, RandomCallsThenDetachReleaseEverything) {
  host::Host host;
  host::Plugin plugin(1u << 22);  // room for the natives that callbacks call inside a call
  std::string error;
  ZorvenAllocationHooks* hooks = loadInstrumentedModule(host, &error);
  ASSERT_NE(hooks, nullptr) << error;
  ASSERT_EQ(host.attach(), ZORVEN_OK);

  std::mt19937 rng(7);
  NativeSequence sequence(host, plugin);
  while (sequence.calls() < 10000) {
    const std::vector<uint8_t> bytes = randomCalls(rng, 2048);
    const std::string fault = sequence.run(bytes.data(), bytes.size(), 200);
    ASSERT_EQ(fault, "") << "after " << sequence.calls() << " calls";
  }
  EXPECT_GT(hooks->news, 1000u) << "the calls compiled and matched";
  EXPECT_GT(sequence.callbackRuns(), 100u) << "regex_replace_fn ran its callbacks";
  EXPECT_GT(sequence.deepest(), 1u) << "a callback ran regex_replace_fn on another handle";
  host.detach();
  EXPECT_EQ(hooks->news, hooks->deletes) << "allocations outlived the detach";
}

}  // namespace
