// The keyboard interrupt is only remembered, and acted on at the console's
// next line or at the end of the process, where it wins over everything else.
// Each case runs in a child process of its own, in a new session so that it
// has no terminal and the console writes plain text to the captured output.
#include "platform/console.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <string>

#include "platform/process_end.h"

namespace voskel {
namespace {

struct ChildOutcome {
  std::string output;
  int status = -1;  // the exit status, or -1 when the child did not exit
};

ChildOutcome RunInChild(const std::function<void()>& body) {
  int pipeFds[2];
  if (pipe(pipeFds) != 0) return {};
  const pid_t pid = fork();
  if (pid == 0) {
    setsid();
    dup2(pipeFds[1], STDOUT_FILENO);
    close(pipeFds[0]);
    close(pipeFds[1]);
    body();
    _exit(77);  // every body ends the process itself
  }
  close(pipeFds[1]);
  ChildOutcome outcome;
  char buffer[256];
  ssize_t n;
  while ((n = read(pipeFds[0], buffer, sizeof buffer)) > 0) outcome.output.append(buffer, static_cast<std::size_t>(n));
  close(pipeFds[0]);
  int wstatus = 0;
  waitpid(pid, &wstatus, 0);
  if (WIFEXITED(wstatus)) outcome.status = WEXITSTATUS(wstatus);
  return outcome;
}

constexpr StopSite kSomeSite{0x0002, 0x0030};

TEST(ConsoleInterrupt, IsActedOnAfterTheNextLineAndStopsThere) {
  const ChildOutcome out = RunInChild([] {
    ConsoleStart();
    ConsoleSetTextColour(15);
    raise(SIGINT);
    ConsoleClearScreen();  // clearing writes no text, so the run goes on
    ConsoleWriteLine("first");
    ConsoleWriteLine("second");
    EndProcess(0);
  });
  EXPECT_EQ(out.output, "first\r\n^C\r\n");
  EXPECT_EQ(out.status, 255);
}

TEST(ConsoleInterrupt, AnEmptyLineIsAWriteToo) {
  const ChildOutcome out = RunInChild([] {
    ConsoleStart();
    raise(SIGINT);
    ConsoleEndLine();
    ConsoleWriteLine("never shown");
    EndProcess(0);
  });
  EXPECT_EQ(out.output, "\r\n^C\r\n");
  EXPECT_EQ(out.status, 255);
}

TEST(ConsoleInterrupt, WinsOverAFatalStopLine) {
  const ChildOutcome out = RunInChild([] {
    ConsoleStart();
    raise(SIGINT);
    FatalIoStop(5, kSomeSite);
  });
  EXPECT_EQ(out.output, "^C\r\n");
  EXPECT_EQ(out.status, 255);
}

TEST(ConsoleInterrupt, PendingAtProcessEndIsActedOn) {
  const ChildOutcome out = RunInChild([] {
    ConsoleStart();
    raise(SIGINT);
    EndProcess(0);
  });
  EXPECT_EQ(out.output, "^C\r\n");
  EXPECT_EQ(out.status, 255);
}

TEST(ConsoleInterrupt, IgnoredWhenTheProcessWasStartedWithInterruptsIgnored) {
  const ChildOutcome out = RunInChild([] {
    signal(SIGINT, SIG_IGN);
    ConsoleStart();
    raise(SIGINT);
    ConsoleWriteLine("line");
    EndProcess(0);
  });
  EXPECT_EQ(out.output, "line\r\n");
  EXPECT_EQ(out.status, 0);
}

TEST(FatalIoStop, WritesItsLineAndExitsWithTheCode) {
  const ChildOutcome out = RunInChild([] {
    ConsoleStart();
    ConsoleWriteLine("before");
    FatalIoStop(150, StopSite{0x0001, 0x0022});
  });
  EXPECT_EQ(out.output, "before\r\nRuntime error 150 at 0001:0022.\r\n");
  EXPECT_EQ(out.status, 150);
}

}  // namespace
}  // namespace voskel
