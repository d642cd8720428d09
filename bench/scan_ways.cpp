// Each way of the blank scan and of the line scan that this processor runs,
// over one block of blanks or of a line in memory, side by side: the ways
// take turns, round after round, so that a slower moment of a shared machine
// falls on all of them. Prints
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
#include "textin/line_scan.h"

// Times each way over `block` in turn, round after round, checks where it
// stopped, and prints the medians; false if a way stopped elsewhere.
template <typename Way, typename Scan>
bool TimeWays(const char* what, const Way* ways, int count, const std::vector<unsigned char>& block, int rounds,
              Scan scan) {
  std::vector<std::vector<double>> seconds(static_cast<std::size_t>(count));
  for (int round = 0; round < rounds; ++round) {
    for (int w = 0; w < count; ++w) {
      const auto start = std::chrono::steady_clock::now();
      const unsigned char* end = scan(ways[w], block.data(), block.data() + block.size());
      const auto stop = std::chrono::steady_clock::now();
      if (end != block.data() + block.size() - 1) {
        std::fprintf(stderr, "scan_ways: the %s way of the %s stopped at %td of %zu\n", ways[w].name, what,
                     end - block.data(), block.size());
        return false;
      }
      seconds[static_cast<std::size_t>(w)].push_back(std::chrono::duration<double>(stop - start).count());
    }
  }
  double plain = 0;
  std::printf("%s over %zu KiB, median of %d rounds taken in turn\n", what, block.size() / 1024, rounds);
  for (int w = 0; w < count; ++w) {
    std::vector<double>& s = seconds[static_cast<std::size_t>(w)];
    std::sort(s.begin(), s.end());
    const double median = s[s.size() / 2];
    if (w == 0) plain = median;
    std::printf("  %-6s %9.1f MiB/s  %5.2f times the plain loop's speed\n", ways[w].name,
                static_cast<double>(block.size()) / median / (1024.0 * 1024.0), plain / median);
  }
  return true;
}

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::atoi(argv[1]) : 15;
  if (rounds < 1) {
    std::fprintf(stderr, "usage: scan_ways [rounds]\n");
    return 2;
  }
  // Larger than the reader's block, so that one scan is long against the
  // clock's grain. Every kind of blank, as a file of blank lines holds them.
  std::vector<unsigned char> blanks(8 << 20, ' ');
  for (std::size_t i = 0; i < blanks.size(); i += 19) blanks[i] = i % 2 ? '\t' : '\r';
  blanks.back() = '7';
  voskel::BlankScanWay blankWays[voskel::kMaxBlankScanWays];
  const bool blanksRight = TimeWays("blank scan", blankWays, voskel::BlankScanWays(blankWays), blanks, rounds,
                                    [](const voskel::BlankScanWay& way, const unsigned char* from, const unsigned char* to) {
                                      std::size_t lineEnds = 0;
                                      return way.scan(from, to, &lineEnds);
                                    });
  // One line without its end, bar the last byte.
  std::vector<unsigned char> line(8 << 20, 'x');
  line.back() = '\r';
  voskel::LineScanWay lineWays[voskel::kMaxLineScanWays];
  const bool linesRight = TimeWays("line scan", lineWays, voskel::LineScanWays(lineWays), line, rounds,
                                   [](const voskel::LineScanWay& way, const unsigned char* from, const unsigned char* to) {
                                     return way.scan(from, to);
                                   });
  return blanksRight && linesRight ? 0 : 1;
}
