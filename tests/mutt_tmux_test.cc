// mutt with jqt-edit as its editor, on a terminal of tmux's: a message
// composed, tagged (or not) and sent to a sendmail that keeps it, as a user
// meets it. Each row checks the mail that went out, or that none did, the
// dupe file, and what the terminal showed where the marker stayed.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "tests/program_runner.h"
#include "tests/test_platform.h"

namespace jqt {
namespace {

using Clock = std::chrono::steady_clock;
constexpr auto kPatience = std::chrono::seconds(10);

bool OnPath(const char* program) {
  std::string command = std::string("command -v ") + program + " >/dev/null";
  return std::system(command.c_str()) == 0;
}

// The output of a shell command.
std::string Capture(const std::string& command) {
  std::string text;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return text;
  char buffer[4096];
  size_t got;
  while ((got = fread(buffer, 1, sizeof buffer, pipe)) > 0) {
    text.append(buffer, got);
  }
  pclose(pipe);
  return text;
}

std::string Quoted(const std::string& text) {
  std::string quoted = "'";
  for (char c : text) {
    if (c == '\'') {
      quoted += "'\\''";
    } else {
      quoted += c;
    }
  }
  return quoted + "'";
}

// mutt in a tmux session of its own (its own server socket, so that tests
// running at once never meet).
class MuttSession {
 public:
  static constexpr const char* kEnded = "mutt has ended";

  MuttSession(const std::string& directory, const std::string& command)
      : socket_(directory + "/tmux.sock") {
    Tmux("new-session -d -x 100 -y 30 " +
         Quoted(command + "; echo " + kEnded + "; sleep 60"));
  }
  ~MuttSession() { Tmux("kill-server"); }

  std::string Screen() { return Capture(TmuxCommand("capture-pane -p")); }

  // Waits until @a text shows on the screen; false after kPatience.
  bool WaitFor(const std::string& text) {
    auto deadline = Clock::now() + kPatience;
    while (Clock::now() < deadline) {
      if (Screen().find(text) != std::string::npos) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
  }

  // Waits until mutt has ended; the terminal keeps what it showed last.
  bool WaitForEnd() { return WaitFor(kEnded); }

  void Keys(const std::string& keys) { Tmux("send-keys " + keys); }

 private:
  std::string TmuxCommand(const std::string& rest) {
    return "tmux -S " + Quoted(socket_) + " " + rest;
  }
  void Tmux(const std::string& rest) {
    std::string command = TmuxCommand(rest) + " >/dev/null 2>&1";
    (void)std::system(command.c_str());
  }

  std::string socket_;
};

// What the stand-in editor does to the message mutt hands it.
enum class Edit {
  kWriteMarker,   // a body with the marker, as the user writes it
  kNoChange,      // :q! in vim: the file as it was
  kQuoteTagline,  // a reply quoting a tagline above the marker
  kNoMarker,      // a body written without the marker
};

const char* EditorScript(Edit edit) {
  switch (edit) {
    case Edit::kWriteMarker:
      return "#!/bin/sh\nprintf 'Hello,\\n\\n#JQT\\n' >> \"$1\"\n";
    case Edit::kNoChange:
      return "#!/bin/sh\nexit 0\n";
    case Edit::kNoMarker:
      return "#!/bin/sh\nprintf 'Hello,\\n\\nno tag today.\\n' >> \"$1\"\n";
    case Edit::kQuoteTagline:
      return "#!/bin/sh\nprintf '> Earlier text.\\n> JQT An old tag.\\n\\n"
             "#JQT\\n' >> \"$1\"\n";
  }
  return "";
}

// Where a row ends.
enum class Sent { kTagged, kWithMarker, kPlain, kNothing };

struct MuttRow {
  const char* name;
  Edit edit;
  std::string library;      // -P for jqt-edit; "lib/" is the good one
  std::string keyAtPrompt;  // "" where JQT must not ask
  std::string shownReason;  // "" where nothing is to be told
  Sent sent;
};

class MuttTmuxTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!OnPath("mutt") || !OnPath("tmux")) {
      GTEST_SKIP() << "needs mutt and tmux (scripts/install-deps.sh)";
    }
  }

