#include "report.h"

#include <stdio.h>
#include <wchar.h>

#include <nlohmann/json.hpp>

#include "option_names.h"

namespace {

// Length of the well-formed UTF-8 sequence starting at `i`, or 0.
size_t utf8SequenceAt(const std::string& s, size_t i) {
  const unsigned char lead = static_cast<unsigned char>(s[i]);
  size_t length = lead >= 0xF0 && lead <= 0xF4 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC2 ? 2 : 0;
  if (length == 0 || lead > 0xF4 || i + length > s.size()) {
    return 0;
  }
  for (size_t k = 1; k < length; k++) {
    if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) {
      return 0;
    }
  }
  return length;
}

// The code point of the UTF-8 sequence of `length` bytes at `i`.
unsigned codePointAt(const std::string& s, size_t i, size_t length) {
  static const unsigned char kLeadBits[] = {0, 0x7F, 0x1F, 0x0F, 0x07};
  unsigned code = static_cast<unsigned char>(s[i]) & kLeadBits[length];
  for (size_t k = 1; k < length; k++) {
    code = (code << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
  }
  return code;
}

// Shows the bytes: printable ASCII and whole UTF-8 characters as they are, other bytes
// as \n, \t, \r or \xNN, escapes the engine reads as the same characters. In a quoted
// text (`quoting`) " and \ are escaped as well. `columns`, when given, receives the
// terminal columns taken by the characters that end at or before byte `upTo`, so that
// a caret can stand under the character that holds that byte.
std::string shown(const std::string& bytes, bool quoting, size_t upTo, size_t* columns) {
  std::string out;
  size_t columnsBefore = 0;
  for (size_t i = 0; i < bytes.size();) {
    const size_t start = out.size();
    const unsigned char c = static_cast<unsigned char>(bytes[i]);
    const size_t sequence = c >= 0x80 ? utf8SequenceAt(bytes, i) : 0;
    const unsigned code = sequence > 0 ? codePointAt(bytes, i, sequence) : c;
    size_t consumed = 1;
    int width = -1;  // the terminal's columns, where they are not the bytes shown
    if (quoting && (c == '"' || c == '\\')) {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\t') {
      out += "\\t";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c >= 0x20 && c < 0x7F) {
      out += static_cast<char>(c);
    } else if (sequence > 0 && code >= 0xA0) {
      // A combining character takes no column, a wide one two, one the terminal
      // cannot size one.
      consumed = sequence;
      out.append(bytes, i, consumed);
      width = wcwidth(static_cast<wchar_t>(code));
      width = width < 0 ? 1 : width;
    } else {
      // Control characters (C1 ones too) and bytes that are not UTF-8, byte by byte.
      char hex[8];
      snprintf(hex, sizeof hex, "\\x%02X", c);
      out += hex;
    }
    if (i + consumed <= upTo) {
      columnsBefore += width < 0 ? out.size() - start : static_cast<size_t>(width);
    }
    i += consumed;
  }
  if (columns) {
    *columns = columnsBefore;
  }
  return out;
}

std::string withMeaning(cell value, const std::string& meaning) {
  return meaning.empty() ? std::to_string(value) : std::to_string(value) + " (" + meaning + ")";
}

}  // namespace

std::string quoted(const std::string& bytes) {
  return "\"" + shown(bytes, true, 0, nullptr) + "\"";
}

namespace {

std::string hex(const std::string& bytes) {
  static const char kDigits[] = "0123456789abcdef";
  std::string out;
  for (unsigned char c : bytes) {
    out += kDigits[c >> 4];
    out += kDigits[c & 0x0F];
  }
  return out;
}

std::string groupLabel(const RecordedPair& pair) {
  std::string label = "  group " + std::to_string(pair.number);
  if (!pair.name.empty()) label += " <" + pair.name + ">";
  return label;
}

}  // namespace

void printMatches(const Report& report) {
  for (size_t m = 0; m < report.matches.size(); m++) {
    const RecordedMatch& match = report.matches[m];
    for (const RecordedPair& pair : match.pairs) {
      std::string label = pair.number == 0 ? "match " + std::to_string(m) : groupLabel(pair);
      const std::string mark =
          pair.number == 0 && report.replace && !match.replaced ? " (not replaced)" : "";
      if (pair.start == -1 && pair.end == -1) {
        printf("%s: unset%s\n", label.c_str(), mark.c_str());
      } else {
        printf("%s at %d-%d: %s%s\n", label.c_str(), pair.start, pair.end,
               quoted(pair.text).c_str(), mark.c_str());
      }
    }
    for (const RecordedPair& pair : match.notRecorded) {
      printf("%s: not recorded\n", groupLabel(pair).c_str());
    }
  }
}

