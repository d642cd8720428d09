// The fatal stop's second line: after "Runtime error ..." on standard output,
// one line in words on standard error, which the layer that knows the files
// and the locations puts together.
#pragma once

#include <cstddef>

#include "dosrules/stop_line.h"

namespace voskel {

inline constexpr std::size_t kStopWordsCapacity = 1024;

// Puts the words for a stop with `code` at `site` into `out`, line end
// included; returns their length (0 for none). Must not fail or allocate.
using StopWordsWriter = std::size_t (*)(int code, StopSite site, char (&out)[kStopWordsCapacity]);

// From here on, every fatal stop that writes its line writes these words after it.
void SetStopWordsWriter(StopWordsWriter writer);

// For the fatal stop: the words of the writer set, or 0 bytes when none is.
std::size_t FormatStopWordsForStop(int code, StopSite site, char (&out)[kStopWordsCapacity]);

}  // namespace voskel
