// Runs a list of reader operations on a file and prints each result on a line
// of its own, so that a test can run it with read failures injected from
// outside:  read_fault_probe FILE BLOCKSIZE OP...
// where OP is T<max> (ReadText), N (ReadNumber) or S (SkipLine). Prints
// "T [<text>] <error>", "N <value> <error>" or "S <error>", the text with
// every byte outside printable ASCII (and the backslash) written as \xHH.
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "textin/text_line_reader.h"

namespace {

void PrintText(const voskel::ShortText& t) {
  for (int i = 0; i < t.length; ++i) {
    const unsigned char b = t.chars[i];
    if (b > 32 && b < 127 && b != '\\') {
      std::putchar(b);
    } else {
      std::printf("\\x%02x", b);
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s FILE BLOCKSIZE OP...\n", argv[0]);
    return 2;
  }
  const auto reader = std::make_unique<voskel::TextLineReader>();
  const int open = voskel::OpenTextLineReader(*reader, argv[1], std::strtoul(argv[2], nullptr, 10));
  if (open != 0) {
    std::printf("open %d\n", open);
    return 0;
  }
  for (int i = 3; i < argc; ++i) {
    const char* op = argv[i];
    if (op[0] == 'T') {
      const voskel::ShortText t = voskel::ReadText(*reader, std::atoi(op + 1));
      std::printf("T [");
      PrintText(t);
      std::printf("] %d\n", reader->error);
    } else if (op[0] == 'N') {
      const std::int32_t value = voskel::ReadNumber(*reader);
      std::printf("N %d %d\n", static_cast<int>(value), reader->error);
    } else if (op[0] == 'S') {
      voskel::SkipLine(*reader);
      std::printf("S %d\n", reader->error);
    } else {
      std::fprintf(stderr, "unknown operation %s\n", op);
      return 2;
    }
  }
  std::printf("close %d\n", voskel::CloseTextLineReader(*reader));
  return 0;
}
