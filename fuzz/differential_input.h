// What the differential fuzz targets (the JIT's and the time bound's) share: how they
// read a pattern and its subjects from their input, and how they print a text in a report.
#ifndef REGEX_FUZZ_DIFFERENTIAL_INPUT_H
#define REGEX_FUZZ_DIFFERENTIAL_INPUT_H

#include <stdint.h>
#include <stdio.h>

#include <string>
#include <vector>

#include "fuzz_input.h"
#include "pattern_generator.h"

// How the differential targets read a pattern and its subjects from their input. The
// pattern is the text as it stands (`literal`) or what the generator makes of the text's
// choices.
inline std::string decodedPattern(const std::string& text, bool literal) {
  if (literal) return text;
  Choices choices(text);
  return PatternGenerator(choices).pattern();
}
// The subjects: `literal`, the next (mode >> 4) % 4 + 1 texts as they stand; otherwise
// those generated from the next text.
inline std::vector<std::string> decodedSubjects(FuzzInput& in, bool literal, uint8_t mode) {
  if (!literal) return generatedSubjects(in.text());
  std::vector<std::string> subjects;
  for (int i = 0; i <= ((mode >> 4) & 3); i++) subjects.push_back(in.text());
  return subjects;
}

// `s` with every byte outside printable ASCII, and the backslash, as \xHH; cut after
// `max` bytes, with its length then said.
inline std::string printable(const std::string& s, size_t max = SIZE_MAX) {
  std::string out;
  for (size_t i = 0; i < s.size() && i < max; i++) {
    const unsigned char ch = static_cast<unsigned char>(s[i]);
    if (ch >= 0x20 && ch < 0x7F && ch != '\\') {
      out += static_cast<char>(ch);
    } else {
      char hex[8];
      snprintf(hex, sizeof(hex), "\\x%02X", ch);
      out += hex;
    }
  }
  if (s.size() > max) out += "... (" + std::to_string(s.size()) + " bytes)";
  return out;
}

#endif
