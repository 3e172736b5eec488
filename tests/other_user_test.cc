// The second users the hostile-neighbour tests rely on: a test that thinks
// it runs as another user but does not would pass for the wrong reason.
#include "tests/other_user.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "tests/program_runner.h"

namespace jqt {
namespace {

TEST(OtherUserTest, RunsAndSwapsAsTheOtherUser) {
  TestUser other;
  SKIP_WITHOUT_TEST_USER(kOtherUser, &other);
  ASSERT_NE(other.uid, 0u);
  EXPECT_EQ(RunAsUser(other, [] { return getuid() == 0 ? 1 : 0; }), 0);

  ProgramRun run;
  run.program = "sh";
  run.arguments = {"-c", "id -u; echo \"$HOME\""};
  run.fakeTime.clear();
  run.user = other;
  ProgramResult result = RunProgram(run);
  EXPECT_EQ(result.output,
            std::to_string(other.uid) + "\n" + other.home + "\n");

  Swapper swapper(other, [] { usleep(100); });
  usleep(50000);
  EXPECT_GT(swapper.Stop(), 0u);
}

TEST(OtherUserTest, TheTwoAccountsAreDistinct) {
  TestUser other;
  TestUser victim;
  SKIP_WITHOUT_TEST_USERS(&other, &victim);
  EXPECT_NE(other.uid, victim.uid);
  EXPECT_NE(victim.uid, 0u);
}

}  // namespace
}  // namespace jqt
