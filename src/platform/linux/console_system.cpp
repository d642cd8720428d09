// The console's primitives on a Linux terminal, or on standard output when
// there is none.
#include "platform/console_system.h"

#include <fcntl.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstddef>

#include "platform/linux/best_effort_write.h"

namespace voskel {

namespace {

struct ConsoleState {
  int fd = STDOUT_FILENO;
  bool isTerminal = false;
  // The terminal's modes from before the run, while its echo is held off.
  bool echoHeld = false;
  termios savedModes{};
};

ConsoleState console;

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

}  // namespace

void SystemConsoleOpen() {
  // A closed pipe or a file-size limit must fail the write that meets it, for
  // the run to answer, not kill the process half way.
  signal(SIGPIPE, SIG_IGN);
  signal(SIGXFSZ, SIG_IGN);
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

void SystemConsoleWrite(const char* data, std::size_t length) { WriteBestEffort(console.fd, data, length); }

// Bright colours 8 to 15 are SGR 90 to 97; the dark ones 30 to 37.
void SystemConsoleColours(int foreground, int background) {
  if (!console.isTerminal) return;
  char sgr[16];
  std::size_t n = 0;
  const int fg = foreground < 8 ? 30 + foreground : 90 + foreground - 8;
  const int bg = 40 + background;
  sgr[n++] = '\x1b';
  sgr[n++] = '[';
  sgr[n++] = static_cast<char>('0' + fg / 10);
  sgr[n++] = static_cast<char>('0' + fg % 10);
  sgr[n++] = ';';
  sgr[n++] = static_cast<char>('0' + bg / 10);
  sgr[n++] = static_cast<char>('0' + bg % 10);
  sgr[n++] = 'm';
  SystemConsoleWrite(sgr, n);
}

bool SystemConsoleIsTerminal() { return console.isTerminal; }

void SystemConsoleClear(int foreground, int background) {
  if (!console.isTerminal) return;
  SystemConsoleColours(foreground, background);
  // Erasing the display fills it with the current background colour.
  static constexpr char kErase[] = "\x1b[2J\x1b[H";
  SystemConsoleWrite(kErase, sizeof kErase - 1);
}

// Only the foreground job may flush the terminal's input.
void SystemConsoleDropTypedAhead() {
  if (console.isTerminal && InForeground()) WithoutTtou([] { return tcflush(console.fd, TCIFLUSH); });
}

// Keys typed ahead stay for whoever reads next. A signal that kills the run
// at once skips this, as no handler here does more than set a flag; the
// shell restores the terminal of a job a signal ended.
void SystemConsoleRestore() {
  if (!console.isTerminal) return;
  static constexpr char kReset[] = "\x1b[0m";
  SystemConsoleWrite(kReset, sizeof kReset - 1);
  if (console.echoHeld) {
    WithoutTtou([] { return tcsetattr(console.fd, TCSANOW, &console.savedModes); });
    console.echoHeld = false;
  }
}

}  // namespace voskel
