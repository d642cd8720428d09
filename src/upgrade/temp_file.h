// The temporary file that becomes "voskel2.cfg": the only code that makes,
// writes, flushes, reads back, keeps or discards it, on every system. A run
// has one, and it goes through these states:
//
//   absent --TempCreate--> open --TempClose--> closed --TempKeep--> kept
//                            |                   |
//                            +---- TempDiscard --+--> absent
//
// Open: created new under kTempFileName and held open for writing and for
// reading back. Closed: complete, flushed, its handle given back. Kept: it
// is "voskel2.cfg" now, and nothing of it is the temporary file's any more.
// TempDiscard removes it from either live state, and does nothing in the
// others; every stop calls it (Stop, stop_words.h), and so does the run's
// bound (BoundRun), so no path out of the run leaves a live one behind.
#pragma once

#include <cstddef>

#include "platform/file_ops.h"
#include "platform/system_limits.h"

namespace voskel {

// Fixed, so that a run that was killed half way leaves at most this one file
// behind and the next run clears it away. DOS takes no second dot.
inline constexpr const char* kTempFileName = kShortNamesOnly ? "voskel2.$$$" : "voskel2.cfg.tmp";

// Removes a temporary file left by an earlier run, which never held the only
// copy of anything; none there is no failure. Only while absent.
[[nodiscard]] int TempClearStale();
// Absent to open: creates it new, never through an existing name or link,
// no wider than `kept` will make it.
[[nodiscard]] int TempCreate(const KeptAttributes& kept);
// While open: gives it what `kept` holds (OsKeepAttributes).
[[nodiscard]] int TempKeepAttributes(const KeptAttributes& kept);
// While open: stores all `size` bytes (OsWriteAll).
[[nodiscard]] int TempWrite(const void* data, std::size_t size);
// While open: flushes it to the disk.
[[nodiscard]] int TempFlush();
// While open, after TempFlush: reads it back as the file system holds it
// (OsReadBackStored).
[[nodiscard]] int TempReadBack(void* buffer, std::size_t size, std::size_t* got);
// Open to closed, whatever the close reports: a handle is never closed twice.
[[nodiscard]] int TempClose();
// Closed to kept: renames it over `name`. A failure leaves it closed.
[[nodiscard]] int TempKeep(const char* name);
// Open or closed to absent: closed first where it is open, because a DOS
// kernel writes a removed file's entry back when a handle still open on it
// is closed (at the latest at the process end), and the file would stay
// with every cluster it took; then removed. Neither result can be reported
// over the failure that led here, so both are dropped.
void TempDiscard();

}  // namespace voskel
