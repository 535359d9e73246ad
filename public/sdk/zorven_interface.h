// The contract between the Zorven host and a module: the Pawn types that cross it, the
// module info record, the entry points' signatures and result codes, and the types of
// the host services a module calls. Both sides of the boundary include this header;
// nothing in it belongs to one side only.
#ifndef ZORVEN_SDK_ZORVEN_INTERFACE_H
#define ZORVEN_SDK_ZORVEN_INTERFACE_H

#include <stdint.h>

// The Pawn machine word. A plugin string is an array of cells, one character each.
typedef int32_t cell;
typedef uint32_t ucell;

// The calling plugin's abstract machine. Modules only pass it back to host services;
// its layout is the host's business.
struct AMX;

typedef cell (*AMX_NATIVE)(AMX* amx, cell* params);

struct AMX_NATIVE_INFO {
  const char* name;
  AMX_NATIVE func;
};

// The abstract machine's error codes a module meets: none, the code that accompanies a
// native's error report, a public that is not found, and an index that names none.
enum {
  AMX_ERR_NONE = 0,
  AMX_ERR_NATIVE = 10,
  AMX_ERR_NOTFOUND = 19,
  AMX_ERR_INDEX = 20,
};

// Seven 4-byte fields on the 32-bit target; the host receives a copy of all of them.
struct zorven_module_info_s {
  const char* name;
  const char* author;
  const char* version;
  int reload;
  const char* logtag;
  const char* library;
  const char* libclass;
};
static_assert(sizeof(void*) != 4 || sizeof(zorven_module_info_s) == 28,
              "the host copies seven 4-byte fields of the module info record");

enum { ZORVEN_INTERFACE_VERSION = 4 };

enum {
  ZORVEN_OK = 0,
  ZORVEN_IFVERS = 1,            // interface version mismatch
  ZORVEN_PARAM = 2,             // bad argument
  ZORVEN_FUNC_NOT_PRESENT = 3,  // a required host function is missing
};

enum {
  ZORVEN_GAME_OK = 0,
  ZORVEN_GAME_BAD = 1,
};

// The host's function-request callback: a function name in, the function or null out.
typedef void* (*PFN_REQ_FNPTR)(const char* name);

// The host services a module calls at run time.
typedef int (*PFN_ADD_NATIVES)(const AMX_NATIVE_INFO* natives);
typedef char* (*PFN_GET_AMXSTRING)(AMX* amx, cell address, int slot, int* length);
typedef int (*PFN_SET_AMXSTRING)(AMX* amx, cell address, const char* text, int max);
typedef cell* (*PFN_GET_AMXADDR)(AMX* amx, cell address);
typedef void (*PFN_LOG_ERROR)(AMX* amx, int err, const char* fmt, ...);
// The abstract machine's own calls: a public's index by name, a cell argument pushed
// for the next run (the last argument first), and the run of a public, which takes the
// pushed arguments. Each returns AMX_ERR_NONE or the machine's error.
typedef int (*PFN_AMX_FINDPUBLIC)(AMX* amx, const char* name, int* index);
typedef int (*PFN_AMX_PUSH)(AMX* amx, cell value);
typedef int (*PFN_AMX_EXEC)(AMX* amx, cell* retval, int index);

// Exported entry points, as the host finds them by name.
typedef int (*ZORVEN_QUERY_FN)(int* interfaceVersion, zorven_module_info_s* moduleInfo);
typedef int (*ZORVEN_ATTACH_FN)(PFN_REQ_FNPTR reqFnptrFunc);
typedef int (*ZORVEN_DETACH_FN)();
typedef int (*ZORVEN_CHECKGAME_FN)(const char* game);
typedef int (*ZORVEN_PLUGINSLOADED_FN)();
typedef void (*ZORVEN_PLUGINSUNLOADED_FN)();
typedef void (*ZORVEN_PLUGINSUNLOADING_FN)();

#endif
