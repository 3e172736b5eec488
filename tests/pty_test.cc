// JQT on a pseudo-terminal, as a user at a terminal meets it: the prompt
// reads one key without echo, Enter, Esc, cursor keys and Ctrl-C do what
// they should, the terminal mode is handed back as it was found, and code
// page 437 text reaches a UTF-8 terminal as UTF-8.
#include "tests/pty_test.h"

#include <gtest/gtest.h>

#include <stdlib.h>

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

// Sets JQT_CHARSET (unsets it for nullptr) while the object lives.
class ScopedCharset {
 public:
  explicit ScopedCharset(const char* value) {
    if (value != nullptr) {
      setenv("JQT_CHARSET", value, 1);
    } else {
      unsetenv("JQT_CHARSET");
    }
  }
  ~ScopedCharset() { unsetenv("JQT_CHARSET"); }
  ScopedCharset(const ScopedCharset&) = delete;
  ScopedCharset& operator=(const ScopedCharset&) = delete;
};

constexpr std::string_view kCharsetWarning =
    ": not cp437, latin1 or cp1252; cp437 is used\n";

// A tag line that is not UTF-8 shows in the character set JQT_CHARSET
// names, UTF-8 as it is; the message gets the bytes as they are. A name
// the program does not know is said once, and code page 437 is used.
TEST_F(PtyTest, TagLinesShowInTheCharsetNamed) {
  struct Row {
    const char* charset;
    std::string tag;
    std::string shown;
    bool warned;
  };
  const Row rows[] = {
      {nullptr, "Caf\x82 \xAB", "Caf\xC3\xA9 \xC2\xBD", false},  // é ½
      {"", "Caf\x82", "Caf\xC3\xA9", false},
      {"cp437", "Caf\x82", "Caf\xC3\xA9", false},
      {"latin1", "Caf\xE9 \xBD", "Caf\xC3\xA9 \xC2\xBD", false},
      {"ISO-8859-1", "Caf\xE9", "Caf\xC3\xA9", false},
      {"cp1252",
       "\x93"
       "Caf\xE9\x94 \x80",
       "\xE2\x80\x9C"
       "Caf\xC3\xA9\xE2\x80\x9D \xE2\x82\xAC",
       false},  // “Café” €
      {"latin1", "Caf\xC3\xA9 \xF0\x9F\x98\x80", "Caf\xC3\xA9 \xF0\x9F\x98\x80",
       false},
      {"klingon", "Caf\x82", "Caf\xC3\xA9", true},
      {"utf-8", "Caf\xC3\xA9", "Caf\xC3\xA9", true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.charset == nullptr ? "unset" : row.charset);
    ASSERT_NO_FATAL_FAILURE(MakeLibrary({row.tag}));
    ScopedCharset charset(row.charset);
    PtyJqt jqt;
    ASSERT_TRUE(jqt.WaitForKeyRead());
    jqt.Send("\r");  // the same tag again
    ASSERT_TRUE(jqt.WaitForKeyRead());
    jqt.Send("k");
    EXPECT_EQ(jqt.WaitForExit(), 0);
    EXPECT_EQ(LastShownTag(jqt.output()), row.shown);
    // Twice at the prompt, and once as the merge copies it.
    EXPECT_EQ(CountOf(jqt.output(), "\nJQT " + row.shown + "\n"), 3u);
    std::string warning =
        "JQT: JQT_CHARSET=" + std::string(row.charset ? row.charset : "") +
        std::string(kCharsetWarning);
    EXPECT_EQ(CountOf(jqt.output(), warning), row.warned ? 1u : 0u)
        << jqt.output();
    EXPECT_EQ(ReadFileBytes("JQT.IN"), MergedMessage(row.tag));
  }
}

// The marks of refused draws are the program's own: they show as the code
// page 437 block whatever character set the tags are in.
TEST_F(PtyTest, DupeMarksShowAsBlocksInEveryCharset) {
  std::vector<std::string> tags;
  for (int t = 0; t < 10; ++t) tags.push_back("Caf\xE9 " + std::to_string(t));
  ASSERT_NO_FATAL_FAILURE(MakeLibrary(tags));
  // The clock fixed, the first draw is the last tag.
  WriteFileBytes("JQTDUPES.7", Records({9, 8, 7, 6, 5, 4, 3}));
  for (const char* name : {"cp437", "latin1", "cp1252"}) {
    ScopedCharset charset(name);
    PtyJqt jqt;
    ASSERT_TRUE(jqt.WaitForKeyRead());
    jqt.Send("\x1B");
    EXPECT_EQ(jqt.WaitForExit(), 0);
    EXPECT_NE(jqt.output().find("\xE2\x96\xA0\nTag Loaded."), std::string::npos)
        << name << ": " << jqt.output();
    EXPECT_EQ(jqt.output().find("\xC3\xBE"), std::string::npos) << name;  // þ
  }
}

}  // namespace
}  // namespace jqt
