#include "temp_files.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace voskel::testing {

namespace {

struct Scratch {
  std::string path;
  Scratch() {
    std::string pattern = std::filesystem::temp_directory_path() / "voskel-textin-XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) {
      std::perror("mkdtemp");
      std::abort();
    }
    path = pattern;
  }
  ~Scratch() {
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
  }
};

void WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = write(fd, bytes.data(), bytes.size());
    if (n <= 0) {
      std::perror("write fixture");
      std::abort();
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

int CreateNext(std::string* path) {
  static int counter = 0;
  *path = ScratchDir() + "/fixture-" + std::to_string(++counter);
  const int fd = open(path->c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) {
    std::perror("create fixture");
    std::abort();
  }
  return fd;
}

}  // namespace

const std::string& ScratchDir() {
  static const Scratch scratch;
  return scratch.path;
}

std::string WriteFixture(std::string_view bytes) {
  std::string path;
  const int fd = CreateNext(&path);
  WriteAll(fd, bytes);
  close(fd);
  return path;
}

std::string WriteRepeatedFixture(std::string_view pattern, std::size_t size, std::string_view tail) {
  std::string piece;
  while (piece.size() < (1u << 20)) piece += pattern;
  piece.resize((1u << 20) - (1u << 20) % pattern.size());
  std::string path;
  const int fd = CreateNext(&path);
  while (size > 0) {
    const std::size_t n = size < piece.size() ? size : piece.size();
    WriteAll(fd, std::string_view(piece).substr(0, n));
    size -= n;
  }
  WriteAll(fd, tail);
  close(fd);
  return path;
}

}  // namespace voskel::testing
