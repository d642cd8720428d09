// The text line reader's two long passes, in bytes per second: over one line
// of 64 MiB without a CR (ReadText takes 255 bytes, SkipLine the rest), and
// over 64 MiB of blanks and blank lines before a number (ReadNumber). A plain
// read of the same file into a block of the same size is the yardstick: the
// reader's pass should come close to it. Each case runs for the reader's
// default block and for a small one. Then each way of the blank scan over one
// block in memory.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "textin/blank_scan.h"
#include "textin/line_scan.h"
#include "textin/text_line_reader.h"

namespace {

using voskel::TextLineReader;

constexpr std::size_t kPassBytes = std::size_t{64} << 20;

std::vector<std::string> madeFiles;

// Writes `body` repeated to exactly `size` bytes, then `tail`, to a new file
// in the temporary directory, and returns its name.
std::string MakeInput(const char* stem, const std::string& body, std::size_t size, const std::string& tail) {
  const char* dir = std::getenv("TMPDIR");
  std::string name = std::string(dir != nullptr && *dir != '\0' ? dir : "/tmp") + "/" + stem + "-XXXXXX";
  const int fd = mkstemp(name.data());
  if (fd < 0) {
    std::perror("mkstemp");
    std::exit(1);
  }
  madeFiles.push_back(name);
  std::string chunk;
  while (chunk.size() < (std::size_t{1} << 20)) chunk += body;
  chunk.resize(std::size_t{1} << 20);
  for (std::size_t done = 0; done < size;) {
    const std::size_t n = size - done < chunk.size() ? size - done : chunk.size();
    if (write(fd, chunk.data(), n) != static_cast<ssize_t>(n)) {
      std::perror("write");
      std::exit(1);
    }
    done += n;
  }
  if (write(fd, tail.data(), tail.size()) != static_cast<ssize_t>(tail.size()) || close(fd) != 0) {
    std::perror("write");
    std::exit(1);
  }
  return name;
}

const std::string& LongLineFile() {
  static const std::string name = MakeInput("voskel-bench-line", "Jane Example, Example Widgets Ltd. ", kPassBytes,
                                            "\r\nExample Widgets Ltd.\r\n");
  return name;
}

const std::string& BlanksFile() {
  // Lines of spaces and tabs, empty lines and a lone LF: every kind of blank.
  static const std::string name =
      MakeInput("voskel-bench-blanks", "        \t        \r\n\r\n\n  \r\n", kPassBytes, "2400\r\n8\r\n");
  return name;
}

std::size_t FileSize(const std::string& name) {
  FILE* f = std::fopen(name.c_str(), "rb");
  if (f == nullptr) return 0;
  std::fseek(f, 0, SEEK_END);
  const long size = std::ftell(f);
  std::fclose(f);
  return size < 0 ? 0 : static_cast<std::size_t>(size);
}

// The reader holds one block; it is kept off the stack of the benchmark loop.
TextLineReader& Reader() {
  static const std::unique_ptr<TextLineReader> reader = std::make_unique<TextLineReader>();
  return *reader;
}

void OpenOrSkip(benchmark::State& state, const std::string& name, TextLineReader& r) {
  if (voskel::OpenTextLineReader(r, name.c_str(), static_cast<std::size_t>(state.range(0))) != 0) {
    state.SkipWithError("cannot open the input");
  }
}

void BM_PlainRead(benchmark::State& state, const std::string& (*input)()) {
  const std::string& name = input();
  std::vector<unsigned char> block(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) {
    const int fd = open(name.c_str(), O_RDONLY | O_CLOEXEC);
    ssize_t n;
    while ((n = read(fd, block.data(), block.size())) > 0) benchmark::DoNotOptimize(block.data());
    close(fd);
    if (n < 0) state.SkipWithError("read failed");
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * FileSize(name)));
}

