// The text the engine compiles for a pattern whose facts call for a rewrite
// (engine_workarounds.h): the plugin's text with a few edits that keep its meaning, its
// groups and their names, and the way back from an offset in the new text to one in
// the plugin's, for the engine's error reports.
#ifndef REGEX_PATTERN_REWRITE_H
#define REGEX_PATTERN_REWRITE_H

#include <stddef.h>

#include "Vector.h"

class PatternRewrite {
 public:
  PatternRewrite() = default;
  ~PatternRewrite();
  PatternRewrite(const PatternRewrite&) = delete;
  PatternRewrite& operator=(const PatternRewrite&) = delete;

  // Reads `pattern`, compiled with `options`, and makes its edits. False when memory
  // ran out.
  bool make(const char* pattern, int options);

  // The rewritten text; null when the pattern needs no edit.
  const char* text() const { return text_; }
  // Whether the edits remove text the engine would reject (a comment in a repeat):
  // then the engine's report on the new text is the one that counts.
  bool removesErrors() const { return removesErrors_; }
  // The offset in the plugin's text of `offset` in text(): an offset inside added text
  // is where that text was added.
  int originalOffset(int offset) const;

  // Why the pattern is refused once the engine has compiled the text, with the offset
  // in the plugin's text; null when it is not.
  const char* refusal() const { return refusal_; }
  int refusalOffset() const { return refusalOffset_; }

  struct Edit {
    int offset;  // in the plugin's text
    int removed;
    const char* inserted;
    int insertedLength;
  };

 private:
  Vector<Edit> edits_;
  char* text_ = nullptr;
  bool removesErrors_ = false;
  const char* refusal_ = nullptr;
  int refusalOffset_ = 0;
};

#endif
