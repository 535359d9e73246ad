// The regex module's identity, fixed at build time.
#ifndef REGEX_MODULECONFIG_H
#define REGEX_MODULECONFIG_H

#include "versionlib.h"

#define MODULE_NAME "RegEx"
#define MODULE_VERSION ZORVEN_VERSION
#define MODULE_AUTHOR "Zorven Dev Team"
#define MODULE_LOGTAG "REGEX"
#define MODULE_LIBRARY "regex"
#define MODULE_LIBCLASS ""
#define MODULE_RELOAD_ON_MAPCHANGE

#define FN_ZORVEN_ATTACH OnZorvenAttach
#define FN_ZORVEN_DETACH OnZorvenDetach

#endif
