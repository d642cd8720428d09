// Fixture files for the reader tests: one scratch directory for the whole
// test program, removed when the program ends.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace voskel::testing {

// The scratch directory, made on first use.
const std::string& ScratchDir();

// Writes `bytes` to a new file in the scratch directory and returns its path.
std::string WriteFixture(std::string_view bytes);

// Writes `size` bytes made of `pattern` repeated, then `tail`, a piece at a
// time so that the test itself never holds the whole file in memory.
std::string WriteRepeatedFixture(std::string_view pattern, std::size_t size, std::string_view tail);

}  // namespace voskel::testing
