/*
 * Prints each note at once and collects it in one function-local static list, which takeNotes
 * empties by swapping in a new one.
 */
#include "notes.h"

#include <stdio.h>

namespace {
std::vector<std::string>& kept() {
  static std::vector<std::string> notes;
  return notes;
}
}  // namespace

void addNote(const char* kind, const std::string& text) {
  fflush(stdout);
  fprintf(stderr, "regex-try: %s: %s\n", kind, text.c_str());
  kept().push_back(std::string(kind) + ": " + text);
}

std::vector<std::string> takeNotes() {
  std::vector<std::string> notes;
  notes.swap(kept());
  return notes;
}