void printText(const Report& report) {
  for (const NativeCall& call : report.calls) {
    printf("%s returned %s\n", call.native.c_str(),
           withMeaning(call.returned, call.meaning).c_str());
    if (call.showCell) {
      printf("  result cell: %s\n", call.cellWritten
                                        ? withMeaning(call.cellValue, call.cellMeaning).c_str()
                                        : "not written");
    }
  }
  if (report.haveGroups) {
    printf("regex_capture_count returned %s\n",
           withMeaning(report.captureCount, "capturing groups").c_str());
    for (const RecordedPair& group : report.groups) printf("%s\n", groupLabel(group).c_str());
  }
  if (report.rejected) {
    // The pattern as typed, with the caret under the character at the error offset. The
    // message is shown as the plugin receives it, between quotes, as on standard error.
    size_t column = 0;
    const std::string pattern =
        shown(report.pattern, false, static_cast<size_t>(report.errorOffset), &column);
    printf("error: \"%s\"\n  %s\n  %s^\n", shown(report.errorMessage, false, 0, nullptr).c_str(),
           pattern.c_str(), std::string(column, ' ').c_str());
  }
  printMatches(report);
  if (report.haveText) {
    printf("text: %s\n", quoted(report.text).c_str());
  }
  for (const std::string& line : report.log) {
    printf("log: %s\n", quoted(line).c_str());
  }
}

void printTextOnly(const Report& report) {
  if (report.haveText) {
    printf("%s\n", report.text.c_str());
    return;
  }
  if (report.replace) {
    // Nothing replaced, or a matching error: the plugin's string is as it was.
    if (!report.rejected) printf("%s\n", report.subject.c_str());
    return;
  }
  for (const RecordedMatch& match : report.matches) {
    std::string line;
    for (const RecordedPair& pair : match.pairs) {
      if (pair.number > 0) line += '\t';
      line += pair.start == -1 && pair.end == -1 ? "\\N" : pair.text;
    }
    printf("%s\n", line.c_str());
  }
}

void printJson(const Report& report, bool pretty) {
  using json = nlohmann::ordered_json;
  json calls = json::array();
  for (const NativeCall& call : report.calls) {
    json entry = {{"native", call.native}, {"return", call.returned}, {"meaning", call.meaning}};
    if (call.showCell) {
      entry["result_cell"] = call.cellWritten ? json(call.cellValue) : json(nullptr);
    }
    calls.push_back(entry);
  }
  json out = {{"command", report.command}, {"calls", calls}};
  if (report.rejected) {
    out["error"] = {{"message", report.errorMessage},
                    {"offset", report.errorOffset},
                    {"message_hex", hex(report.errorMessage)}};
  }
  out["substrings"] = report.substrings;
  json matches = json::array();
  for (size_t m = 0; m < report.matches.size(); m++) {
    const RecordedMatch& recorded = report.matches[m];
    json match;
    json groups = json::array();
    for (const RecordedPair& pair : recorded.pairs) {
      json entry = {
          {"substring", pair.index}, {"start", pair.start}, {"end", pair.end}, {"text", pair.text}};
      entry["text_hex"] = hex(pair.text);
      if (pair.number == 0) {
        match = {{"match", m}};
        match.update(entry);
      } else {
        json group = {{"group", pair.number},
                      {"name", pair.name.empty() ? json(nullptr) : json(pair.name)}};
        group.update(entry);
        groups.push_back(group);
      }
    }
    match["groups"] = groups;
    json notRecorded = json::array();
    for (const RecordedPair& pair : recorded.notRecorded) {
      notRecorded.push_back(
          {{"group", pair.number}, {"name", pair.name.empty() ? json(nullptr) : json(pair.name)}});
    }
    match["groups_not_recorded"] = notRecorded;
    if (report.replace) match["replaced"] = recorded.replaced;
    matches.push_back(match);
  }
  out["matches"] = matches;
  if (report.haveText) {
    out["text"] = report.text;
  }
  out["log"] = report.log;
  out["status"] = report.status;
  // Added fields, after the first ones.
  out["json_version"] = kJsonVersion;
  if (report.line > 0) out["line"] = report.line;
  json substringsHex = json::array();
  for (const std::string& substring : report.substrings) substringsHex.push_back(hex(substring));
  out["substrings_hex"] = substringsHex;
  if (report.haveText) out["text_hex"] = hex(report.text);
  if (report.haveGroups) {
    json groups = json::array();
    for (const RecordedPair& group : report.groups) {
      groups.push_back({{"group", group.number},
                        {"name", group.name.empty() ? json(nullptr) : json(group.name)}});
    }
    out["capture_count"] = report.captureCount;
    out["groups"] = groups;
  }
  if (report.matchFailed) {
    const std::string name = errorCodeName(report.errorCode);
    out["match_error"] = {{"code", report.errorCode},
                          {"name", name.empty() ? json(nullptr) : json(name)}};
  }
  json logHex = json::array();
  for (const std::string& line : report.log) logHex.push_back(hex(line));
  out["log_hex"] = logHex;
  out["warnings"] = report.notes;
  // Bytes that are not UTF-8 (a cut sequence, a Latin-1 subject) become U+FFFD in the
  // text fields; the _hex fields beside them hold the bytes.
  printf("%s\n", out.dump(pretty ? 2 : -1, ' ', false, json::error_handler_t::replace).c_str());
}
