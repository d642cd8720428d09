// A short text as the version-1 reader gives it and the version-2 record
// stores it: up to 255 bytes, length byte first, no terminator.
#pragma once

#include <cstdint>

namespace voskel {

// The bytes after the length are zero wherever a text is made, so a record
// that holds texts can be written as it stands.
struct ShortText {
  std::uint8_t length = 0;
  std::uint8_t chars[255] = {};
};

static_assert(sizeof(ShortText) == 256);

}  // namespace voskel
