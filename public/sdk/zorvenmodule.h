// Module side of the Zorven SDK: the exported entry points, the host function slots
// filled at attach, the MF_ aliases module code calls them through, and MF_LogError.
// The module configures it through its own moduleconfig.h.
#ifndef ZORVEN_SDK_ZORVENMODULE_H
#define ZORVEN_SDK_ZORVENMODULE_H

#include <stddef.h>

#include "moduleconfig.h"
#include "zorven_interface.h"

#define ZORVEN_EXPORT extern "C" __attribute__((visibility("default")))

// Slot type of a host function that is requested and stored but never called.
typedef void (*PFN_STORED_ONLY)();

#define ZORVEN_REQUEST(name, type, kind) extern type g_fn_##name;
#define ZORVEN_REQUEST_AS(name, slot, type, kind) extern type g_fn_##slot;
#include "zorven_requests.def"
#undef ZORVEN_REQUEST
#undef ZORVEN_REQUEST_AS

// The host's request callback, kept from attach; never called afterwards.
extern PFN_REQ_FNPTR g_fn_RequestFunction;

#define MF_AddNatives g_fn_AddNatives
#define MF_GetAmxString g_fn_GetAmxString
#define MF_SetAmxString g_fn_SetAmxString
#define MF_GetAmxAddr g_fn_GetAmxAddr
#define MF_AmxFindPublic g_fn_amx_FindPublic
#define MF_AmxPush g_fn_amx_Push
#define MF_AmxExec g_fn_amx_Exec

// Formats the message (at most 3070 characters, longer output is cut) and hands it to
// the host's error log as the argument of "[%s] %s" under the module's log tag.
void MF_LogError(AMX* amx, int err, const char* fmt, ...) __attribute__((format(printf, 3, 4)));

// One request of the attach walk, for the walk itself and for tests of its order.
struct ZorvenRequest {
  const char* name;
  void* slot;  // address of the g_fn_ slot; every slot is one pointer wide
  bool required;
};
extern const ZorvenRequest g_ZorvenRequests[];
extern const size_t g_ZorvenRequestCount;

extern zorven_module_info_s g_ModuleInfo;

// Hooks the module supplies, named by its configuration.
void FN_ZORVEN_ATTACH();
void FN_ZORVEN_DETACH();

ZORVEN_EXPORT int ZORVEN_Query(int* interfaceVersion, zorven_module_info_s* moduleInfo);
ZORVEN_EXPORT int ZORVEN_Attach(PFN_REQ_FNPTR reqFnptrFunc);
ZORVEN_EXPORT int ZORVEN_Detach();
ZORVEN_EXPORT int ZORVEN_CheckGame(const char* game);
ZORVEN_EXPORT int ZORVEN_PluginsLoaded();
ZORVEN_EXPORT void ZORVEN_PluginsUnloaded();
ZORVEN_EXPORT void ZORVEN_PluginsUnloading();

#endif
