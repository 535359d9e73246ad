// The host's view of the module file: query, attach with every kind of answer, the
// other entry points, and the allocation operators it exports.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>

#include <iterator>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "host.h"

namespace {

// The requests in the order the host must see them; the optional ones are rows 12, 13
// and 84 to 96.
// clang-format off
const char* const kRequests[] = {
    "BuildPathname", "BuildPathnameR", "PrintSrvConsole", "GetModname", "Log", "LogError",
    "MergeDefinitionFile", "Format", "RegisterFunction", "RegisterFunctionEx",
    "GetConfigManager", "RegModuleFrameFunc", "UnregModuleFrameFunc", "GetAmxScript",
    "FindAmxScriptByAmx", "FindAmxScriptByName", "LoadAmxScript", "LoadAmxScriptEx",
    "UnloadAmxScript", "GetAmxScriptName", "SetAmxString", "SetAmxStringUTF8Char",
    "SetAmxStringUTF8Cell", "GetAmxString", "GetAmxStringNull", "GetAmxStringLen",
    "FormatAmxString", "CopyAmxMemory", "GetAmxAddr", "GetAmxVectorNull", "amx_Exec",
    "amx_Execv", "amx_FindPublic", "amx_Allot", "amx_FindNative", "AddNatives",
    "AddNewNatives", "RaiseAmxError", "RegisterForward", "RegisterSPForward",
    "RegisterSPForwardByName", "UnregisterSPForward", "ExecuteForward", "PrepareCellArray",
    "PrepareCharArray", "PrepareCellArrayA", "PrepareCharArrayA", "IsPlayerValid",
    "GetPlayerName", "GetPlayerIP", "IsPlayerInGame", "IsPlayerBot", "IsPlayerAuthorized",
    "GetPlayerTime", "GetPlayerPlayTime", "GetPlayerCurweapon", "GetPlayerTeamID",
    "GetPlayerTeam", "GetPlayerDeaths", "GetPlayerMenu", "GetPlayerKeys", "IsPlayerAlive",
    "GetPlayerFrags", "IsPlayerConnecting", "IsPlayerHLTV", "GetPlayerArmor",
    "GetPlayerHealth", "GetPlayerFlags", "GetPlayerEdict", "amx_Push", "SetPlayerTeamInfo",
    "PlayerPropAddr", "RegAuthFunc", "UnregAuthFunc", "FindLibrary", "AddLibraries",
    "RemoveLibraries", "OverrideNatives", "GetLocalInfo", "AmxReregister", "MessageBlock",
    "CellToReal", "RealToCell", "GetEngineFuncs", "GetGlobalVars", "IsExtensionMode",
    "GetRehldsApi", "GetRehldsHookchains", "GetRehldsFuncs", "GetRehldsServerData",
    "GetRehldsMessageManager", "GetGameDllFuncs", "GetUserMsgId", "RegModuleMsgHandler",
    "UnregModuleMsgHandler", "RegModuleMsgBeginHandler"};
// clang-format on
const size_t kRequestCount = sizeof(kRequests) / sizeof(kRequests[0]);

bool optionalRow(size_t number) { return number == 12 || number == 13 || number >= 84; }

// The nine first, in their order, then the natives added after them.
const char* const kNatives[] = {"regex_compile",       "regex_compile_ex",  "regex_match",
                                "regex_match_c",       "regex_match_all",   "regex_match_all_c",
                                "regex_substr",        "regex_replace",     "regex_free",
                                "regex_match_count",   "regex_match_start", "regex_match_groups",
                                "regex_substr_offset", "regex_substr_name", "regex_capture_count",
                                "regex_quote",         "regex_replace_fn",  "regex_reply"};

class Handshake : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    ASSERT_TRUE(host.load(REGEX_MODULE_PATH, &error)) << error;
  }
  std::vector<std::string> nativeNames() {
    std::vector<std::string> names;
    for (const AMX_NATIVE_INFO& n : host.natives()) names.push_back(n.name);
    return names;
  }
  host::Host host;
};

TEST_F(Handshake, QueryWithAnotherInterfaceVersionAnswersFourAndLeavesTheRecord) {
  for (int version : {3, 5, 0, -4, 400}) {
    int asked = version;
    zorven_module_info_s info;
    memset(&info, 0xAB, sizeof(info));
    EXPECT_EQ(host.query(&asked, &info), ZORVEN_IFVERS) << version;
    EXPECT_EQ(asked, 4);
    const unsigned char* raw = reinterpret_cast<const unsigned char*>(&info);
    for (size_t i = 0; i < sizeof(info); i++) ASSERT_EQ(raw[i], 0xAB);
  }
}

