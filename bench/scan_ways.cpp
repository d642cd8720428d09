// Each way of the blank scan that this processor runs, over one block of
// blanks in memory, side by side: the ways take turns, round after round,
// so that a slower moment of a shared machine falls on all of them. Prints
// each way's median in MiB/s and its ratio to the plain loop. Needs no
// benchmark library, so that it runs on the cross builds under qemu-user
// too, where a ratio says only whether a way is slower than the plain loop.
//
//   scan_ways [rounds]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "textin/blank_scan.h"

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::atoi(argv[1]) : 15;
  if (rounds < 1) {
    std::fprintf(stderr, "usage: scan_ways [rounds]\n");
    return 2;
  }
  voskel::BlankScanWay ways[voskel::kMaxBlankScanWays];
  const int count = voskel::BlankScanWays(ways);
  // Every kind of blank, as a file of blank lines holds them; larger than
  // the reader's block, so that one scan is long against the clock's grain.
  std::vector<unsigned char> block(8 << 20, ' ');
  for (std::size_t i = 0; i < block.size(); i += 19) block[i] = i % 2 ? '\t' : '\r';
  block.back() = '7';
  std::vector<std::vector<double>> seconds(static_cast<std::size_t>(count));
  for (int round = 0; round < rounds; ++round) {
    for (int w = 0; w < count; ++w) {
      const auto start = std::chrono::steady_clock::now();
      std::size_t lineEnds = 0;
      const unsigned char* end = ways[w].scan(block.data(), block.data() + block.size(), &lineEnds);
      const auto stop = std::chrono::steady_clock::now();
      if (end != block.data() + block.size() - 1) {
        std::fprintf(stderr, "scan_ways: the %s way stopped at %td of %zu\n", ways[w].name, end - block.data(),
                     block.size());
        return 1;
      }
      seconds[static_cast<std::size_t>(w)].push_back(std::chrono::duration<double>(stop - start).count());
    }
  }
  double plain = 0;
  std::printf("blank scan over %zu KiB, median of %d rounds taken in turn\n", block.size() / 1024, rounds);
  for (int w = 0; w < count; ++w) {
    std::vector<double>& s = seconds[static_cast<std::size_t>(w)];
    std::sort(s.begin(), s.end());
    const double median = s[s.size() / 2];
    if (w == 0) plain = median;
    std::printf("  %-6s %9.1f MiB/s  %5.2f times the plain loop's speed\n", ways[w].name,
                static_cast<double>(block.size()) / median / (1024.0 * 1024.0), plain / median);
  }
  return 0;
}
