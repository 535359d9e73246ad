// What the engine reports of a compiled pattern, read once after the compile, and the
// walk over its name table. Header-only, on the engine's header alone, so that the
// tools and tests that read a pattern's names read them as the module does.
#ifndef REGEX_ENGINE_INFO_H
#define REGEX_ENGINE_INFO_H

#include <pcre.h>
#include <stddef.h>

// The engine's name table: `count` entries of `entrySize` bytes, sorted by name, each a
// group number in two bytes (high byte first: a pattern may have more than 255 groups)
// followed by the group's NUL-terminated name. Under PCRE_DUPNAMES or (?J) the entries of
// one name lie together.
struct EngineNames {
  const unsigned char* table = nullptr;
  int count = 0;
  int entrySize = 0;

  size_t group(int i) const {
    const unsigned char* entry = table + static_cast<size_t>(i) * static_cast<size_t>(entrySize);
    return (static_cast<size_t>(entry[0]) << 8) | entry[1];
  }
  const char* name(int i) const {
    return reinterpret_cast<const char*>(table + static_cast<size_t>(i) * entrySize + 2);
  }
};

struct EngineInfo {
  // False when the engine answered none of the questions below (the rest is then 0).
  bool complete = false;
  // The options the pattern was compiled with, leading items such as (*UTF8) included.
  unsigned long options = 0;
  int captures = 0;
  int backReferences = 0;  // the highest group a back reference names, 0 for none
  size_t size = 0;         // of the compiled pattern, in bytes
  EngineNames names;
};

// The names alone (an empty table when the pattern has none).
inline EngineNames engineNamesOf(const pcre* re) {
  EngineNames names;
  if (pcre_fullinfo(re, nullptr, PCRE_INFO_NAMECOUNT, &names.count) != 0 ||
      pcre_fullinfo(re, nullptr, PCRE_INFO_NAMEENTRYSIZE, &names.entrySize) != 0 ||
      pcre_fullinfo(re, nullptr, PCRE_INFO_NAMETABLE, &names.table) != 0 || names.count < 0 ||
      !names.table) {
    names = EngineNames();
  }
  return names;
}

inline EngineInfo engineInfoOf(const pcre* re) {
  EngineInfo info;
  info.complete = pcre_fullinfo(re, nullptr, PCRE_INFO_OPTIONS, &info.options) == 0 &&
                  pcre_fullinfo(re, nullptr, PCRE_INFO_CAPTURECOUNT, &info.captures) == 0 &&
                  pcre_fullinfo(re, nullptr, PCRE_INFO_BACKREFMAX, &info.backReferences) == 0 &&
                  pcre_fullinfo(re, nullptr, PCRE_INFO_SIZE, &info.size) == 0;
  info.names = engineNamesOf(re);
  return info;
}

#endif
