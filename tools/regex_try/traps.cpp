/*
 * Finds likely reasons why a pattern, a template or a subject behaves unexpectedly, and words them
 * as warnings, notes or hint strings. Examining the pattern comes first: it compiles the pattern
 * directly with PCRE and keeps plain facts in a PatternInfo, which the template and non-ASCII
 * checks then read, doing nothing when the compile failed. The two hint functions serve a run that
 * has already failed or found nothing, and return an empty string when there is nothing to say.
 * Each pattern compiled here is released in the same function, so no engine memory outlives a
 * call.
 */
#include "traps.h"

#include <pcre.h>
#include <string.h>

#include "ascii.h"        // the module's isDigit, isWordChar
#include "engine_info.h"  // the module's walk of the name table
#include "host.h"
#include "notes.h"
#include "report.h"  // quoted
#include "session.h"

namespace {

bool hasNonAscii(const std::string& text) {
  for (char c : text) {
    // Where char is signed, bytes from 0x80 up are negative, so without the cast this test would
    // never be true.
    if (static_cast<unsigned char>(c) >= 0x80) return true;
  }
  return false;
}

// The pattern as the host passes it: its first 16383 bytes.
std::string passed(const std::string& text) {
  // The cut counts bytes, so it can fall inside a multi-byte character; a shorter text comes back
  // whole.
  return text.substr(0, host::Host::kStringBufferSize - 1);
}

// The escapes of `pattern` whose meaning PCRE_UCP widens, each once, in the order met:
// "\b and \w".
std::string asciiClassEscapes(const std::string& pattern) {
  std::string seen;
  for (size_t i = 0; i + 1 < pattern.size(); i++) {
    if (pattern[i] != '\\') continue;
    const char c = pattern[++i];  // an escaped backslash is skipped whole
    if (strchr("bBwWdDsS", c) && seen.find(c) == std::string::npos) seen += c;
  }
  std::string listed;
  for (size_t i = 0; i < seen.size(); i++) {
    // The separator depends on the position: b, w and d give "\b, \w and \d", while a single
    // escape gets none.
    listed += (i == 0 ? "" : i + 1 == seen.size() ? " and " : ", ") + std::string("\\") + seen[i];
  }
  return listed;
}

}  // namespace

PatternInfo examinePattern(const std::string& pattern, int options) {
  PatternInfo info;
  const char* error = nullptr;
  int offset = 0;
  // PCRE_NO_UTF8_CHECK is masked out so that PCRE validates a UTF-8 pattern itself; a malformed
  // one then fails to compile instead of being read unchecked.
  pcre* re = pcre_compile(passed(pattern).c_str(), options & ~PCRE_NO_UTF8_CHECK, &error, &offset,
                          nullptr);
  if (!re) return info;
  info.compiled = true;
  unsigned long compiledOptions = 0;
  pcre_fullinfo(re, nullptr, PCRE_INFO_CAPTURECOUNT, &info.captureCount);
  // The options are read back from the compiled pattern because a leading (*UTF8) or (*UCP) sets
  // them without appearing in `options`.
  if (pcre_fullinfo(re, nullptr, PCRE_INFO_OPTIONS, &compiledOptions) == 0) {
    info.utf8 = (compiledOptions & PCRE_UTF8) != 0;
    info.ucp = (compiledOptions & PCRE_UCP) != 0;
  }
  // Slot 0 stands for the whole match, so a group's number is its index: two groups need three
  // slots.
  info.names.resize(static_cast<size_t>(info.captureCount) + 1);
  const EngineNames table = engineNamesOf(re);
  for (int i = 0; i < table.count; i++) {
    // Must run before pcre_free, since PCRE's name table is part of the compiled pattern; the
    // strings kept here are copies.
    if (table.group(i) < info.names.size()) info.names[table.group(i)] = table.name(i);
  }
  pcre_free(re);
  return info;
}

void warnUnknownReferences(const std::string& tmpl, const PatternInfo& info) {
  if (!info.compiled) return;
  // Reads past the end as '\0', which is neither a digit nor '{', so the lookahead below needs no
  // bounds checks.
  auto at = [&](size_t k) { return k < tmpl.size() ? tmpl[k] : '\0'; };
  auto unknownNumber = [&](const std::string& written, int n) {
    warning("the template's " + written + " is kept as written: the pattern has no group " +
            std::to_string(n) + " (its groups are 0 to " + std::to_string(info.captureCount) + ")");
  };
  // Read as the module reads a template: "$" and "\" open a reference, and a reference
  // that is not one is text again from the character after it.
  for (size_t i = 0; i < tmpl.size(); i++) {
    if (tmpl[i] != '$' && tmpl[i] != '\\') continue;
    const char next = at(i + 1);
    if (isDigit(next)) {
      // Two digits are taken whenever they are there, whatever the group count: with three groups
      // "$12" is reported as group 12, not read as group 1 and a "2". In "$123" the 3 is text.
      const size_t digits = isDigit(at(i + 2)) ? 2 : 1;
      const int n = std::stoi(tmpl.substr(i + 1, digits));
      if (n > info.captureCount) unknownNumber(tmpl.substr(i, digits + 1), n);
      i += digits;
    } else if (next == '{') {
      size_t end = i + 2;
      while (end < tmpl.size() && tmpl[end] != '}') end++;
      // With no closing brace only the "$" or "\" is passed over, so in "${a$5" the "$5" is still
      // checked.
      if (end == tmpl.size()) continue;
      const std::string inside = tmpl.substr(i + 2, end - (i + 2));
      bool name = !inside.empty() && inside.size() <= 32;
      for (char c : inside) name = name && isWordChar(c);
      if (!name) continue;  // "${1x}", "${}", "${a$1}": text, no reference
      const std::string written = tmpl.substr(i, end + 1 - i);
      if (isDigit(inside[0])) {
        if (inside.size() > 2) continue;  // "${123}": "${12" and "3}" as text
        const int n = std::stoi(inside);
        if (n > info.captureCount) unknownNumber(written, n);
        i = end;
        continue;
      }
      bool known = false;
      // Unnamed slots hold "", which cannot equal `inside`, as that is not empty here.
      for (const std::string& groupName : info.names) known = known || groupName == inside;
      if (known) {
        i = end;
        continue;
      }
      std::string names;
      for (const std::string& groupName : info.names) {
        // PCRE can allow several groups to share a name, so each is listed once. The angle
        // brackets make the search exact: "a" is not taken as listed because "<ab>" is.
        if (!groupName.empty() && names.find("<" + groupName + ">") == std::string::npos) {
          names += (names.empty() ? "" : ", ") + ("<" + groupName + ">");
        }
      }
      warning("the template's " + written +
              " is kept as written: the pattern has no group of that name (" +
              (names.empty() ? "it names none" : "its names are " + names) + ")");
      i++;  // the name and "}" are read again as text
    } else {
      i++;
    }
  }
}

