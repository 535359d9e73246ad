// Notes and warnings for the user: each printed on standard error as it is made (after
// what standard output holds so far, so that it stands before the results it is about)
// and kept, so that the JSON output can carry them too.
#ifndef REGEX_TRY_NOTES_H
#define REGEX_TRY_NOTES_H

#include <string>
#include <vector>

// Prints "regex-try: KIND: TEXT" on standard error and keeps "KIND: TEXT".
void addNote(const char* kind, const std::string& text);
inline void warning(const std::string& text) { addNote("warning", text); }
inline void note(const std::string& text) { addNote("note", text); }
inline void hint(const std::string& text) { addNote("hint", text); }

// The notes made since the last call, as "KIND: TEXT"; forgets them.
std::vector<std::string> takeNotes();

#endif
