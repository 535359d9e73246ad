#include "sessions.h"

#include <stdio.h>
#include <stdlib.h>

namespace {

void die(const std::string& why) {
  fprintf(stderr, "regex_bench: %s\n", why.c_str());
  exit(1);
}

// The services HostShare's natives call, as the host answers the module's requests.
PFN_GET_AMXSTRING getAmxString;
PFN_SET_AMXSTRING setAmxString;
PFN_GET_AMXADDR getAmxAddr;
// One text shared by all HostShare objects; it stays in use until setReplacedText replaces it.
std::string replacedText;

// regex_match_c and regex_match_all_c: the subject, then the result cell.
cell shareOfMatchC(AMX* amx, cell* params) {
  int length = 0;
  getAmxString(amx, params[1], 0, &length);
  *getAmxAddr(amx, params[3]) = 0;
  return 0;
}

// regex_replace: text, replacement, result cell, and the replaced text written back.
cell shareOfReplace(AMX* amx, cell* params) {
  int length = 0;
  getAmxString(amx, params[2], 0, &length);
  // A second buffer slot, so this read does not overwrite the text read into slot 0.
  getAmxString(amx, params[4], 1, &length);
  getAmxAddr(amx, params[6]);
  setAmxString(amx, params[2], replacedText.c_str(), params[3]);
  return 1;
}

cell unused(AMX*, cell*) {
  die("HostShare: a native without a host share was called");
  return 0;
}

// The module's names in the module's order, so that the lookup by name costs the same.
const AMX_NATIVE_INFO kShareNatives[] = {
    {"regex_compile", unused},
    {"regex_compile_ex", unused},
    {"regex_match", unused},
    {"regex_match_c", shareOfMatchC},
    {"regex_match_all", unused},
    {"regex_match_all_c", shareOfMatchC},
    {"regex_substr", unused},
    {"regex_replace", shareOfReplace},
    {"regex_free", unused},
    {"regex_match_count", unused},
    {"regex_match_start", unused},
    {"regex_match_groups", unused},
    {"regex_substr_offset", unused},
    {"regex_substr_name", unused},
    {"regex_capture_count", unused},
    {"regex_quote", unused},
    {nullptr, nullptr},
};

}  // namespace

void openModule(host::Session& session, const char* path) {
  std::string error;
  if (!session.open(path, &error)) die(error);
}

cell compileOrDie(host::Session& session, const std::string& pattern, const std::string& flags) {
  std::string message;
  const cell handle = session.compile(pattern, flags, &message);
  // Zero and negative handles both count as a rejection.
  if (handle <= 0) die("pattern " + pattern + " rejected: " + message);
  return handle;
}

void freeOrDie(host::Session& session, cell handle) {
  if (session.free(handle) != 1) die("regex_free failed");
}

namespace {
const char* g_modulePath = REGEX_MODULE_PATH;
}  // namespace

const char* modulePath() { return g_modulePath; }
// Keeps the pointer, not a copy, so the string must stay alive.
void setModulePath(const char* path) { g_modulePath = path; }

namespace {
// Opens the module in its constructor, so the static in shippedModule() is ready once built.
struct Shipped {
  Shipped() : session(kBenchPluginCells) { openModule(session, g_modulePath); }
  host::Session session;
};
}  // namespace

host::Session& shippedModule() {
  static Shipped shipped;
  return shipped.session;
}

HostShare::HostShare() : host_(new host::Host) {
  // The natives call through these pointers unchecked, so they are filled before the natives are
  // added. A second HostShare would overwrite them for the first.
  getAmxString = reinterpret_cast<PFN_GET_AMXSTRING>(host_->answer("GetAmxString"));
  setAmxString = reinterpret_cast<PFN_SET_AMXSTRING>(host_->answer("SetAmxString"));
  getAmxAddr = reinterpret_cast<PFN_GET_AMXADDR>(host_->answer("GetAmxAddr"));
  host_->addNatives(kShareNatives);
}

void HostShare::setReplacedText(const std::string& text) { replacedText = text; }

HostShare& hostShare() {
  static HostShare share;
  return share;
}
