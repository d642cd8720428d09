// A console line as every system's console writes it: the text and CR LF,
// in one buffer, so that one write puts out both.
#pragma once

#include <cstddef>
#include <string_view>

namespace voskel {

// The run's texts are all far shorter.
inline constexpr std::size_t kConsoleLineCapacity = 128;

// Pure: `text` (cut to fit) and CR LF into `out`; returns the length.
std::size_t FormatConsoleLine(std::string_view text, char (&out)[kConsoleLineCapacity]);

}  // namespace voskel
