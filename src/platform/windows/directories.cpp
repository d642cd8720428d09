// Named directories on Windows: SetCurrentDirectory, and this program again
// through its own module name, with no console of its own and its output,
// and its channel back, read through pipes.
#include "platform/directories.h"

#include <windows.h>

#include "dosrules/dos_errors.h"
#include "platform/interrupt.h"
#include "platform/windows/error_codes.h"

namespace voskel {

namespace {

// One argument as CommandLineToArgvW and the C runtime split them again:
// quoted when it holds a blank, backslashes doubled before a quote.
void Append(char* line, std::size_t capacity, std::size_t* length, const char* argument) {
  auto put = [&](char c) {
    if (*length + 1 < capacity) line[(*length)++] = c;
  };
  put('"');
  std::size_t backslashes = 0;
  for (const char* p = argument; *p != '\0'; ++p) {
    if (*p == '\\') {
      ++backslashes;
      continue;
    }
    const std::size_t times = *p == '"' ? backslashes * 2 + 1 : backslashes;
    for (std::size_t i = 0; i < times; ++i) put('\\');
    backslashes = 0;
    put(*p);
  }
  for (std::size_t i = 0; i < backslashes * 2; ++i) put('\\');
  put('"');
  put(' ');
  line[*length] = '\0';
}

struct Reader {
  HANDLE pipe;
  char* buffer;
  std::size_t* length;
  std::size_t capacity = kChildTextCapacity;
  bool countPast = false;  // bytes past `capacity` are counted, not dropped
};

// Each pipe is drained by a thread of its own, so that neither can fill up
// and hold the run while the other is waited for.
DWORD WINAPI Drain(void* context) {
  Reader* reader = static_cast<Reader*>(context);
  char scratch[512];
  DWORD n = 0;
  while (ReadFile(reader->pipe, scratch, sizeof scratch, &n, nullptr) && n > 0) {
    for (DWORD i = 0; i < n && (reader->countPast || *reader->length < reader->capacity); ++i, ++*reader->length) {
      if (*reader->length < reader->capacity) reader->buffer[*reader->length] = scratch[i];
    }
  }
  return 0;
}

}  // namespace

int OsChangeDirectory(const char* path, DirectoryWay* way) {
  *way = DirectoryWay{};
  if (SetCurrentDirectoryA(path)) return 0;
  const DWORD error = GetLastError();
  if (error == ERROR_FILE_NOT_FOUND || error == ERROR_DIRECTORY || error == ERROR_INVALID_NAME) {
    return kDosPathNotFound;
  }
  return DosCodeOfFailure(error);
}

bool OsNamesFile(const char* path) {
  const DWORD attributes = GetFileAttributesA(path);
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

bool OsCurrentDirectory(char* out, std::size_t capacity) {
  const DWORD length = GetCurrentDirectoryA(static_cast<DWORD>(capacity), out);
  return length > 0 && length < capacity;
}

namespace {

// One run at a time: Windows gives none of them a console to pass an
// interrupt to, so the folder under way is finished and no other started.
int RunOne(const char* const* args, int seconds, const char* channelOption, ChildRun* run) {
  *run = ChildRun{};
  char program[MAX_PATH];
  const DWORD programLength = GetModuleFileNameA(nullptr, program, MAX_PATH);
  if (programLength == 0 || programLength >= MAX_PATH) return DosCodeOfFailure(GetLastError());
  SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  // Output, error and the channel back; the write ends are inherited.
  HANDLE reads[3] = {};
  HANDLE writes[3] = {};
  for (int i = 0; i < 3; ++i) {
    if (CreatePipe(&reads[i], &writes[i], &inherit, 0)) {
      SetHandleInformation(reads[i], HANDLE_FLAG_INHERIT, 0);
      continue;
    }
    const int code = DosCodeOfFailure(GetLastError());
    for (int j = 0; j < i; ++j) {
      CloseHandle(reads[j]);
      CloseHandle(writes[j]);
    }
    return code;
  }
  HANDLE outRead = reads[0];
  HANDLE outWrite = writes[0];
  HANDLE errRead = reads[1];
  HANDLE errWrite = writes[1];
  HANDLE channelRead = reads[2];
  HANDLE channelWrite = writes[2];

  // The channel's handle, by its number, first; only this run is started
  // while it is open here, so no other inherits it.
  static char line[32768];
  std::size_t length = 0;
  Append(line, sizeof line, &length, program);
  char channel[64];
  std::size_t c = 0;
  for (const char* p = channelOption; *p != '\0' && c + 24 < sizeof channel; ++p) channel[c++] = *p;
  char digits[24];
  std::size_t d = 0;
  for (auto value = reinterpret_cast<ULONG_PTR>(channelWrite); d == 0 || value != 0; value /= 10) {
    digits[d++] = static_cast<char>('0' + value % 10);
  }
  while (d > 0) channel[c++] = digits[--d];
  channel[c] = '\0';
  Append(line, sizeof line, &length, channel);
  for (const char* const* a = args; *a != nullptr; ++a) Append(line, sizeof line, &length, *a);
  HANDLE nothing =
      CreateFileA("NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, OPEN_EXISTING, 0, nullptr);

  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = nothing;
  startup.hStdOutput = outWrite;
  startup.hStdError = errWrite;
  PROCESS_INFORMATION process{};
  HandInterruptsTo(0);
  // No console: the run writes plain text to the pipes, clears no screen
  // and waits for no key.
  const BOOL started = CreateProcessA(program, line, nullptr, nullptr, TRUE, CREATE_NO_WINDOW | DETACHED_PROCESS,
                                      nullptr, nullptr, &startup, &process);
  const DWORD startError = GetLastError();
  CloseHandle(outWrite);
  CloseHandle(errWrite);
  CloseHandle(channelWrite);
  if (nothing != INVALID_HANDLE_VALUE) CloseHandle(nothing);
  if (!started) {
    CloseHandle(outRead);
    CloseHandle(errRead);
    CloseHandle(channelRead);
    return DosCodeOfFailure(startError);
  }
  Reader outReader{outRead, run->out, &run->outLength};
  Reader errReader{errRead, run->err, &run->errLength};
  Reader channelReader{channelRead, run->channel, &run->channelLength, kChildChannelCapacity, true};
  HANDLE threads[3] = {CreateThread(nullptr, 0, Drain, &outReader, 0, nullptr),
                       CreateThread(nullptr, 0, Drain, &errReader, 0, nullptr),
                       CreateThread(nullptr, 0, Drain, &channelReader, 0, nullptr)};
  // One that runs past its time is ended, and its pipes close with it.
  if (WaitForSingleObject(process.hProcess, static_cast<DWORD>(seconds) * 1000) == WAIT_TIMEOUT) {
    TerminateProcess(process.hProcess, 1);
    run->ended = true;
    WaitForSingleObject(process.hProcess, INFINITE);
  }
  for (HANDLE thread : threads) {
    if (thread != nullptr) {
      WaitForSingleObject(thread, INFINITE);
      CloseHandle(thread);
    }
  }
  DWORD status = 0;
  GetExitCodeProcess(process.hProcess, &status);
  CloseHandle(process.hProcess);
  CloseHandle(process.hThread);
  CloseHandle(outRead);
  CloseHandle(errRead);
  CloseHandle(channelRead);
  run->status = static_cast<int>(status & 0xFF);
  run->interrupted = InterruptCameDuringRuns();
  return 0;
}

}  // namespace

int OsRunOwnPrograms(const char* const* lead, const char* const* directories, int count, int, int seconds,
                     const char* channelOption, OwnRunReport report, void* context) {
  static ChildRun run;
  int started = 0;
  for (int i = 0; i < count; ++i) {
    if (InterruptCameDuringRuns()) {
      run = ChildRun{};
      run.notStarted = true;
      report(i, run, context);
      continue;
    }
    const char* args[8];
    int n = 0;
    for (const char* const* a = lead; *a != nullptr && n < 6; ++a) args[n++] = *a;
    args[n++] = directories[i];
    args[n] = nullptr;
    const int start = RunOne(args, seconds, channelOption, &run);
    run.startFailure = start;
    ++started;
    report(i, run, context);
  }
  return started;
}

namespace {

HANDLE channelTaken = nullptr;

}  // namespace

bool OsTakeOwnRunChannel(const char* number) {
  ULONG_PTR value = 0;
  for (const char* p = number; *p != '\0'; ++p) {
    if (*p < '0' || *p > '9' || value > (~static_cast<ULONG_PTR>(0)) / 10 - 1) return false;
    value = value * 10 + static_cast<ULONG_PTR>(*p - '0');
  }
  const HANDLE handle = reinterpret_cast<HANDLE>(value);
  // Only a pipe: a console or a file given by mistake gets no record.
  if (*number == '\0' || handle == nullptr || GetFileType(handle) != FILE_TYPE_PIPE) return false;
  channelTaken = handle;
  return true;
}

void OsWriteOwnRunChannel(const char* data, std::size_t length) {
  if (channelTaken == nullptr) return;
  DWORD written = 0;
  WriteFile(channelTaken, data, static_cast<DWORD>(length), &written, nullptr);
}

}  // namespace voskel
