// The module frame: entry points, the attach walk over the request table, the module
// info record and MF_LogError.
#include "zorvenmodule.h"

#include <stdarg.h>
#include <stdio.h>
#include <string.h>

#define ZORVEN_REQUEST(name, type, kind) type g_fn_##name = nullptr;
#define ZORVEN_REQUEST_AS(name, slot, type, kind) type g_fn_##slot = nullptr;
#include "zorven_requests.def"
#undef ZORVEN_REQUEST
#undef ZORVEN_REQUEST_AS

PFN_REQ_FNPTR g_fn_RequestFunction = nullptr;

#define REQUIRED true
#define OPTIONAL false
#define ZORVEN_REQUEST(name, type, kind) {#name, &g_fn_##name, kind},
#define ZORVEN_REQUEST_AS(name, slot, type, kind) {#name, &g_fn_##slot, kind},
const ZorvenRequest g_ZorvenRequests[] = {
#include "zorven_requests.def"
};
#undef ZORVEN_REQUEST
#undef ZORVEN_REQUEST_AS
#undef REQUIRED
#undef OPTIONAL
const size_t g_ZorvenRequestCount = sizeof(g_ZorvenRequests) / sizeof(g_ZorvenRequests[0]);

#ifdef MODULE_RELOAD_ON_MAPCHANGE
#define ZORVEN_MODULE_RELOAD 1
#else
#define ZORVEN_MODULE_RELOAD 0
#endif

zorven_module_info_s g_ModuleInfo = {
    MODULE_NAME,          MODULE_AUTHOR, nullptr /* version, set at load */,
    ZORVEN_MODULE_RELOAD, MODULE_LOGTAG, MODULE_LIBRARY,
    MODULE_LIBCLASS,
};

namespace {
// The version string lives in another unit; copying it in a static initializer keeps
// the record complete before the host can call any entry point.
struct ModuleInfoVersion {
  ModuleInfoVersion() { g_ModuleInfo.version = MODULE_VERSION; }
} s_moduleInfoVersion;
}  // namespace

ZORVEN_EXPORT int ZORVEN_Query(int* interfaceVersion, zorven_module_info_s* moduleInfo) {
  if (!interfaceVersion || !moduleInfo) {
    return ZORVEN_PARAM;
  }
  if (*interfaceVersion != ZORVEN_INTERFACE_VERSION) {
    *interfaceVersion = ZORVEN_INTERFACE_VERSION;
    return ZORVEN_IFVERS;
  }
  *moduleInfo = g_ModuleInfo;
  return ZORVEN_OK;
}

ZORVEN_EXPORT int ZORVEN_Attach(PFN_REQ_FNPTR reqFnptrFunc) {
  if (!reqFnptrFunc) {
    return ZORVEN_PARAM;
  }
  g_fn_RequestFunction = reqFnptrFunc;
  for (size_t i = 0; i < g_ZorvenRequestCount; i++) {
    const ZorvenRequest& request = g_ZorvenRequests[i];
    void* answer = reqFnptrFunc(request.name);
    // The slots have distinct function pointer types of one pointer's width.
    memcpy(request.slot, &answer, sizeof(answer));
    if (!answer && request.required) {
      return ZORVEN_FUNC_NOT_PRESENT;
    }
  }
  FN_ZORVEN_ATTACH();
  return ZORVEN_OK;
}

ZORVEN_EXPORT int ZORVEN_Detach() {
  FN_ZORVEN_DETACH();
  return ZORVEN_OK;
}

ZORVEN_EXPORT int ZORVEN_CheckGame(const char* /*game*/) { return ZORVEN_GAME_OK; }

ZORVEN_EXPORT int ZORVEN_PluginsLoaded() { return ZORVEN_OK; }

ZORVEN_EXPORT void ZORVEN_PluginsUnloaded() {}

ZORVEN_EXPORT void ZORVEN_PluginsUnloading() {}

void MF_LogError(AMX* amx, int err, const char* fmt, ...) {
  // The formatter gets one byte less than the buffer: at most 3070 characters.
  char message[3072];
  va_list ap;
  va_start(ap, fmt);
  vsnprintf(message, sizeof(message) - 1, fmt, ap);
  va_end(ap);
  // The message goes in as data, so a per-cent sign in it is not read as a directive.
  g_fn_LogErrorFunc(amx, err, "[%s] %s", MODULE_LOGTAG, message);
}