TEST_F(Handshake, QueryWithANullArgumentWritesNothing) {
  int asked = 3;
  EXPECT_EQ(host.query(&asked, nullptr), ZORVEN_PARAM);
  EXPECT_EQ(asked, 3);
  zorven_module_info_s info;
  EXPECT_EQ(host.query(nullptr, &info), ZORVEN_PARAM);
}

TEST_F(Handshake, QueryWithVersionFourCopiesTheModuleInfo) {
  int asked = 4;
  zorven_module_info_s info;
  memset(&info, 0, sizeof(info));
  ASSERT_EQ(host.query(&asked, &info), ZORVEN_OK);
  EXPECT_STREQ(info.name, "RegEx");
  EXPECT_STREQ(info.author, "Zorven Dev Team");
  EXPECT_TRUE(std::regex_match(info.version, std::regex(REGEX_PROJECT_VERSION "\\.\\d+")))
      << info.version;
  EXPECT_EQ(info.reload, 1);
  EXPECT_STREQ(info.logtag, "REGEX");
  EXPECT_STREQ(info.library, "regex");
  ASSERT_NE(info.libclass, nullptr);
  EXPECT_STREQ(info.libclass, "");
}

TEST_F(Handshake, AttachRequestsEveryNameInOrderAndRegistersTheNatives) {
  ASSERT_EQ(host.attach(), ZORVEN_OK);
  EXPECT_EQ(host.requests(), std::vector<std::string>(kRequests, kRequests + kRequestCount));
  EXPECT_EQ(nativeNames(), std::vector<std::string>(std::begin(kNatives), std::end(kNatives)));
  EXPECT_EQ(host.detach(), ZORVEN_OK);
}

// Each row answered null in turn: a required row ends the attach right there, an
// optional one is stored and the walk goes on.
TEST_F(Handshake, EachRequiredRowIsRequiredAndEachOptionalRowIsNot) {
  size_t required = 0;
  for (size_t i = 0; i < kRequestCount; i++) {
    host::Host fresh;
    std::string error;
    ASSERT_TRUE(fresh.load(REGEX_MODULE_PATH, &error)) << error;
    fresh.answerNullFor({kRequests[i]});
    const int rc = fresh.attach();
    if (optionalRow(i + 1)) {
      EXPECT_EQ(rc, ZORVEN_OK) << kRequests[i];
      EXPECT_EQ(fresh.requests().size(), kRequestCount) << kRequests[i];
      EXPECT_EQ(fresh.natives().size(), std::size(kNatives)) << kRequests[i];
      fresh.detach();
    } else {
      required++;
      EXPECT_EQ(rc, ZORVEN_FUNC_NOT_PRESENT) << kRequests[i];
      EXPECT_EQ(fresh.requests().size(), i + 1) << kRequests[i];
      EXPECT_TRUE(fresh.natives().empty()) << kRequests[i];
    }
  }
  EXPECT_EQ(required, 81u);
}

TEST_F(Handshake, MissingFirstOrLastRequiredFunction) {
  host.answerNullFor({"BuildPathname"});
  EXPECT_EQ(host.attach(), ZORVEN_FUNC_NOT_PRESENT);
  EXPECT_EQ(host.requests().size(), 1u);
  host.clearRequests();
  host.answerNullFor({"RealToCell"});
  EXPECT_EQ(host.attach(), ZORVEN_FUNC_NOT_PRESENT);
  EXPECT_EQ(host.requests().size(), 83u);
  EXPECT_TRUE(host.natives().empty());
  // A later attach asks for everything again from the first row.
  host.clearRequests();
  host.answerNullFor({});
  EXPECT_EQ(host.attach(), ZORVEN_OK);
  EXPECT_EQ(host.requests().size(), kRequestCount);
  host.detach();
}

