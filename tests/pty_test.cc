// JQT on a pseudo-terminal, as a user at a terminal meets it: the prompt
// reads one key without echo, Enter, Esc, cursor keys and Ctrl-C do what
// they should, the terminal mode is handed back as it was found, and code
// page 437 text reaches a UTF-8 terminal as UTF-8.
#include "tests/pty_test.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <thread>
#include <vector>

namespace jqt {
namespace {

using namespace std::chrono_literals;

TEST_F(PtyTest, PromptWaitsForOneKeyWithoutEcho) {
  ASSERT_NO_FATAL_FAILURE(MakeLibrary(kTags));
  PtyJqt jqt;
  ASSERT_TRUE(jqt.WaitForKeyRead());
  // While it waits: one key at a time, no echo, Enter as CR, and Ctrl-C
  // still a break.
  termios reading = jqt.ModeNow();
  EXPECT_FALSE(reading.c_lflag & ICANON);
  EXPECT_FALSE(reading.c_lflag & ECHO);
  EXPECT_FALSE(reading.c_iflag & ICRNL);
  EXPECT_TRUE(reading.c_lflag & ISIG);

  std::this_thread::sleep_for(200ms);
  EXPECT_TRUE(jqt.Running());
  jqt.Send("x");
  EXPECT_EQ(jqt.WaitForExit(), 0);
  // Only the line end after the prompt: the key itself is not shown.
  EXPECT_TRUE(jqt.OutputSinceWait().starts_with("\nTag Selected.\n"))
      << jqt.OutputSinceWait();
  EXPECT_EQ(ReadFileBytes("JQT.IN"), MergedMessage(LastShownTag(jqt.output())));
  ExpectModeRestored(jqt.modeBefore(), jqt.ModeNow());
}

TEST_F(PtyTest, CursorKeyAcceptsTheTag) {
  ASSERT_NO_FATAL_FAILURE(MakeLibrary(kTags));
  PtyJqt jqt;
  ASSERT_TRUE(jqt.WaitForKeyRead());
  jqt.Send("\x1b[A");
  EXPECT_EQ(jqt.WaitForExit(), 0);
  std::string tag = LastShownTag(jqt.output());
  EXPECT_NE(std::find(kTags.begin(), kTags.end(), tag), kTags.end())
      << "shown: " << tag;
  std::string after = jqt.OutputSinceWait();
  EXPECT_TRUE(after.starts_with("\nTag Selected.\n")) << after;
  EXPECT_NE(after.find("Files closed and Erased.\n"), std::string::npos)
      << after;
  EXPECT_EQ(ReadFileBytes("JQT.IN"), MergedMessage(tag));
  EXPECT_FALSE(PathExists("JQT.!!!"));
  ExpectModeRestored(jqt.modeBefore(), jqt.ModeNow());
}

TEST_F(PtyTest, LoneEscAbortsAndLeavesTheMessage) {
  ASSERT_NO_FATAL_FAILURE(MakeLibrary(kTags));
  PtyJqt jqt;
  ASSERT_TRUE(jqt.WaitForKeyRead());
  jqt.Send("\x1b");
  EXPECT_EQ(jqt.WaitForExit(), 0);
  EXPECT_EQ(jqt.output().find("Tag Selected."), std::string::npos)
      << jqt.output();
  EXPECT_EQ(ReadFileBytes("JQT.IN"), kMessage);
  ASSERT_TRUE(PathExists("JQT.!!!"));
  EXPECT_EQ(ReadFileBytes("JQT.!!!"), "");
  ExpectModeRestored(jqt.modeBefore(), jqt.ModeNow());
}

TEST_F(PtyTest, EnterShowsAnotherTag) {
  ASSERT_NO_FATAL_FAILURE(MakeLibrary(kTags));
  PtyJqt jqt;
  ASSERT_TRUE(jqt.WaitForKeyRead());
  jqt.Send("\r");
  ASSERT_TRUE(jqt.WaitForKeyRead());
  jqt.Send("y");
  EXPECT_EQ(jqt.WaitForExit(), 0);
  EXPECT_EQ(CountOf(jqt.output(), "Loading Tag.\n"), 2u) << jqt.output();
  EXPECT_EQ(CountOf(jqt.output(), kPrompt), 2u);
  EXPECT_EQ(ReadFileBytes("JQT.IN"), MergedMessage(LastShownTag(jqt.output())));
  ExpectModeRestored(jqt.modeBefore(), jqt.ModeNow());
}

TEST_F(PtyTest, CtrlCAtThePromptBreaksOffTheRun) {
  ASSERT_NO_FATAL_FAILURE(MakeLibrary(kTags));
  PtyJqt jqt;
  ASSERT_TRUE(jqt.WaitForKeyRead());
  jqt.Send("\x03");
  EXPECT_EQ(jqt.WaitForExit(), 255);
  // Echo was off, so the terminal showed nothing; JQT shows the "^C".
  EXPECT_EQ(jqt.OutputSinceWait(), "^C\n");
  EXPECT_EQ(ReadFileBytes("JQT.IN"), kMessage);
  ExpectModeRestored(jqt.modeBefore(), jqt.ModeNow());
}

TEST_F(PtyTest, CodePage437TagShowsAsUtf8) {
  // 0x82 is e acute and 0xFE a small square in code page 437.
  ASSERT_NO_FATAL_FAILURE(MakeLibrary({"Caf\x82 au lait \xFE"}));
  PtyJqt jqt;
  ASSERT_TRUE(jqt.WaitForKeyRead());
  jqt.Send("k");
  EXPECT_EQ(jqt.WaitForExit(), 0);
  EXPECT_EQ(LastShownTag(jqt.output()), "Caf\xC3\xA9 au lait \xE2\x96\xA0");
  EXPECT_EQ(jqt.output().find('\x82'), std::string::npos);
  EXPECT_EQ(ReadFileBytes("JQT.IN"), MergedMessage("Caf\x82 au lait \xFE"));
}

}  // namespace
}  // namespace jqt
