// The keyboard interrupt is only remembered, and acted on at the console's
// next line or at the end of the process, where it wins over everything else.
// Each case runs in a child process of its own, in a new session so that it
// has no terminal and the console writes plain text to the captured output,
// which takes standard output and standard error in the order written.
#include "platform/console.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <ostream>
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
    dup2(pipeFds[1], STDERR_FILENO);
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

// What the child does after the interrupt has come, and what it must show.
struct InterruptCase {
  const char* name;
  bool startedWithInterruptsIgnored;  // as a shell starts a background job
  void (*afterInterrupt)();
  const char* output;
  int status;
};

void PrintTo(const InterruptCase& c, std::ostream* os) { *os << c.name; }

const InterruptCase kInterruptCases[] = {
    {"IsActedOnAfterTheNextLineAndStopsThere", false,
     [] {
       // Colours and clearing write no text, so the run goes on.
       ConsoleSetTextColour(15);
       ConsoleClearScreen();
       ConsoleWriteLine("first");
       ConsoleWriteLine("second");
       EndProcess(0);
     },
     "first\r\n^C\r\n", 255},
    {"AnEmptyLineIsAWriteToo", false,
     [] {
       ConsoleEndLine();
       ConsoleWriteLine("never shown");
       EndProcess(0);
     },
     "\r\n^C\r\n", 255},
    {"WinsOverAFatalStopLineAndItsWords", false, [] { FatalIoStop(5, kSomeSite, "the words\r\n"); }, "^C\r\n", 255},
    {"PendingAtProcessEndIsActedOn", false, [] { EndProcess(0); }, "^C\r\n", 255},
    {"IgnoredWhenTheProcessWasStartedWithInterruptsIgnored", true,
     [] {
       ConsoleWriteLine("line");
       EndProcess(0);
     },
     "line\r\n", 0},
};

class ConsoleInterrupt : public testing::TestWithParam<InterruptCase> {};

TEST_P(ConsoleInterrupt, Case) {
  const InterruptCase& c = GetParam();
  const ChildOutcome out = RunInChild([&c] {
    if (c.startedWithInterruptsIgnored) signal(SIGINT, SIG_IGN);
    ConsoleStart();
    raise(SIGINT);
    c.afterInterrupt();
  });
  EXPECT_EQ(out.output, c.output);
  EXPECT_EQ(out.status, c.status);
}

INSTANTIATE_TEST_SUITE_P(Cases, ConsoleInterrupt, testing::ValuesIn(kInterruptCases),
                         [](const testing::TestParamInfo<InterruptCase>& info) { return std::string(info.param.name); });

TEST(FatalIoStop, WritesItsLineThenTheWordsAndExitsWithTheCode) {
  const ChildOutcome out = RunInChild([] {
    ConsoleStart();
    ConsoleWriteLine("before");
    FatalIoStop(150, StopSite{0x0001, 0x0022}, "the words\r\n");
  });
  EXPECT_EQ(out.output, "before\r\nRuntime error 150 at 0001:0022.\r\nthe words\r\n");
  EXPECT_EQ(out.status, 150);
}

}  // namespace
}  // namespace voskel
