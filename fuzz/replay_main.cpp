// Runs a fuzz target on saved inputs, for builds without libFuzzer: every file named on
// the command line, and every file in each directory named there. A target that finds
// a fault aborts, which fails the run.
//
//   replay_<target> PATH... [--optional PATH...]
//
// Each PATH before --optional must exist and hold at least one input, so that a corpus
// folder that is missing or was emptied fails the run instead of passing with nothing
// replayed. Those after it may be missing or empty: a target may have no regression
// inputs yet.
#include <dirent.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {
void collect(const std::string& path, std::vector<std::string>* files) {
  struct stat info;
  if (stat(path.c_str(), &info) != 0) return;
  if (!S_ISDIR(info.st_mode)) {
    files->push_back(path);
    return;
  }
  DIR* dir = opendir(path.c_str());
  if (!dir) return;
  std::vector<std::string> names;
  while (dirent* entry = readdir(dir)) {
    if (entry->d_name[0] != '.') names.push_back(entry->d_name);
  }
  closedir(dir);
  std::sort(names.begin(), names.end());
  for (const std::string& name : names) collect(path + "/" + name, files);
}
}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> files;
  bool optional = false;
  for (int i = 1; i < argc; i++) {
    if (strcmp(argv[i], "--optional") == 0) {
      optional = true;
      continue;
    }
    const size_t before = files.size();
    collect(argv[i], &files);
    if (!optional && files.size() == before) {
      fprintf(stderr, "no inputs in %s\n", argv[i]);
      return 1;
    }
  }
  if (files.empty()) {
    fprintf(stderr, "no inputs to replay\n");
    return 1;
  }
  for (const std::string& file : files) {
    std::ifstream in(file, std::ios::binary);
    const std::vector<char> bytes((std::istreambuf_iterator<char>(in)),
                                  std::istreambuf_iterator<char>());
    fprintf(stderr, "replaying %s\n", file.c_str());
    LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
  }
  printf("%zu inputs replayed\n", files.size());
  return 0;
}
