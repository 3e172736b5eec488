// The keyboard as a table: every key, signal and stop at the prompt, each
// checked for the run's end, the message, the terminal mode handed back,
// and no byte of a key left for the shell; and a filter run's keys.
#include <signal.h>

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "tests/pty_test.h"

namespace jqt {
namespace {

// One step of a keyboard row, taken when JQT waits for a key.
struct KeyStep {
  enum Kind { kKeys, kSignal, kStopAndResume } kind = kKeys;
  std::string keys;
  int signal = 0;
};

KeyStep Keys(std::string keys) { return {KeyStep::kKeys, std::move(keys), 0}; }
KeyStep Signal(int signal) { return {KeyStep::kSignal, "", signal}; }
KeyStep StopAndResume() { return {KeyStep::kStopAndResume, "", 0}; }

enum class Outcome { kTagged, kUnchanged, kBroken };

struct KeyRow {
  const char* name;
  std::vector<KeyStep> steps;
  Outcome outcome;
  bool echo = true;
  // Keys typed ahead of the run's end, which stay for the shell.
  std::string leftOver = "";
};

TEST_F(PtyTest, EachKeyEndsTheRunAsItShouldAndLeavesNothingUnread) {
  const KeyRow kRows[] = {
      {"x", {Keys("x")}, Outcome::kTagged},
      {"Enter, then x", {Keys("\r"), Keys("x")}, Outcome::kTagged},
      {"Esc", {Keys("\x1b")}, Outcome::kUnchanged},
      // Two aborts: the first ends the run, the second is not left over.
      {"Esc Esc", {Keys("\x1b\x1b")}, Outcome::kUnchanged},
      {"cursor up", {Keys("\x1b[A")}, Outcome::kTagged},
      {"cursor left, then Enter",
       {Keys("\x1b[D\r")},
       Outcome::kTagged,
       true,
       "\r"},
      {"Ctrl and cursor up", {Keys("\x1b[1;5A")}, Outcome::kTagged},
      {"F1", {Keys("\x1bOP")}, Outcome::kTagged},
      {"F5", {Keys("\x1b[15~")}, Outcome::kTagged},
      {"F1 of the Linux console", {Keys("\x1b[[A")}, Outcome::kTagged},
      {"Alt-x", {Keys("\x1bx")}, Outcome::kTagged},
      {"a UTF-8 letter", {Keys("\xc3\xa9")}, Outcome::kTagged},
      {"Ctrl-C, echo on", {Keys("\x03")}, Outcome::kBroken},
      {"Ctrl-C, echo off", {Keys("\x03")}, Outcome::kBroken, false},
      {"SIGTERM", {Signal(SIGTERM)}, Outcome::kBroken},
      {"SIGHUP", {Signal(SIGHUP)}, Outcome::kBroken},
      {"Ctrl-Z, SIGCONT, x", {StopAndResume(), Keys("x")}, Outcome::kTagged},
      {"Ctrl-Z, SIGCONT, Esc",
       {StopAndResume(), Keys("\x1b")},
       Outcome::kUnchanged},
  };
  ASSERT_NO_FATAL_FAILURE(MakeLibrary(kTags));
  for (const KeyRow& row : kRows) {
    SCOPED_TRACE(row.name);
    WriteFileBytes("JQT.IN", kMessage);
    PtyJqt jqt({}, row.echo);
    bool resumed = false;
    for (const KeyStep& step : row.steps) {
      if (!resumed) {
        ASSERT_TRUE(jqt.WaitForKeyRead());
      }
      resumed = false;
      switch (step.kind) {
        case KeyStep::kKeys:
          jqt.Send(step.keys);
          break;
        case KeyStep::kSignal:
          kill(jqt.JobPid(), step.signal);
          break;
        case KeyStep::kStopAndResume: {
          std::string shown = "JQT " + LastShownTag(jqt.output()) + "\n";
          jqt.Send("\x1a");
          ASSERT_TRUE(jqt.WaitForStop());
          // Stopped, JQT has handed the terminal back as it was.
          ExpectModeRestored(jqt.modeBefore(), jqt.ModeNow());
          kill(jqt.JobPid(), SIGCONT);
          ASSERT_TRUE(jqt.WaitForKeyMode());
          // Resumed, the tag and the prompt are shown again, and nothing
          // else.
          ASSERT_TRUE(jqt.WaitFor(kPrompt));
          EXPECT_EQ(jqt.output().substr(jqt.output().rfind(shown)),
                    shown + std::string(kPrompt));
          EXPECT_EQ(CountOf(jqt.output(), shown), 2u);
          resumed = true;
          break;
        }
      }
    }
    int code = jqt.WaitForExit();
    switch (row.outcome) {
      case Outcome::kTagged:
        EXPECT_EQ(code, 0) << jqt.output();
        EXPECT_EQ(ReadFileBytes("JQT.IN"),
                  MergedMessage(LastShownTag(jqt.output())));
        break;
      case Outcome::kUnchanged:
        EXPECT_EQ(code, 0) << jqt.output();
        EXPECT_EQ(ReadFileBytes("JQT.IN"), kMessage);
        EXPECT_EQ(jqt.output().find("Tag Selected."), std::string::npos);
        break;
      case Outcome::kBroken:
        EXPECT_EQ(code, 255) << jqt.output();
        EXPECT_EQ(jqt.OutputSinceWait(), "^C\n");
        EXPECT_EQ(ReadFileBytes("JQT.IN"), kMessage);
        break;
    }
    ExpectModeRestored(jqt.modeBefore(), jqt.ModeNow());
    EXPECT_EQ(jqt.UnreadInput(), row.leftOver);
  }
}

TEST_F(PtyTest, AFilterRunTakesItsKeysFromTheTerminal) {
  struct Row {
    const char* name;
    std::string keys;
    int exitCode;
    bool tagged;
  };
  const Row kRows[] = {
      {"x accepts", "x", 0, true},
      {"Esc aborts", "\x1b", 0, false},
      {"Ctrl-C breaks off", "\x03", 255, false},
  };
  ASSERT_NO_FATAL_FAILURE(MakeLibrary(kTags));
  const std::string kInput = "Dear reader,\n#JQT\nRegards.\n";
  for (const Row& row : kRows) {
    SCOPED_TRACE(row.name);
    WriteFileBytes("in", kInput);
    PtyJqt jqt({"-"}, true, true);
    ASSERT_TRUE(jqt.WaitForKeyRead());
    // The terminal is an editor's or a mail client's screen: it gets the
    // tag and the prompt, none of the progress lines.
    std::string shown = "JQT " + LastShownTag(jqt.output()) + "\n";
    EXPECT_EQ(jqt.output(), shown + std::string(kPrompt));
    jqt.Send(row.keys);
    EXPECT_EQ(jqt.WaitForExit(), row.exitCode) << jqt.output();
    std::string expected = kInput;
    if (row.tagged) {
      expected =
          "Dear reader,\nJQT " + LastShownTag(jqt.output()) + "\nRegards.\n";
    }
    EXPECT_EQ(ReadFileBytes("out"), expected);
    ExpectModeRestored(jqt.modeBefore(), jqt.ModeNow());
    EXPECT_EQ(jqt.UnreadInput(), "");
  }
}

}  // namespace
}  // namespace jqt
