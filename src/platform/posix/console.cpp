// The console on a Linux terminal, or on standard output when there is none.
#include "platform/console.h"

#include <fcntl.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstddef>

#include "dosrules/console_line.h"
#include "platform/posix/interrupt.h"

namespace voskel {

namespace {

volatile std::sig_atomic_t interruptPending = 0;
// Before the write step an interrupt ends the run inside a file operation.
bool interruptsQuiet = true;

struct ConsoleState {
  int fd = STDOUT_FILENO;
  bool isTerminal = false;
  int foreground = 7;
  int background = 0;
  // The terminal's modes from before the run, while its echo is held off.
  bool echoHeld = false;
  termios savedModes{};
};

ConsoleState console;

void OnInterrupt(int) { interruptPending = 1; }

// Console output is best effort: a terminal that went away must not turn a
// finished upgrade into a failure.
void WriteRaw(const char* data, std::size_t length) {
  while (length > 0) {
    const ssize_t n = write(console.fd, data, length);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    data += n;
    length -= static_cast<std::size_t>(n);
  }
}

void WriteRaw(std::string_view text) { WriteRaw(text.data(), text.size()); }

// Bright colours 8 to 15 are SGR 90 to 97; the dark ones 30 to 37.
void SendColours() {
  if (!console.isTerminal) return;
  char sgr[16];
  std::size_t n = 0;
  const int fg = console.foreground < 8 ? 30 + console.foreground : 90 + console.foreground - 8;
  const int bg = 40 + console.background;
  sgr[n++] = '\x1b';
  sgr[n++] = '[';
  sgr[n++] = static_cast<char>('0' + fg / 10);
  sgr[n++] = static_cast<char>('0' + fg % 10);
  sgr[n++] = ';';
  sgr[n++] = static_cast<char>('0' + bg / 10);
  sgr[n++] = static_cast<char>('0' + bg % 10);
  sgr[n++] = 'm';
  WriteRaw(sgr, n);
}

bool InForeground() { return tcgetpgrp(console.fd) == getpgrp(); }

// Changing the terminal from a background job raises SIGTTOU, which would
// stop the process at its very end if the user moved it to the background
// meanwhile; held off, the change simply happens.
template <typename Change>
int WithoutTtou(Change change) {
  sigset_t ttou;
  sigset_t previous;
  sigemptyset(&ttou);
  sigaddset(&ttou, SIGTTOU);
  sigprocmask(SIG_BLOCK, &ttou, &previous);
  int rc;
  do {
    rc = change();
  } while (rc != 0 && errno == EINTR);
  sigprocmask(SIG_SETMASK, &previous, nullptr);
  return rc;
}

// Echoed keys, a Ctrl-C as "^C", would land on the cleared screen ahead of
// the closing lines; like a PC's keyboard buffer, keys stay unseen until the
// next program reads them. Only the foreground job owns the terminal's modes.
void HoldEcho() {
  termios modes;
  if (!InForeground() || tcgetattr(console.fd, &modes) != 0) return;
  if ((modes.c_lflag & (ECHO | ECHONL)) == 0) return;
  console.savedModes = modes;
  modes.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL);
  if (WithoutTtou([&] { return tcsetattr(console.fd, TCSANOW, &modes); }) == 0) console.echoHeld = true;
}

// Keys typed ahead stay for whoever reads next. A signal that kills the run
// at once skips this, as no handler here does more than set a flag; the
// shell restores the terminal of a job a signal ended.
void RestoreTerminal() {
  if (!console.isTerminal) return;
  WriteRaw("\x1b[0m");
  if (console.echoHeld) {
    WithoutTtou([] { return tcsetattr(console.fd, TCSANOW, &console.savedModes); });
    console.echoHeld = false;
  }
}

[[noreturn]] void EndOnInterrupt(bool showCaret) {
  // Keys typed ahead belong to the one who pressed Ctrl-C, in the foreground.
  if (console.isTerminal && InForeground()) WithoutTtou([] { return tcflush(console.fd, TCIFLUSH); });
  if (showCaret) WriteRaw("^C\r\n");
  RestoreTerminal();
  _exit(255);
}

void CheckInterrupt() {
  if (interruptPending != 0) EndOnInterrupt(true);
}

}  // namespace

void EndIfQuietInterrupt() {
  if (interruptPending != 0 && interruptsQuiet) EndOnInterrupt(false);
}

void StopQuietInterrupts() { interruptsQuiet = false; }

void ConsoleStart() {
  // A closed pipe or a file-size limit must fail the write that meets it, for
  // the run to answer, not kill the process half way.
  signal(SIGPIPE, SIG_IGN);
  signal(SIGXFSZ, SIG_IGN);
  // Interrupts are remembered from here on, before the terminal's echo is
  // held off, so that no Ctrl-C can end the run with the echo still off.
  struct sigaction current {};
  sigaction(SIGINT, nullptr, &current);
  // A shell that started us with interrupts ignored (a background job) meant it.
  if (current.sa_handler != SIG_IGN) {
    struct sigaction action {};
    action.sa_handler = OnInterrupt;
    sigemptyset(&action.sa_mask);
    // No SA_RESTART: a blocked open, read or lock must return, to be ended.
    action.sa_flags = 0;
    sigaction(SIGINT, &action, nullptr);
  }
  int fd;
  do {
    fd = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd >= 0) {
    console.fd = fd;
    console.isTerminal = true;
    HoldEcho();
  }
}

void ConsoleSetTextColour(int foreground) {
  console.foreground = foreground & 0x0F;
  SendColours();
}

void ConsoleSetBackground(int background) {
  console.background = background & 0x07;
  SendColours();
}

void ConsoleClearScreen() {
  if (!console.isTerminal) return;
  SendColours();
  // Erasing the display fills it with the current background colour.
  WriteRaw("\x1b[2J\x1b[H");
}

void ConsoleWriteLine(std::string_view text) {
  // A line and its end go out in one write, so no interrupt can fall between.
  char line[kConsoleLineCapacity];
  WriteRaw(line, FormatConsoleLine(text, line));
  CheckInterrupt();
}

void ConsoleEndLine() { ConsoleWriteLine({}); }

void ConsoleAtProcessEnd() {
  CheckInterrupt();
  RestoreTerminal();
}

}  // namespace voskel
