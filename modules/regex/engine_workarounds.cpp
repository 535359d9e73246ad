#include "engine_workarounds.h"

#include <string.h>

#include "pattern_rewrite.h"

namespace {

// The blocks one compile has allocated and not freed, through the hooks in place before
// it. The engine holds a few at a time (the pattern, a list of names, a workspace): a
// compile that holds more than there is room for keeps the rest untracked.
struct CompileBlocks {
  void* (*allocate)(size_t) = nullptr;
  void (*release)(void*) = nullptr;
  void* held[16] = {};
  size_t count = 0;
};
CompileBlocks g_compileBlocks;

void* noteAllocated(size_t size) {
  CompileBlocks& blocks = g_compileBlocks;
  void* block = blocks.allocate(size);
  if (block && blocks.count < sizeof(blocks.held) / sizeof(blocks.held[0])) {
    blocks.held[blocks.count++] = block;
  }
  return block;
}

void noteReleased(void* block) {
  CompileBlocks& blocks = g_compileBlocks;
  for (size_t i = 0; i < blocks.count; i++) {
    if (blocks.held[i] == block) {
      blocks.held[i] = blocks.held[--blocks.count];
      break;
    }
  }
  blocks.release(block);
}

// Whether the engine's compile records a first character or a start at line starts.
bool recordsStartData(const pcre* re) {
  int flags = 0;
  return pcre_fullinfo(re, nullptr, PCRE_INFO_FIRSTCHARACTERFLAGS, &flags) == 0 && flags != 0;
}

// The ends of the [[:<:]] and [[:>:]] items of a pattern, in order.
class WordEdgeItems : public ScanVisitor {
 public:
  WordEdgeItems(const char* pattern, int* ends, int capacity)
      : pattern_(pattern), ends_(ends), capacity_(capacity) {}
  void characterClass(const ScanClass& found) override {
    if (found.end - found.offset != 7) return;
    const char* at = pattern_ + found.offset;
    if (strncmp(at, "[[:<:]]", 7) != 0 && strncmp(at, "[[:>:]]", 7) != 0) return;
    if (count < capacity_) ends_[count] = found.end;
    count++;
  }
  int count = 0;

 private:
  const char* pattern_;
  int* ends_;
  int capacity_;
};

// Whether the engine's compile of the first `length` bytes of `text` fails with an
// offset outside them. `prefix` has room for them and a NUL.
bool failsOutside(const char* text, int length, int options, char* prefix) {
  memcpy(prefix, text, static_cast<size_t>(length));
  prefix[length] = '\0';
  const char* error = nullptr;
  int offset = 0;
  pcre* re = compileWithoutLeaks(prefix, options, &error, &offset);
  if (re) {
    pcre_free(re);
    return false;
  }
  return offset < 0 || offset > length;
}

// The engine's compile of `text`, with PCRE_NO_START_OPTIMIZE only where the compile
// without it records the start-up data that the faults it mends get wrong.
pcre* compileText(const char* text, int options, int added, const char** error, int* errorOffset) {
  const bool mayStopStartUp =
      (added & PCRE_NO_START_OPTIMIZE) && !(options & PCRE_NO_START_OPTIMIZE);
  pcre* re = compileWithoutLeaks(
      text, (options | added) & ~(mayStopStartUp ? PCRE_NO_START_OPTIMIZE : 0), error, errorOffset);
  if (!re) *errorOffset = errorOffsetInPattern(text, options | added, *errorOffset);
  if (!re || !mayStopStartUp || !recordsStartData(re)) return re;
  pcre_free(re);
  return compileWithoutLeaks(text, options | added, error, errorOffset);
}

}  // namespace

pcre* compileWithoutLeaks(const char* text, int options, const char** error, int* errorOffset) {
  CompileBlocks& blocks = g_compileBlocks;
  blocks.allocate = pcre_malloc;
  blocks.release = pcre_free;
  blocks.count = 0;
  pcre_malloc = noteAllocated;
  pcre_free = noteReleased;
  pcre* re = pcre_compile(text, options, error, errorOffset, nullptr);
  pcre_malloc = blocks.allocate;
  pcre_free = blocks.release;
  if (!re) {
    for (size_t i = 0; i < blocks.count; i++) blocks.release(blocks.held[i]);
  }
  blocks.count = 0;
  return re;
}

int errorOffsetInPattern(const char* pattern, int options, int offset) {
  const int length = static_cast<int>(strlen(pattern));
  if (offset >= 0 && offset <= length) return offset;
  // The engine reads the text from its start and stops at the first error, so the item
  // it failed in is the first whose prefix of the pattern fails outside it too: found
  // by halving, a few compiles on this rare path.
  WordEdgeItems counting(pattern, nullptr, 0);
  scanPattern(pattern, options, &counting);
  int* ends = new int[static_cast<size_t>(counting.count) + 1];
  char* prefix = new char[static_cast<size_t>(length) + 1];
  int found = length;
  if (ends && prefix) {
    WordEdgeItems recording(pattern, ends, counting.count);
    scanPattern(pattern, options, &recording);
    int low = 0;
    int high = recording.count;  // ends[high] is taken to fail
    while (low < high) {
      const int middle = low + (high - low) / 2;
      if (failsOutside(pattern, ends[middle], options, prefix)) {
        high = middle;
      } else {
        low = middle + 1;
      }
    }
    if (low < recording.count) found = ends[low];
  }
  delete[] ends;
  delete[] prefix;
  return found;
}

pcre* compileWithWorkarounds(const char* pattern, int options, const PatternFacts& facts,
                             const char** error, int* errorOffset) {
  const int added = workaroundOptions(facts);
  if (!facts.rewrite) {
    return compileText(pattern, options, added, error, errorOffset);
  }
  PatternRewrite rewrite;
  if (!rewrite.make(pattern, options)) {
    *error = REGEX_OUT_OF_MEMORY;
    *errorOffset = 0;
    return nullptr;
  }
  const char* text = rewrite.text() ? rewrite.text() : pattern;
  pcre* re = compileText(text, options, added, error, errorOffset);
  if (!re && text != pattern) {
    if (rewrite.removesErrors()) {
      *errorOffset = rewrite.originalOffset(*errorOffset);
      return nullptr;
    }
    // The edits keep the meaning, so the plugin's own text fails the same way, and its
    // report is the one to give. Where it compiles after all (the added groups took the
    // text past one of the engine's limits), it is used as it stands.
    re = compileText(pattern, options, added, error, errorOffset);
  }
  if (re && rewrite.refusal()) {
    pcre_free(re);
    *error = rewrite.refusal();
    *errorOffset = rewrite.refusalOffset();
    return nullptr;
  }
  return re;
}

int workaroundOptionsOf(const pcre* re) {
  unsigned long options = 0;
  pcre_fullinfo(re, nullptr, PCRE_INFO_OPTIONS, &options);
  return static_cast<int>(options) & (PCRE_NO_START_OPTIMIZE | PCRE_NO_AUTO_POSSESS);
}
