// Memory per live handle: what 10,000 handles of distinct patterns hold, against a bound
// computed from the engine's own sizes of the same patterns.
#ifndef REGEX_BENCH_HANDLE_MEMORY_H
#define REGEX_BENCH_HANDLE_MEMORY_H

#include <string>
#include <vector>

struct MemoryFigure {
  std::string state;     // which patterns, and what was done with them
  double perHandle;      // bytes per live handle: heap and executable memory
  double heapPerHandle;  // of which the C library's heap
  double engineSize;     // PCRE_INFO_SIZE, on average
  double jitSize;        // PCRE_INFO_JITSIZE, on average (0 for the interpreter)
  double bound;          // the 600-byte offset vector + 2 x those sizes + 200
};

// Measured in a child process of its own, which loads the shipped module file afresh, so
// that nothing else in this process moves the figures. Exits the program on failure.
std::vector<MemoryFigure> measureHandleMemory();

void printMemoryTable(const std::vector<MemoryFigure>& figures);

#endif
