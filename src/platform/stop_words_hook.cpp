// The writer of the stop's words, as the layer above set it.
#include "platform/stop_words_hook.h"

namespace voskel {

namespace {

StopWordsWriter stopWordsWriter = nullptr;

}  // namespace

void SetStopWordsWriter(StopWordsWriter writer) { stopWordsWriter = writer; }

std::size_t FormatStopWordsForStop(int code, StopSite site, char (&out)[kStopWordsCapacity]) {
  return stopWordsWriter != nullptr ? stopWordsWriter(code, site, out) : 0;
}

}  // namespace voskel