void noteNonAscii(const std::string& what, const std::string& subject, const std::string& pattern,
                  const PatternInfo& info) {
  // Only the bytes that reach the engine count, so non-ASCII text beyond the host's limit raises
  // no note.
  if (!info.compiled || !hasNonAscii(passed(subject))) return;
  if (!info.utf8) {
    note(what + " holds non-ASCII bytes and the pattern is not UTF-8: the engine takes each of " +
         "its " + std::to_string(passed(subject).size()) +
         " bytes for a character; for UTF-8, pass -o utf8 or begin the pattern with (*UTF8)");
  }
  const std::string escapes = asciiClassEscapes(pattern);
  if (!info.ucp && !escapes.empty()) {
    // The list contains a space only when it names two or more escapes, which decides between
    // "knows" and "know".
    const bool several = escapes.find(' ') != std::string::npos;
    note("the pattern's " + escapes + (several ? " know" : " knows") +
         " only ASCII letters, digits and white space without PCRE_UCP, and " + what +
         " holds non-ASCII bytes; for Unicode letters, pass " +
         (info.utf8 ? "-o ucp or begin the pattern with (*UCP)"
                    : "-o utf8,ucp or begin the pattern with (*UTF8)(*UCP)"));
  }
}

size_t utf8BreakAt(const std::string& text) {
  // The engine's own check: with a vector of two, a subject that is not UTF-8 leaves the
  // offset of the character where it breaks in its first cell.
  const char* error = nullptr;
  int offset = 0;
  // An empty pattern matches any valid subject at once, so the UTF-8 check is what can fail. If
  // this compile fails, npos is returned too, so npos alone does not prove the text valid.
  pcre* re = pcre_compile("", PCRE_UTF8, &error, &offset, nullptr);
  if (!re) return std::string::npos;
  int ovector[2] = {-1, -1};
  // For "ab", a byte 0xFF and "cd", the result is 2. The explicit length keeps zero bytes from
  // ending the check early.
  const int rc =
      pcre_exec(re, nullptr, text.c_str(), static_cast<int>(text.size()), 0, 0, ovector, 2);
  pcre_free(re);
  return rc == PCRE_ERROR_BADUTF8 && ovector[0] >= 0 ? static_cast<size_t>(ovector[0])
                                                     : std::string::npos;
}

std::string afterMatchingError(int code, const std::string& subject) {
  if (code == PCRE_ERROR_BADUTF8) {
    // Cut as the host cuts it, so that the offset refers to the bytes the engine was given.
    const std::string text = passed(subject);
    const size_t at = utf8BreakAt(text);
    if (at == std::string::npos) return "";
    return "the subject stops being UTF-8 at byte " + std::to_string(at) + ", " +
           quoted(text.substr(at, 1));
  }
  // For (a+)+ the ways to split a run double with each letter: "aaaa" has 8, and a failing match
  // may try them all.
  if (code == PCRE_ERROR_MATCHLIMIT) {
    return "the match needed too much work or time, as a repeat inside a repeat such as (a+)+ "
           "does on a text that almost matches; give the repeat one way to match: a character "
           "class, a possessive repeat (?:...)++ or an atomic group (?>...)";
  }
  return "";
}

std::string swappedArguments(host::Session& session, const std::string& subject,
                             const std::string& pattern, int options) {
  // A subject without any of these characters is plain text to the engine, so no hint is sought
  // and the session is left untouched.
  if (subject.find_first_of("\\[](){}*+?^$|.") == std::string::npos) return "";
  // Through the module, which refuses the patterns whose compile would hold it up.
  session.reset();
  const cell handle = session.compileEx(subject, options);
  if (handle <= 0) return "";
  // The roles are exchanged here: the handle comes from the subject, and the pattern is passed as
  // the text to search.
  const cell rc = session.call("regex_match_c", {session.string(pattern), handle, session.ref()});
  // Freed before the result is examined, so that neither return below leaves the handle open.
  session.free(handle);
  // Errors and plain non-matches both end here, so a hint is given only for a swap that really
  // matches.
  if (rc <= 0) return "";
  return "the subject comes first, then the pattern; the other way round, '" + subject +
         "' as the pattern matches '" + pattern + "'";
}