  // Writes the library, the mutt setup, the sendmail that keeps what it is
  // given, and the editor, and returns the command that starts mutt on a
  // new message.
  std::string SetUpMail(const std::string& here, Edit edit,
                        const std::string& library) {
    mkdir("lib", 0755);
    mkdir("home", 0700);
    mkdir("sent", 0755);
    WriteFileBytes("lib/JQT.SRC",
                   CrLfLines({"One tag.", "*", "Two tag.", "*", "Three tag.",
                              "*", "Four tag.", "*", "Five tag.", "*"}));
    EXPECT_EQ(RunProgram(JqtCompPath(), {"lib/"}, here, "", "").exitCode, 0);
    WriteFileBytes("sendmail.sh",
                   "#!/bin/sh\ncat > \"" + here + "/sent/$$\"\n");
    WriteFileBytes("editor.sh", EditorScript(edit));
    chmod("sendmail.sh", 0755);
    chmod("editor.sh", 0755);
    WriteFileBytes("muttrc",
                   "set sendmail=\"" + here +
                       "/sendmail.sh\"\n"
                       "set editor=\"" +
                       JqtEditPath() + " -P " + here + "/" + library +
                       "\"\n"
                       "set folder=\"" +
                       here + "\"\nset spoolfile=\"" + here +
                       "/mbox\"\n"
                       "set record=\"\"\nset copy=no\nset from=me@example.com\n"
                       "set use_from=yes\nset edit_headers=no\n"
                       // Only the To prompt, as a user who gave the subject
                       // on the command line meets it.
                       "set fast_reply=yes\n"
                       "set abort_unmodified=yes\nset mbox_type=mbox\n");
    WriteFileBytes("mbox", "");
    std::string jqtDirectory = JqtPath().substr(0, JqtPath().rfind('/'));
    return "env PATH=" + jqtDirectory + ":/usr/bin:/bin HOME=" + here +
           "/home VISUAL=" + here + "/editor.sh TERM=xterm LANG=C.UTF-8 " +
           "FAKETIME=" + Quoted(kFixedTime) + " mutt -n -F " + here +
           "/muttrc -s Test you@example.com";
  }

  // One row, from the new message to the mail that went out (or not).
  void RunRow(const MuttRow& row) {
    ScopedTempDir dir;
    std::string command = SetUpMail(dir.path(), row.edit, row.library);
    std::string dupesBefore = ReadFileBytes("lib/JQTDUPES.2");
    MuttSession mutt(dir.path(), command);
    ASSERT_TRUE(mutt.WaitFor("To: you@example.com")) << mutt.Screen();
    mutt.Keys("Enter");
    if (!row.keyAtPrompt.empty()) {
      ASSERT_TRUE(mutt.WaitFor("<Enter> to Cycle")) << mutt.Screen();
      mutt.Keys(row.keyAtPrompt);
    }
    if (!row.shownReason.empty()) {
      // Told on the terminal, and kept there until Enter: mutt's redraw
      // cannot wipe it before it is read.
      ASSERT_TRUE(mutt.WaitFor(row.shownReason)) << mutt.Screen();
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
      EXPECT_NE(mutt.Screen().find(row.shownReason), std::string::npos);
      mutt.Keys("Enter");
    }
    // Where JQT must not ask, a prompt would hold mutt up: it ends
    // without a key.
    if (row.sent == Sent::kNothing) {
      ASSERT_TRUE(mutt.WaitForEnd()) << mutt.Screen();
    } else {
      ASSERT_TRUE(mutt.WaitFor("y:Send")) << mutt.Screen();
      mutt.Keys("y");
    }
    ASSERT_TRUE(mutt.WaitForEnd()) << mutt.Screen();
    std::vector<std::string> mails = SentMails();
    switch (row.sent) {
      case Sent::kTagged:
        ASSERT_EQ(mails.size(), 1u);
        EXPECT_NE(mails[0].find("\nJQT "), std::string::npos) << mails[0];
        EXPECT_EQ(mails[0].find("#JQT"), std::string::npos) << mails[0];
        EXPECT_NE(ReadFileBytes("lib/JQTDUPES.2"), dupesBefore);
        break;
      case Sent::kWithMarker:
        ASSERT_EQ(mails.size(), 1u);
        EXPECT_NE(mails[0].find("#JQT"), std::string::npos) << mails[0];
        EXPECT_EQ(ReadFileBytes("lib/JQTDUPES.2"), dupesBefore);
        break;
      case Sent::kPlain:
        ASSERT_EQ(mails.size(), 1u);
        EXPECT_NE(mails[0].find("no tag today."), std::string::npos);
        EXPECT_EQ(mails[0].find("\nJQT "), std::string::npos) << mails[0];
        EXPECT_EQ(ReadFileBytes("lib/JQTDUPES.2"), dupesBefore);
        break;
      case Sent::kNothing:
        EXPECT_TRUE(mails.empty());
        EXPECT_EQ(ReadFileBytes("lib/JQTDUPES.2"), dupesBefore);
        break;
    }
  }

