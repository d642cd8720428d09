// File names compared as DOS compares them.
#pragma once

namespace voskel {

// Pure: true when `a` and `b` are the same name to DOS: ASCII letters match
// in either case, every other byte only itself.
bool SameDosName(const char* a, const char* b);

}  // namespace voskel
