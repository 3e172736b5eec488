#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>

#include "platform/posix_platform.h"

namespace jqt {
namespace {

char* kNoArgv[] = {nullptr};

// Sends @a signal to this very thread as the terminal driver would send
// it (a key typed, not a kill from another process): the handler then
// asks the terminal about its echo, a call that sets errno where standard
// input is no terminal.
void RaiseAsTyped(int signal) {
  siginfo_t info = {};
  info.si_signo = signal;
  info.si_code = SI_KERNEL;
  syscall(SYS_rt_tgsigqueueinfo, getpid(), gettid(), signal, &info);
}

// A break or a hang-up can come between any call of the
// run and its check of errno: the handler leaves errno as it found it.
TEST(PosixTerminalTest, BreakLeavesErrnoOfTheCodeItInterrupted) {
  for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
    EXPECT_EXIT(
        {
          int null = open("/dev/null", O_RDWR);
          dup2(null, STDIN_FILENO);
          dup2(null, STDOUT_FILENO);
          PosixPlatform platform(0, kNoArgv);
          platform.StartConsole();
          errno = E2BIG;
          RaiseAsTyped(signal);
          bool kept = errno == E2BIG;
          _exit(kept && platform.BreakRequested() ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "")
        << "signal " << signal;
  }
}

}  // namespace
}  // namespace jqt
