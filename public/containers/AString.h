// AString: an owned, NUL-terminated byte string and its length.
//
// An empty string owns no storage and reads as "". Storage comes from new[], so inside
// the module it rests on the module's own allocation operators, which return null
// instead of throwing; assign() reports that case so callers can leave the text out.
#ifndef ZORVEN_CONTAINERS_ASTRING_H
#define ZORVEN_CONTAINERS_ASTRING_H

#include <stddef.h>
#include <string.h>

class AString {
 public:
  AString() : chars_(nullptr), length_(0) {}
  AString(AString&& other) : chars_(other.chars_), length_(other.length_) {
    other.chars_ = nullptr;
    other.length_ = 0;
  }
  ~AString() { delete[] chars_; }
  AString(const AString&) = delete;
  AString& operator=(const AString&) = delete;

  AString& operator=(const char* text) {
    assign(text);
    return *this;
  }

  // Replaces the text with a copy of `text`. Returns false, leaving the string empty,
  // when the copy's storage cannot be obtained.
  bool assign(const char* text) {
    delete[] chars_;
    chars_ = nullptr;
    length_ = 0;
    const size_t length = text ? strlen(text) : 0;
    if (length == 0) {
      return true;
    }
    char* copy = new char[length + 1];
    if (!copy) {
      return false;
    }
    memcpy(copy, text, length + 1);
    chars_ = copy;
    length_ = length;
    return true;
  }

  const char* chars() const { return chars_ ? chars_ : ""; }
  size_t length() const { return length_; }

  // strcmp order of chars() against `text`; 0 when equal.
  int compare(const char* text) const { return strcmp(chars(), text); }

 private:
  char* chars_;
  size_t length_;
};

#endif
