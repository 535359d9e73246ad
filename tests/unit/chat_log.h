// Chat logs made up for the tests of a replace over long texts.
#ifndef REGEX_TESTS_CHAT_LOG_H
#define REGEX_TESTS_CHAT_LOG_H

#include <ctype.h>
#include <stdio.h>

#include <random>
#include <string>
#include <vector>

// A chat log of `bytes` bytes, lines of 28 to 111 bytes, each "[hh:mm] <name> words...":
// words repeat across lines and come in three cases, so that a splice that misses its
// match finds the same word, in another case, further on; with `utf8`, some words are
// accented or in Cyrillic.
inline std::string chatLog(std::mt19937& rng, size_t bytes, bool utf8) {
  static const std::vector<std::string> words = {
      "the",  "and",  "you",  "that", "was",  "for",  "are",     "with", "his",  "they",  "at",
      "be",   "this", "have", "from", "or",   "one",  "had",     "by",   "word", "but",   "not",
      "what", "all",  "were", "we",   "when", "your", "can",     "said", "gg",   "lol",   "noob",
      "wp",   "rush", "b",    "mid",  "a",    "I",    "ok",      "2v2",  "map",  "dust2", "xd",
      "!!",   "?",    "k",    "brb",  "afk",  "zorv", "ventrix", "qu!z"};
  static const std::vector<std::string> accented = {
      "caf\xC3\xA9", "na\xC3\xAFve", "\xD0\xBF\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82",
      "\xE2\x82\xAC"
      "5",
      "\xC3\x9C"
      "ber"};
  static const std::vector<std::string> names = {"Mo20",   "Lena43",   "xX_Dark_Xx58",
                                                 "Sk8r13", "Player36", "NoobSlayer88"};
  std::string log;
  while (log.size() < bytes) {
    char stamp[16];
    snprintf(stamp, sizeof stamp, "[%02u:%02u] <", static_cast<unsigned>(rng() % 24),
             static_cast<unsigned>(rng() % 60));
    std::string line = stamp + names[rng() % names.size()] + ">";
    const size_t want = 28 + rng() % 84;
    while (line.size() + 1 < want) {
      std::string w =
          utf8 && rng() % 6 == 0 ? accented[rng() % accented.size()] : words[rng() % words.size()];
      const unsigned casing = rng() % 8;
      if (casing == 0) {
        for (char& c : w) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
      } else if (casing == 1) {
        w[0] = static_cast<char>(toupper(static_cast<unsigned char>(w[0])));
      }
      line += " " + w;
    }
    log += line + "\n";
  }
  log.resize(bytes);
  return log;
}

#endif
