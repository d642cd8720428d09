// Plain standard output and error on Windows: WriteFile on the standard
// handle, which also takes a console.
#include "platform/plain_output.h"

#include "platform/process_system.h"

namespace voskel {

void WritePlainOutput(std::string_view text) { SystemWriteStandardOutput(text.data(), text.size()); }

void WritePlainError(std::string_view text) { SystemWriteStandardError(text.data(), text.size()); }

}  // namespace voskel
