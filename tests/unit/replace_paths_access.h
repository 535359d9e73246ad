// Runs each path of RegEx::Replace alone, and holds the splice path in its plain form:
// the reference that the in-place splice path must give byte for byte.
#ifndef REGEX_TESTS_REPLACE_PATHS_ACCESS_H
#define REGEX_TESTS_REPLACE_PATHS_ACCESS_H

#include <stdint.h>
#include <string.h>

#include <string>
#include <vector>

#include "CRegEx.h"
#include "replacer.h"
#include "utils.h"

// Every seam is the replacer's own interface (replacer.h) over the pattern object's public
// one: the template is read again for each call, which gives the same pieces.
struct RegExReplacePaths {
  // The whole replace without the one-pass path.
  static int splice(RegEx& r, char* text, size_t textMaxLen, const std::string& tmpl, int flags) {
    ReplaceTemplate pieces;
    return replaceWithTemplate(r, pieces, text, textMaxLen, tmpl.c_str(), tmpl.size(), flags,
                               ReplacePaths::SpliceOnly);
  }
  // Whether the one-pass path alone finishes this replace, i.e. takes no fallback.
  static bool finishesInOnePass(RegEx& r, char* text, size_t textMaxLen, const std::string& tmpl,
                                int flags) {
    ReplaceTemplate pieces;
    if (!pieces.parse(tmpl.c_str(), tmpl.size(), r) || r.MatchAll(text) != 1) return false;
    const TemplateReplacement source(pieces, tmpl.c_str());
    return Replacer(r.Results(strlen(text)), source).onePass(text, textMaxLen, flags) >= 0;
  }

  // The whole replace with each match's replacement given as a text (GivenReplacements)
  // rather than read from the template: the texts are what the template gives each
  // match, in full, so the result must be the template's on every path.
  static int givenTexts(RegEx& r, char* text, size_t textMaxLen, const std::string& tmpl, int flags,
                        ReplacePaths paths) {
    if (textMaxLen == 0) return 0;
    const size_t textLen = fitText(text, textMaxLen, r.IsUtf8());
    ReplaceTemplate pieces;
    if (!pieces.parse(tmpl.c_str(), tmpl.size(), r)) return Replacer::kNoMemory;
    if (r.MatchAll(text, textLen) == -1) return -1;
    const MatchView view = r.Results(textLen);
    const TemplateReplacement source(pieces, tmpl.c_str());
    const Replacer fromTemplate(view, source);
    std::vector<std::string> replacements;
    size_t baseIndex = 0;
    for (size_t k = 0; k < view.matches; k++) {
      std::string one(fromTemplate.measure(SIZE_MAX, k, baseIndex, view.counts[k]), '\0');
      BoundedWriter out(&one[0], one.size());
      fromTemplate.write(out, k, baseIndex, view.counts[k]);
      replacements.push_back(one);
      baseIndex += view.counts[k];
    }
    std::vector<ReplacementText> texts;
    for (const std::string& one : replacements) texts.push_back({one.data(), one.size()});
    return replaceMatches(r, text, textMaxLen, textLen, GivenReplacements(texts.data()), flags,
                          paths);
  }

  // Reads the template and matches the text (which must fit its buffer), as a replace
  // does before it chooses a path. False when there is nothing to splice.
  static bool prepare(RegEx& r, const char* text, const std::string& tmpl) {
    ReplaceTemplate pieces;
    return pieces.parse(tmpl.c_str(), tmpl.size(), r) && r.MatchAll(text) == 1;
  }
  // The splice path, or its reference, on the matches `prepare` recorded for `text`.
  static int splicePath(RegEx& r, char* text, size_t textMaxLen, const std::string& tmpl,
                        int flags) {
    ReplaceTemplate pieces;
    if (!pieces.parse(tmpl.c_str(), tmpl.size(), r)) return Replacer::kNoMemory;
    const TemplateReplacement source(pieces, tmpl.c_str());
    return Replacer(r.Results(strlen(text)), source).splice(text, textMaxLen, flags);
  }
  static int referencePath(RegEx& r, char* text, size_t textMaxLen, const std::string& tmpl,
                           int flags) {
    ReplaceTemplate pieces;
    if (!pieces.parse(tmpl.c_str(), tmpl.size(), r)) return Replacer::kNoMemory;
    const TemplateReplacement source(pieces, tmpl.c_str());
    return referenceSplicing(r, Replacer(r.Results(strlen(text)), source), text, textMaxLen, flags,
                             strlen(text));
  }
  // The length of each match's replacement, as the splice path counts it (at most
  // textMaxLen), less the length of the match's text: how the text grows, match by match.
  static std::vector<int64_t> growth(RegEx& r, size_t textMaxLen, const std::string& tmpl,
                                     size_t subjectLen) {
    std::vector<int64_t> out;
    ReplaceTemplate pieces;
    if (!pieces.parse(tmpl.c_str(), tmpl.size(), r)) return out;
    const TemplateReplacement source(pieces, tmpl.c_str());
    const MatchView view = r.Results(subjectLen);
    const Replacer replacer(view, source);
    size_t baseIndex = 0;
    for (size_t k = 0; k < view.matches; k++) {
      const size_t browsed = replacer.measure(textMaxLen, k, baseIndex, view.counts[k]);
      const RegEx::RegExSub& whole = view.whole(baseIndex);
      out.push_back(static_cast<int64_t>(browsed) -
                    (whole.end > whole.start ? whole.end - whole.start : 0));
      baseIndex += view.counts[k];
    }
    return out;
  }

