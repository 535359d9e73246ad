// Loads a module file the way the host does and prints what the host would see: the
// module info record and the natives it registers. A quick check for a server admin
// that a module file loads, and which version it is.
#include <stdio.h>

#include <string>

#include "host.h"

int main(int argc, char** argv) {
  if (argc != 2 || argv[1][0] == '-') {
    fprintf(stderr, "usage: %s MODULE.so\n", argv[0]);
    return 2;
  }
  host::Host host;
  std::string error;
  if (!host.load(argv[1], &error)) {
    fprintf(stderr, "%s\n", error.c_str());
    return 2;
  }
  int version = ZORVEN_INTERFACE_VERSION;
  zorven_module_info_s info;
  const int rc = host.query(&version, &info);
  if (rc != ZORVEN_OK) {
    fprintf(stderr, "query failed: %d (module speaks interface version %d)\n", rc, version);
    return 2;
  }
  printf("name:     %s\nauthor:   %s\nversion:  %s\nlibrary:  %s\nlog tag:  %s\nreload:   %d\n",
         info.name, info.author, info.version, info.library, info.logtag, info.reload);
  if (host.attach() != ZORVEN_OK) {
    fprintf(stderr, "attach failed\n");
    return 2;
  }
  printf("natives:  %zu\n", host.natives().size());
  for (const AMX_NATIVE_INFO& native : host.natives()) printf("  %s\n", native.name);
  host.detach();
  return 0;
}