  std::vector<std::string> SentMails() {
    std::vector<std::string> mails;
    for (const std::string& name : ListDirectory("sent")) {
      mails.push_back(ReadFileBytes("sent/" + name));
    }
    return mails;
  }
};

TEST_F(MuttTmuxTest, AMonthOfMailNeverSendsAMarkerUnseen) {
  const MuttRow kRows[] = {
      {"accept", Edit::kWriteMarker, "lib/", "x", "", Sent::kTagged},
      {"Esc", Edit::kWriteMarker, "lib/", "Escape", "aborted",
       Sent::kWithMarker},
      {":q!", Edit::kNoChange, "lib/", "", "", Sent::kNothing},
      // No marker: nothing to put a tag in, so no prompt for one.
      {"no marker", Edit::kNoMarker, "lib/", "", "", Sent::kPlain},
      {"a reply quoting a tagline", Edit::kQuoteTagline, "lib/", "",
       "already tagged", Sent::kWithMarker},
      {"no library", Edit::kWriteMarker, "nolib/", "", "nolib",
       Sent::kWithMarker},
  };
  for (const MuttRow& row : kRows) {
    SCOPED_TRACE(row.name);
    RunRow(row);
  }
}

// A message tagged, then edited again from mutt's compose screen: the
// second edit finds no marker, so no tag is asked for or recorded again.
TEST_F(MuttTmuxTest, AMessageEditedAgainIsNotTaggedAgain) {
  ScopedTempDir dir;
  std::string command = SetUpMail(dir.path(), Edit::kWriteMarker, "lib/");
  MuttSession mutt(dir.path(), command);
  ASSERT_TRUE(mutt.WaitFor("To: you@example.com")) << mutt.Screen();
  mutt.Keys("Enter");
  ASSERT_TRUE(mutt.WaitFor("<Enter> to Cycle")) << mutt.Screen();
  mutt.Keys("x");
  ASSERT_TRUE(mutt.WaitFor("y:Send")) << mutt.Screen();
  std::string dupesAfterTag = ReadFileBytes("lib/JQTDUPES.2");
  // The stand-in editor adds a line, and no marker stands any more; it
  // leaves a mark once done. A prompt would come within moments of that
  // and stay on the screen, waiting for a key.
  WriteFileBytes("editor.sh",
                 "#!/bin/sh\nprintf 'P.S.\\n' >> \"$1\"\ntouch \"" +
                     dir.path() + "/edited\"\n");
  mutt.Keys("e");
  auto deadline = Clock::now() + kPatience;
  while (!PathExists("edited") && Clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ASSERT_TRUE(PathExists("edited"));
  std::this_thread::sleep_for(std::chrono::seconds(1));
  EXPECT_EQ(mutt.Screen().find("<Enter> to Cycle"), std::string::npos)
      << mutt.Screen();
  ASSERT_TRUE(mutt.WaitFor("y:Send")) << mutt.Screen();
  mutt.Keys("y");
  ASSERT_TRUE(mutt.WaitForEnd()) << mutt.Screen();
  std::vector<std::string> mails = SentMails();
  ASSERT_EQ(mails.size(), 1u);
  EXPECT_NE(mails[0].find("\nJQT "), std::string::npos);
  EXPECT_NE(mails[0].find("P.S."), std::string::npos);
  EXPECT_EQ(ReadFileBytes("lib/JQTDUPES.2"), dupesAfterTag);
}

}  // namespace
}  // namespace jqt