 private:
  // Inserts `piece` at `pos` of the text and cuts the result at its end to the buffer's
  // textMaxLen - 1 characters.
  static void insertAt(char* text, size_t textMaxLen, size_t* textLen, size_t pos,
                       const char* piece, size_t pieceLen) {
    const size_t limit = textMaxLen - 1;
    const size_t pieceKeep = pieceLen < limit - pos ? pieceLen : limit - pos;
    const size_t tail = *textLen - pos;
    const size_t tailKeep = tail < limit - pos - pieceKeep ? tail : limit - pos - pieceKeep;
    memmove(text + pos + pieceKeep, text + pos, tailKeep);
    memcpy(text + pos, piece, pieceKeep);
    *textLen = pos + pieceKeep + tailKeep;
    text[*textLen] = '\0';
  }

  // Each replacement spliced into the text with UTIL_ReplaceEx, which finds the match's
  // text from the splice point on and moves the rest of the text; the text measured after
  // every splice. Matches x text length, and plain.
  static int referenceSplicing(RegEx& r, const Replacer& replacer, char* text, size_t textMaxLen,
                               int flags, size_t textLen) {
    const size_t subjectLen = textLen;
    const bool noCopy = (flags & REGEX_FORMAT_NOCOPY) != 0;
    const bool firstOnly = (flags & REGEX_FORMAT_FIRSTONLY) != 0;
    std::vector<char> toReplace(textMaxLen + 1), toSearch(textMaxLen + 1);
    if (noCopy) {
      text[0] = '\0';
      textLen = 0;
    }
    size_t total = 0;
    size_t baseIndex = 0;
    int64_t diffLength = 0;  // net length change of the earlier matches, at full length
    const MatchView view = r.Results(subjectLen);
    for (size_t k = 0; k < view.matches; k++) {
      const size_t count = view.counts[k];
      BoundedWriter built(toReplace.data(), textMaxLen);
      replacer.write(built, k, baseIndex, count);
      const size_t browsed = built.finish(false);
      size_t searchLen = 0;
      if (noCopy) {
        const size_t room = textMaxLen - 1 - textLen;
        const size_t n = browsed < room ? browsed : room;
        memcpy(text + textLen, toReplace.data(), n);
        textLen += n;
        text[textLen] = '\0';
        total++;
        if (firstOnly) break;
      } else {
        r.GetSubstring(baseIndex, toSearch.data(), textMaxLen, &searchLen);
        const int64_t splice = diffLength + view.whole(baseIndex).start;
        if (searchLen == 0 && browsed > 0) {
          size_t pos = textLen;
          if (splice < 0) {
            pos = 0;
          } else if (splice < static_cast<int64_t>(textLen)) {
            pos = static_cast<size_t>(splice);
          }
          insertAt(text, textMaxLen, &textLen, pos, toReplace.data(), browsed);
          total++;
        } else if (splice >= 0 && splice <= static_cast<int64_t>(textLen)) {
          char* result = UTIL_ReplaceEx(text + static_cast<size_t>(splice),
                                        textMaxLen - static_cast<size_t>(splice), toSearch.data(),
                                        searchLen, toReplace.data(), browsed, false);
          if (result) {
            total++;
            textLen = static_cast<size_t>(result - text) + strlen(result);
          }
        }
        if (firstOnly && total > 0) break;
      }
      baseIndex += count;
      diffLength += static_cast<int64_t>(browsed) - static_cast<int64_t>(searchLen);
    }
    return static_cast<int>(total);
  }
};

#endif
