/*
 * replay_main.cpp - runs a fuzz target over kept inputs: every file in the
 * folders named on the command line (missing folders are skipped). A
 * finding aborts, as it does under libFuzzer; otherwise it prints how many
 * inputs ran.
 */
#include <dirent.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "fuzz/fuzz_input.h"

int main(int argc, char **argv) {
  int ran = 0;
  for (int i = 1; i < argc; ++i) {
    std::vector<std::string> files;
    if (DIR *d = opendir(argv[i])) {
      while (dirent *e = readdir(d))
        if (e->d_name[0] != '.')
          files.push_back(std::string(argv[i]) + "/" + e->d_name);
      closedir(d);
    }
    std::sort(files.begin(), files.end());
    for (const std::string &f : files) {
      std::ifstream in(f, std::ios::binary);
      const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in),
                                       std::istreambuf_iterator<char>()};
      std::printf("%s (%zu bytes)\n", f.c_str(), bytes.size());
      LLVMFuzzerTestOneInput(bytes.data(), bytes.size());
      ++ran;
    }
  }
  std::printf("replayed: %d passed, 0 failed\n", ran);
  return 0;
}
