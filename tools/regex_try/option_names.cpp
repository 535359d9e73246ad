/*
 * Translates between names and numbers through static tables that are built on first use.
 * parseNamedValues cuts a list into items, trims each one, tries it as a number and then as a
 * table name, and ORs the results. listNames lays a table out as wrapped lines, and errorCodeName
 * searches the error table by value.
 */
#include "option_names.h"

#include <ctype.h>
#include <errno.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <pcre.h>

#include "plugin_contract.h"

// #macro spells the argument before it is expanded, so one argument gives both the constant's name
// and its number. The alias is null here; an entry that has one is written out in full, as utf8
// is.
#define OPTION(name, macro) \
  { name, #macro, macro, nullptr }

const std::vector<NamedValue>& compileOptionNames() {
  // The options pcre_compile accepts; matching-time options would make it fail.
  static const std::vector<NamedValue> names = {
      OPTION("caseless", PCRE_CASELESS),
      OPTION("multiline", PCRE_MULTILINE),
      OPTION("dotall", PCRE_DOTALL),
      OPTION("extended", PCRE_EXTENDED),
      OPTION("anchored", PCRE_ANCHORED),
      OPTION("dollar_endonly", PCRE_DOLLAR_ENDONLY),
      OPTION("extra", PCRE_EXTRA),
      OPTION("ungreedy", PCRE_UNGREEDY),
      {"utf8", "PCRE_UTF8", PCRE_UTF8, "utf"},
      OPTION("no_auto_capture", PCRE_NO_AUTO_CAPTURE),
      OPTION("no_utf8_check", PCRE_NO_UTF8_CHECK),
      OPTION("auto_callout", PCRE_AUTO_CALLOUT),
      OPTION("never_utf", PCRE_NEVER_UTF),
      OPTION("no_auto_possess", PCRE_NO_AUTO_POSSESS),
      OPTION("firstline", PCRE_FIRSTLINE),
      OPTION("dupnames", PCRE_DUPNAMES),
      OPTION("newline_cr", PCRE_NEWLINE_CR),
      OPTION("newline_lf", PCRE_NEWLINE_LF),
      OPTION("newline_crlf", PCRE_NEWLINE_CRLF),
      OPTION("newline_any", PCRE_NEWLINE_ANY),
      OPTION("newline_anycrlf", PCRE_NEWLINE_ANYCRLF),
      OPTION("bsr_anycrlf", PCRE_BSR_ANYCRLF),
      OPTION("bsr_unicode", PCRE_BSR_UNICODE),
      OPTION("javascript_compat", PCRE_JAVASCRIPT_COMPAT),
      OPTION("no_start_optimize", PCRE_NO_START_OPTIMIZE),
      OPTION("ucp", PCRE_UCP),
  };
  return names;
}

const std::vector<NamedValue>& replaceFlagNames() {
  static const std::vector<NamedValue> names = {
      OPTION("default", REGEX_FORMAT_DEFAULT),
      OPTION("nocopy", REGEX_FORMAT_NOCOPY),
      OPTION("firstonly", REGEX_FORMAT_FIRSTONLY),
      OPTION("cut-at-end", REGEX_FORMAT_CUT_AT_END),
  };
  return names;
}

#define ERROR_CODE(macro) \
  { #macro, #macro, macro, nullptr }

const std::vector<NamedValue>& errorCodeNames() {
  // Codes that share a value with an older name are listed under the 8-bit name.
  static const std::vector<NamedValue> names = {
      ERROR_CODE(PCRE_ERROR_NOMATCH),        ERROR_CODE(PCRE_ERROR_NULL),
      ERROR_CODE(PCRE_ERROR_BADOPTION),      ERROR_CODE(PCRE_ERROR_BADMAGIC),
      ERROR_CODE(PCRE_ERROR_UNKNOWN_OPCODE), ERROR_CODE(PCRE_ERROR_NOMEMORY),
      ERROR_CODE(PCRE_ERROR_NOSUBSTRING),    ERROR_CODE(PCRE_ERROR_MATCHLIMIT),
      ERROR_CODE(PCRE_ERROR_CALLOUT),        ERROR_CODE(PCRE_ERROR_BADUTF8),
      ERROR_CODE(PCRE_ERROR_BADUTF8_OFFSET), ERROR_CODE(PCRE_ERROR_PARTIAL),
      ERROR_CODE(PCRE_ERROR_BADPARTIAL),     ERROR_CODE(PCRE_ERROR_INTERNAL),
      ERROR_CODE(PCRE_ERROR_BADCOUNT),       ERROR_CODE(PCRE_ERROR_RECURSIONLIMIT),
      ERROR_CODE(PCRE_ERROR_BADNEWLINE),     ERROR_CODE(PCRE_ERROR_BADOFFSET),
      ERROR_CODE(PCRE_ERROR_SHORTUTF8),      ERROR_CODE(PCRE_ERROR_RECURSELOOP),
      ERROR_CODE(PCRE_ERROR_JIT_STACKLIMIT), ERROR_CODE(PCRE_ERROR_BADMODE),
      ERROR_CODE(PCRE_ERROR_BADENDIANNESS),  ERROR_CODE(PCRE_ERROR_BADLENGTH),
  };
  return names;
}

namespace {
bool parseNumber(const std::string& item, int* value) {
  // strtoll would read an empty item as 0 with nothing left over, and so accept it.
  if (item.empty()) {
    return false;
  }
  // strtoll sets errno on overflow but does not clear it on success, so an older error would
  // reject a good number.
  errno = 0;
  char* end = nullptr;
  // Parsed wider than a cell so that both readings fit the range check: -1 and 4294967295 give the
  // same 32 bits, while 4294967296 is refused.
  const long long n = strtoll(item.c_str(), &end, 0);
  // Options are a 32-bit cell: accept what fits in one, read as signed or unsigned.
  if (errno != 0 || *end != '\0' || n < INT32_MIN || n > static_cast<long long>(UINT32_MAX)) {
    return false;
  }
  *value = static_cast<int>(static_cast<uint32_t>(n));
  return true;
}

// The cast matters because tolower is undefined for negative values other than EOF, which a plain
// char above 0x7F can be.
int folded(char c) { return c == '-' ? '_' : tolower(static_cast<unsigned char>(c)); }

// Names are equal when they differ only in case and in "-" against "_".
bool sameName(const std::string& item, const char* name) {
  // Most entries have a null alias, which matches nothing.
  if (!name || item.size() != strlen(name)) {
    return false;
  }
  for (size_t i = 0; i < item.size(); i++) {
    if (folded(item[i]) != folded(name[i])) {
      return false;
    }
  }
  return true;
}

std::string trimmed(const std::string& text) {
  const size_t first = text.find_first_not_of(" \t");
  return first == std::string::npos ? ""
                                    : text.substr(first, text.find_last_not_of(" \t") - first + 1);
}
}  // namespace

// "caseless | 0x4" splits into "caseless" (1) and "0x4" (4) and gives 5. An empty text or a
// trailing separator leaves an empty item, which is refused. The caller's value is written only
// once every item has parsed.
bool parseNamedValues(const std::string& text, const std::vector<NamedValue>& table, int* value,
                      std::string* bad) {
  int result = 0;
  size_t start = 0;
  for (;;) {
    const size_t separator = text.find_first_of(",|", start);
    const std::string item =
        trimmed(text.substr(start, separator == std::string::npos ? separator : separator - start));
    int itemValue = 0;
    bool known = parseNumber(item, &itemValue);
    // A number skips the names, and the first matching entry wins.
    for (const NamedValue& entry : table) {
      if (!known && (sameName(item, entry.name) || sameName(item, entry.alias) ||
                     sameName(item, entry.constant))) {
        itemValue = entry.value;
        known = true;
      }
    }
    if (!known) {
      *bad = item;
      return false;
    }
    result |= itemValue;
    if (separator == std::string::npos) {
      break;
    }
    start = separator + 1;
  }
  *value = result;
  return true;
}

std::vector<std::string> listNames(const std::vector<NamedValue>& table, size_t width) {
  // Starting with one empty line keeps back() valid; an empty table returns just that line.
  std::vector<std::string> lines(1);
  for (size_t i = 0; i < table.size(); i++) {
    std::string item = table[i].name;
    if (table[i].alias) {
      item += std::string(" (or ") + table[i].alias + ")";
    }
    if (i + 1 < table.size()) {
      item += ",";
    }
    // The 1 counts the joining space. At width 20, "default, nocopy," takes 16, so "firstonly,"
    // starts a new line, and "cut-at-end" another because 10 + 1 + 10 is 21. An item longer than
    // the width is not split but stands alone on its line.
    if (!lines.back().empty() && lines.back().size() + 1 + item.size() > width) {
      lines.emplace_back();
    }
    lines.back() += (lines.back().empty() ? "" : " ") + item;
  }
  return lines;
}

std::string errorCodeName(int code) {
  // The first entry with the value wins, so table order decides between names that share a code.
  for (const NamedValue& entry : errorCodeNames()) {
    if (entry.value == code) {
      return entry.name;
    }
  }
  return "";
}
