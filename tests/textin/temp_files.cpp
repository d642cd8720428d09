// Fixture files for the reader tests: one scratch directory for the whole
// test program, removed when the program ends. Only the standard library, so
// that the Windows build's tests share it.
#include "temp_files.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

namespace voskel::testing {

namespace {

struct Scratch {
  std::string path;
  Scratch() {
    // A new directory of a random name: creating it fails for one that is there.
    std::random_device random;
    for (int attempt = 0; attempt < 100; ++attempt) {
      const std::filesystem::path dir =
          std::filesystem::temp_directory_path() / ("voskel-textin-" + std::to_string(random()));
      std::error_code error;
      if (std::filesystem::create_directory(dir, error)) {
        path = dir.string();
        return;
      }
    }
    std::fprintf(stderr, "cannot make a scratch directory in %s\n",
                 std::filesystem::temp_directory_path().string().c_str());
    std::abort();
  }
  ~Scratch() {
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
  }
};

std::ofstream CreateNext(std::string* path) {
  static int counter = 0;
  *path = ScratchDir() + "/fixture-" + std::to_string(++counter);
  std::ofstream out(*path, std::ios::binary | std::ios::trunc);
  if (!out) {
    std::fprintf(stderr, "cannot create %s\n", path->c_str());
    std::abort();
  }
  return out;
}

void Finish(std::ofstream& out, const std::string& path) {
  out.close();
  if (!out) {
    std::fprintf(stderr, "cannot write %s\n", path.c_str());
    std::abort();
  }
}

}  // namespace

const std::string& ScratchDir() {
  static const Scratch scratch;
  return scratch.path;
}

std::string WriteFixture(std::string_view bytes) {
  std::string path;
  std::ofstream out = CreateNext(&path);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  Finish(out, path);
  return path;
}

std::string WriteRepeatedFixture(std::string_view pattern, std::size_t size, std::string_view tail) {
  std::string piece;
  while (piece.size() < (1u << 20)) piece += pattern;
  piece.resize((1u << 20) - (1u << 20) % pattern.size());
  std::string path;
  std::ofstream out = CreateNext(&path);
  while (size > 0) {
    const std::size_t n = size < piece.size() ? size : piece.size();
    out.write(piece.data(), static_cast<std::streamsize>(n));
    size -= n;
  }
  out.write(tail.data(), static_cast<std::streamsize>(tail.size()));
  Finish(out, path);
  return path;
}

}  // namespace voskel::testing