void BM_LongLine(benchmark::State& state) {
  const std::string& name = LongLineFile();
  TextLineReader& r = Reader();
  for (auto _ : state) {
    OpenOrSkip(state, name, r);
    const voskel::ShortText text = voskel::ReadText(r, 255);
    voskel::SkipLine(r);
    const voskel::ShortText next = voskel::ReadText(r, 255);
    voskel::CloseTextLineReader(r);
    if (r.error != 0 || text.length != 255 || next.length != 20) state.SkipWithError("the pass went wrong");
    benchmark::DoNotOptimize(next);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * FileSize(name)));
}

void BM_Blanks(benchmark::State& state) {
  const std::string& name = BlanksFile();
  TextLineReader& r = Reader();
  for (auto _ : state) {
    OpenOrSkip(state, name, r);
    const std::int32_t value = voskel::ReadNumber(r);
    voskel::CloseTextLineReader(r);
    if (r.error != 0 || value != 2400) state.SkipWithError("the pass went wrong");
    benchmark::DoNotOptimize(value);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * FileSize(name)));
}

// Each way of the blank scan over one block of blanks in memory, the read
// left out: what the scan itself costs.
void BM_BlankScan(benchmark::State& state) {
  voskel::BlankScanWay ways[voskel::kMaxBlankScanWays];
  const int count = voskel::BlankScanWays(ways);
  if (state.range(0) >= count) {
    state.SkipWithError("this processor cannot run that way");
    return;
  }
  const voskel::BlankScanWay way = ways[state.range(0)];
  state.SetLabel(way.name);
  std::vector<unsigned char> block(voskel::kMaxBlockSize, ' ');
  for (std::size_t i = 0; i < block.size(); i += 19) block[i] = i % 2 ? '\t' : '\r';
  block.back() = '7';
  for (auto _ : state) {
    std::size_t lineEnds = 0;
    const unsigned char* end = way.scan(block.data(), block.data() + block.size(), &lineEnds);
    benchmark::DoNotOptimize(end);
    if (end != block.data() + block.size() - 1) state.SkipWithError("the scan went wrong");
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * block.size()));
}

// Each way of the line scan over one block of a line without its end.
void BM_LineScan(benchmark::State& state) {
  voskel::LineScanWay ways[voskel::kMaxLineScanWays];
  const int count = voskel::LineScanWays(ways);
  if (state.range(0) >= count) {
    state.SkipWithError("this processor cannot run that way");
    return;
  }
  const voskel::LineScanWay way = ways[state.range(0)];
  state.SetLabel(way.name);
  std::vector<unsigned char> block(voskel::kMaxBlockSize, 'x');
  block.back() = voskel::kCr;
  for (auto _ : state) {
    const unsigned char* end = way.scan(block.data(), block.data() + block.size());
    benchmark::DoNotOptimize(end);
    if (end != block.data() + block.size() - 1) state.SkipWithError("the scan went wrong");
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * block.size()));
}

void BlockSizes(benchmark::internal::Benchmark* b) {
  b->ArgName("block")->Arg(static_cast<std::int64_t>(voskel::kMaxBlockSize))->Arg(4096)->Unit(benchmark::kMillisecond);
}

}  // namespace

BENCHMARK_CAPTURE(BM_PlainRead, long_line, LongLineFile)->Apply(BlockSizes);
BENCHMARK(BM_LongLine)->Apply(BlockSizes);
BENCHMARK_CAPTURE(BM_PlainRead, blanks, BlanksFile)->Apply(BlockSizes);
BENCHMARK(BM_Blanks)->Apply(BlockSizes);
BENCHMARK(BM_BlankScan)->ArgName("way")->DenseRange(0, voskel::kMaxBlankScanWays - 1);
BENCHMARK(BM_LineScan)->ArgName("way")->DenseRange(0, voskel::kMaxLineScanWays - 1);

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  for (const std::string& name : madeFiles) std::remove(name.c_str());
  return 0;
}
