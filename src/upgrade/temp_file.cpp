// The temporary file's one owner: its state and its handle, and each step
// from one state to the next (temp_file.h).
#include "upgrade/temp_file.h"

#include "dosrules/dos_errors.h"

namespace voskel {

namespace {

enum class TempState { kAbsent, kOpen, kClosed, kKept };

struct TempFile {
  TempState state = TempState::kAbsent;
  FileHandle file;
};

TempFile temp;

}  // namespace

int TempClearStale() {
  const int remove = OsRemoveLeftover(kTempFileName);
  return remove == kDosFileNotFound ? 0 : remove;
}

int TempCreate(const KeptAttributes& kept) {
  const int create = OsCreateNew(kTempFileName, kept, &temp.file);
  if (create == 0) temp.state = TempState::kOpen;
  return create;
}

int TempKeepAttributes(const KeptAttributes& kept) { return OsKeepAttributes(temp.file, kept); }

int TempWrite(const void* data, std::size_t size) { return OsWriteAll(temp.file, data, size); }

int TempFlush() { return OsFlushFile(temp.file); }

int TempReadBack(void* buffer, std::size_t size, std::size_t* got) {
  return OsReadBackStored(temp.file, buffer, size, got);
}

int TempClose() {
  temp.state = TempState::kClosed;
  return OsClose(temp.file);
}

int TempKeep(const char* name) {
  const int rename = OsRename(kTempFileName, name);
  if (rename == 0) temp.state = TempState::kKept;
  return rename;
}

void TempDiscard() {
  if (temp.state != TempState::kOpen && temp.state != TempState::kClosed) return;
  // Absent from here on, so that a stop inside the calls below (the bound
  // striking in the removal) finds nothing left to discard.
  const TempState was = temp.state;
  temp.state = TempState::kAbsent;
  if (was == TempState::kOpen) static_cast<void>(OsClose(temp.file));
  static_cast<void>(OsRemove(kTempFileName));
}

}  // namespace voskel
