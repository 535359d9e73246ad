// Kinds of ASCII character, as the engine reads a pattern's syntax and the module reads
// a template: the same bytes whatever the host's locale, which <ctype.h> would follow.
#ifndef REGEX_ASCII_H
#define REGEX_ASCII_H

inline bool isDigit(char c) { return c >= '0' && c <= '9'; }

// A letter, a digit or "_": what \w matches without PCRE_UCP, what a group name is made
// of, and what the quoting of a text leaves unescaped.
inline bool isWordChar(char c) {
  return isDigit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
}

#endif