TEST_F(Handshake, EveryOptionalRowNullStillAttaches) {
  std::set<std::string> optional;
  for (size_t i = 0; i < kRequestCount; i++) {
    if (optionalRow(i + 1)) optional.insert(kRequests[i]);
  }
  ASSERT_EQ(optional.size(), 15u);
  host.answerNullFor(optional);
  EXPECT_EQ(host.attach(), ZORVEN_OK);
  EXPECT_EQ(host.requests().size(), kRequestCount);
  EXPECT_EQ(host.natives().size(), std::size(kNatives));
  // The natives work although RegModuleFrameFunc and the rest were null.
  host::Plugin plugin;
  const cell handle =
      host.call(plugin, "regex_compile",
                {plugin.string("a+"), plugin.ref(0), plugin.array(64), 63, plugin.string("")});
  EXPECT_EQ(handle, 1);
  host.detach();
}

TEST_F(Handshake, AttachWithoutACallbackIsAParameterError) {
  EXPECT_EQ(host.attachWith(nullptr), ZORVEN_PARAM);
  EXPECT_TRUE(host.natives().empty());
}

TEST_F(Handshake, OtherEntryPointsAlwaysSucceed) {
  EXPECT_EQ(host.checkGame("cstrike"), ZORVEN_GAME_OK);
  EXPECT_EQ(host.checkGame(nullptr), ZORVEN_GAME_OK);
  EXPECT_EQ(host.pluginsLoaded(), ZORVEN_OK);
  host.pluginsUnloading();
  host.pluginsUnloaded();
  EXPECT_EQ(host.detach(), ZORVEN_OK);  // before any attach: nothing to destroy
}

// Fills a block of `bytes` with 0xEE and frees it, so that the next allocation of that
// size is likely to get the same dirty memory back. The stores go through a volatile
// pointer: stores into a block that is freed next are dead, and the compiler drops them.
void freeDirtyBlock(size_t bytes) {
  volatile unsigned char* block = static_cast<unsigned char*>(malloc(bytes));
  for (size_t i = 0; i < bytes; i++) block[i] = 0xEE;
  free(const_cast<unsigned char*>(block));
}

// Valgrind's heap never hands a freed block straight back, and what malloc gives there
// is undefined memory that a test must not read: the heap cannot be dirtied under it.
bool underValgrind() {
  const char* preload = getenv("LD_PRELOAD");
  return preload && strstr(preload, "vgpreload");
}

size_t nonZeroBytes(const unsigned char* block, size_t bytes) {
  size_t count = 0;
  for (size_t i = 0; i < bytes; i++) count += block[i] != 0;
  return count;
}

// The operators the module exports, called as the module calls them.
TEST_F(Handshake, AllocationOperatorsGiveZeroedMemoryAndIgnoreNull) {
  void* lib = dlopen(REGEX_MODULE_PATH, RTLD_NOW | RTLD_LOCAL | RTLD_NOLOAD);
  ASSERT_NE(lib, nullptr);
  using New = void* (*)(size_t);
  using Delete = void (*)(void*);
  struct Pair {
    const char* name;
    New allocate;
    Delete release;
  };
  const Pair pairs[] = {
      {"new", reinterpret_cast<New>(dlsym(lib, "_Znwj")),
       reinterpret_cast<Delete>(dlsym(lib, "_ZdlPv"))},
      {"new[]", reinterpret_cast<New>(dlsym(lib, "_Znaj")),
       reinterpret_cast<Delete>(dlsym(lib, "_ZdaPv"))},
  };
  const size_t kBytes = 4096;
  for (const Pair& pair : pairs) {
    SCOPED_TRACE(pair.name);
    ASSERT_TRUE(pair.allocate && pair.release);
    // The heap must hand out dirty memory, or zeroes would prove nothing about the
    // operator: most of a plain allocation after a dirty free is not zero. (Under
    // valgrind an operator that leaves bytes unset is caught as a read of them.)
    if (!underValgrind()) {
      freeDirtyBlock(kBytes);
      unsigned char* probe = static_cast<unsigned char*>(malloc(kBytes));
      ASSERT_NE(probe, nullptr);
      const size_t dirty = nonZeroBytes(probe, kBytes);
      free(probe);
      ASSERT_GT(dirty, kBytes / 2) << "the heap gave back clean memory";
    }

    freeDirtyBlock(kBytes);
    unsigned char* block = static_cast<unsigned char*>(pair.allocate(kBytes));
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(nonZeroBytes(block, kBytes), 0u);
    pair.release(block);
    pair.release(nullptr);
  }
  dlclose(lib);
}

}  // namespace
