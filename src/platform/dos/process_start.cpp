// The start of the DOS program between the entry stub and main: the
// handlers for Ctrl-C and critical errors, the DOS version it needs,
// and the arguments from the command tail.
#include <cstddef>
#include <cstdint>

#include "platform/dos/dos_calls.h"
#include "platform/dos/dos_start.h"

namespace voskel {

namespace {

// The command tail: a length byte at offset 80h of the prefix, the text
// from 81h, 127 bytes at most.
constexpr std::size_t kTailLength = 0x80;
constexpr std::size_t kTailText = 0x81;
constexpr int kMaxArguments = 64;

char arguments[128];
char* argumentList[kMaxArguments + 2];
char programName[] = "VOSKELUP";
char helpOption[] = "--help";

// DOS 3.3 brought the commit of a file (function 68h).
constexpr std::uint16_t kNeededVersion = 0x031E;

bool breakVectorTaken = false;
dos::FarAddress savedBreakVector;

[[noreturn]] void StopOnOldDos() {
  static const char kText[] = "VOSKELUP needs MS-DOS 3.3 or later.\r\n";
  static_cast<void>(dos::WriteStandardOutput(kText, sizeof kText - 1));
  VoskelDosExit(1);
}

}  // namespace

void TakeBreakVector() {
  savedBreakVector = dos::GetVector(0x1B);
  breakVectorTaken = true;
  dos::SetVector(0x1B, dos::OwnAddress(VoskelInt1B));
}

}  // namespace voskel

extern "C" {

// The program segment prefix, at offset 0 of the segment (the linker script
// places it).
extern const unsigned char voskelPrefix[256];

char** voskelArgv;

int VoskelDosArguments() {
  using namespace voskel;
  dos::Regs version;
  version.ax = 0x3000;
  dos::Int21(version);
  // AL is the major version, AH the minor.
  const auto have = static_cast<std::uint16_t>((version.ax & 0xFF) << 8 | version.ax >> 8);
  if (have < kNeededVersion) StopOnOldDos();

  // DOS gives these three back from the prefix when the process ends.
  dos::SetVector(0x23, dos::OwnAddress(VoskelInt23));
  dos::SetVector(0x24, dos::OwnAddress(VoskelInt24));

  const unsigned char* prefix = voskelPrefix;
  std::size_t length = prefix[kTailLength];
  if (length > sizeof arguments - 1) length = sizeof arguments - 1;
  for (std::size_t i = 0; i < length; ++i) arguments[i] = static_cast<char>(prefix[kTailText + i]);
  // Arguments are split at blanks, except within double quotes, which are
  // taken away: "C:\VOSKEL SETTINGS" (a long name, where DOS has them) is
  // one directory, as on Windows. Each argument is moved down over the
  // quotes it loses, so it never reaches past where it was read.
  int argc = 0;
  argumentList[argc++] = programName;
  std::size_t i = 0;
  std::size_t put = 0;
  const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r'; };
  while (argc < kMaxArguments) {
    while (i < length && blank(arguments[i])) ++i;
    if (i >= length) break;
    argumentList[argc++] = arguments + put;
    bool quoted = false;
    for (; i < length && (quoted || !blank(arguments[i])); ++i) {
      if (arguments[i] == '"') {
        quoted = !quoted;
      } else {
        arguments[put++] = arguments[i];
      }
    }
    // The blank that ended it, or the byte past the tail, becomes its end.
    arguments[put++] = '\0';
    ++i;
  }
  argumentList[argc] = nullptr;
  // A DOS user asks for help with /?; the program's own code knows --help.
  if (argc == 2 && argumentList[1][0] == '/' && argumentList[1][1] == '?' && argumentList[1][2] == '\0') {
    argumentList[1] = helpOption;
  }
  voskelArgv = argumentList;
  return argc;
}

// The DOS tests' build reports how much of its stack the run used
// (stack_mark.cpp); the program itself does nothing.
__attribute__((weak)) void VoskelReportStack() {}

void VoskelDosExit(int status) {
  using namespace voskel;
  FlushPlainOutput();
  VoskelReportStack();
  GiveBackDrives();
  if (breakVectorTaken) dos::SetVector(0x1B, savedBreakVector);
  dos::Regs r;
  r.ax = static_cast<std::uint16_t>(0x4C00 | (status & 0xFF));
  for (;;) dos::Int21(r);
}

// main returns only if the upgrade code ever does.
void VoskelDosReturnFromMain(int status) { VoskelDosExit(status); }

}  // extern "C"
