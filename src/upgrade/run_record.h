// What a run of a sweep hands back to it, through the channel of its own
// (OsRunOwnPrograms): how it ended, as one small record, so that the sweep
// never reads its verdict out of the words the run writes for people.
//
// The record, little-endian:
//   offset  size
//        0     2  'V' 'R'
//        2     1  what the run came to (RunOutcome)
//        3     1  its exit status
//        4     1  1: it stopped at a site; 2: the path was cut at kMostLedToLength
//        5     1  0
//        6     2  the stop site's segment
//        8     2  the stop site's offset
//       10     2  n, the length of the path
//       12     n  where links on the way to the directory led, when they did
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "dosrules/stop_line.h"
#include "platform/directories.h"
#include "platform/system_limits.h"

namespace voskel {

enum class RunOutcome : std::uint8_t {
  kUpgraded = 1,  // or, in a dry run, would be
  kNothing = 2,   // no voskel.cfg
  kAlready = 3,   // voskel2.cfg and no voskel.cfg
  kFailed = 4,
  kInterrupted = 5,
};

inline constexpr std::size_t kRunRecordHead = 12;
inline constexpr std::size_t kRunRecordCapacity = kChildChannelCapacity;
inline constexpr std::size_t kMostLedToLength = kRunRecordCapacity - kRunRecordHead;

struct RunRecord {
  RunOutcome outcome = RunOutcome::kFailed;
  int status = 0;
  bool stopped = false;
  StopSite site{};
  std::string_view ledTo;  // empty when links led nowhere
  bool ledToCut = false;   // ledTo is the first kMostLedToLength bytes of a longer path
};

// Pure: `record` as its bytes, into `out`; returns their length. A path
// longer than kMostLedToLength is cut there, and the record says so.
std::size_t EncodeRunRecord(const RunRecord& record, char (&out)[kRunRecordCapacity]);

// Pure: the record in the `length` bytes of `data`, its path pointing into
// them; false for anything but one whole record (short, long, or not one).
bool DecodeRunRecord(const char* data, std::size_t length, RunRecord* record);

// The option that gives a run of a sweep its channel, with its number after it.
inline constexpr std::string_view kChannelOption = "--channel=";

// In a run of a sweep, from the start: its record is handed back through the
// channel `number` names, once, at the end of the process, whatever ends it.
void HandRecordBackAtEnd(const char* number);

void NoteRunCameToNow(RunOutcome outcome);
void NoteLinksLedToNow(const char* path);

// What a run that ends well came to, and where links led it, for its
// record; nothing of it where no run has a sweep of its own (DOS).
inline void NoteRunCameTo(RunOutcome outcome) {
  if constexpr (!kOneDirectoryARun) NoteRunCameToNow(outcome);
}
inline void NoteLinksLedTo(const char* path) {
  if constexpr (!kOneDirectoryARun) NoteLinksLedToNow(path);
}

}  // namespace voskel
