// The replacement engine: after a global match, the subject with each match replaced,
// written into the caller's bounded buffer. It reads the match's results through a
// MatchView only, takes each match's replacement from a ReplacementSource (the
// template's pieces, or texts given per match), and writes every byte of output
// through a BoundedWriter.
//
// Three paths give one result. The one pass builds it straight into the buffer while
// every intermediate text of the splice fits (and, cutting at the end, builds what fits
// and counts the rest). The splice path splices each replacement where its match
// stands, with the cut rules of an in-place splice, once the text outgrows its buffer or
// matches overlap. The whole-then-cut path, for a cut-at-end replace whose matches
// overlap, splices in a buffer that holds the uncut text and cuts that.
#ifndef REGEX_REPLACER_H
#define REGEX_REPLACER_H

#include <stddef.h>

#include "bounded_writer.h"
#include "match_view.h"
#include "replace_template.h"

// What each match is replaced with. A path may ask for the same match's replacement
// more than once (to measure it, then to write it), and must get the same bytes. Each
// kind of source hands its writing function to this base; a function pointer rather
// than a virtual call, so that code built with run-time type information (the tests
// under UBSan) links against the module's code, which is built without it.
class ReplacementSource {
 public:
  // Writes the replacement of match `match`, whose pairs are the `count` from flat
  // index `baseIndex` of the view, into `out`, stopping at its first cut.
  void write(BoundedWriter& out, const MatchView& view, size_t match, size_t baseIndex,
             size_t count) const {
    mWrite(this, out, view, match, baseIndex, count);
  }

 protected:
  using WriteFunction = void (*)(const ReplacementSource* self, BoundedWriter& out,
                                 const MatchView& view, size_t match, size_t baseIndex,
                                 size_t count);
  explicit ReplacementSource(WriteFunction write) : mWrite(write) {}

 private:
  WriteFunction mWrite;
};

// The replacement a template gives for each match; every reference reads the subject
// copy, so all of them see the text as it was before the replace changed it.
class TemplateReplacement final : public ReplacementSource {
 public:
  // `text`: the template's text that `pieces` were read from.
  TemplateReplacement(const ReplaceTemplate& pieces, const char* text)
      : ReplacementSource(&TemplateReplacement::writeOne), mPieces(pieces), mText(text) {}

 private:
  static void writeOne(const ReplacementSource* self, BoundedWriter& out, const MatchView& view,
                       size_t match, size_t baseIndex, size_t count);
  const ReplaceTemplate& mPieces;
  const char* mText;
};

// A replacement text given for each match, in match order (`texts[k]` for match k,
// `texts` holding one per match of the view).
struct ReplacementText {
  const char* chars;
  size_t length;
};
class GivenReplacements final : public ReplacementSource {
 public:
  explicit GivenReplacements(const ReplacementText* texts)
      : ReplacementSource(&GivenReplacements::writeOne), mTexts(texts) {}

 private:
  static void writeOne(const ReplacementSource* self, BoundedWriter& out, const MatchView&,
                       size_t match, size_t, size_t) {
    const ReplacementText& text = static_cast<const GivenReplacements*>(self)->mTexts[match];
    out.write(text.chars, text.length);
  }
  const ReplacementText* mTexts;
};

// Which paths a replace may take: the one pass first (what Replace does), or the
// splice and whole-then-cut paths alone (the reference the one pass must equal).
enum class ReplacePaths { OnePassFirst, SpliceOnly };

class Replacer {
 public:
  // Results of the paths besides a count of replacements.
  static const int kNoMemory = -1;
  static const int kNotInOnePass = -2;

  // `view`: the results of the global match of the text to rewrite.
  Replacer(const MatchView& view, const ReplacementSource& source) : mView(view), mSource(source) {}

  // Rewrites `text` (the subject as matched, in a buffer of textMaxLen >= 1 bytes) with
  // every match replaced, or as the flags say (plugin_contract.h). The number of
  // replacements made, or kNoMemory with the text as it was. An empty view replaces
  // nothing: 0, the text emptied under REGEX_FORMAT_NOCOPY.
  int replace(char* text, size_t textMaxLen, int flags, ReplacePaths paths) const;

  // The paths alone, on the text as matched. onePass gives kNotInOnePass, the text
  // half-written, when the splice path must decide: a replacement would have to be cut
  // (or exactly fills the room left, which cannot be told apart from a cut), or a match
  // overlaps the one before it (\K); cutting at the end, only for an overlap.
  int onePass(char* text, size_t textMaxLen, int flags) const;
  int splice(char* text, size_t textMaxLen, int flags) const;
  int wholeThenCut(char* text, size_t textMaxLen, int flags) const;

  // The replacement of match `match` (pairs from flat index `baseIndex`) into `out`.
  void write(BoundedWriter& out, size_t match, size_t baseIndex, size_t count) const {
    mSource.write(out, mView, match, baseIndex, count);
  }
  // Its length, counted up to `limit`.
  size_t measure(size_t limit, size_t match, size_t baseIndex, size_t count) const {
    BoundedWriter counter(nullptr, limit);
    write(counter, match, baseIndex, count);
    return counter.length();
  }

 private:
  const MatchView mView;
  const ReplacementSource& mSource;
};

// The text a caller declared less room for than its string holds, cut to fit: at most
// textMaxLen - 1 (>= 0) characters, in UTF-8 mode between characters so that a cut
// leaves valid text valid. Returns the length.
size_t fitText(char* text, size_t textMaxLen, bool utf8);

// What RegEx::Replace does, with the template's pieces read into `pieces`: fits the
// text, reads the template, matches globally and replaces through `paths`. -1 engine
// error or no memory (code in the pattern's mErrorOffset; the text untouched), 0 no
// match, otherwise the replacements made.
int replaceWithTemplate(RegEx& pattern, ReplaceTemplate& pieces, char* text, size_t textMaxLen,
                        const char* tmpl, size_t tmplLength, int flags, ReplacePaths paths);

// The last step of a replace whose replacements come from any source: after `text`
// (textMaxLen >= 1 bytes) was fitted to textLen characters (fitText) and matched
// globally, replaces the matches of the pattern's results. The replacements made, or
// -1 when memory ran out (the results then cleared, PCRE_ERROR_NOMEMORY in the
// pattern's mErrorOffset, the text as it was).
int replaceMatches(RegEx& pattern, char* text, size_t textMaxLen, size_t textLen,
                   const ReplacementSource& source, int flags, ReplacePaths paths);

#endif
