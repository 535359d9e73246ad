// Random sequences of native calls on the built module file, loaded through the host
// stand-in. Each input starts from a freshly attached module, so that it replays alike.
#include <stdint.h>

#include <string>

#include "fuzz_check.h"
#include "host.h"
#include "native_sequence.h"

namespace {
host::Host& loadedHost() {
  static host::Host* host = [] {
    host::Host* h = new host::Host;
    std::string error;
    FUZZ_CHECK(h->load(REGEX_FUZZ_MODULE_PATH, &error), "%s", error.c_str());
    return h;
  }();
  return *host;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  host::Host& host = loadedHost();
  FUZZ_CHECK(host.attach() == ZORVEN_OK, "attach failed");
  host.clearRequests();
  // Room for the arrays of the natives that callbacks call inside a call.
  static host::Plugin plugin(1u << 22);
  {
    NativeSequence sequence(host, plugin);
    const std::string fault = sequence.run(data, size);
    FUZZ_CHECK(fault.empty(), "%s", fault.c_str());
  }
  host.detach();
  return 0;
}
