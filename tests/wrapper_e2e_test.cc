// The programs that fit JQT into a mail setup, run as a mail client runs
// them: jqt-edit as the editor of a message that lies elsewhere, and
// jqt-import on fortune files and plain lists.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "tests/other_user.h"
#include "tests/program_runner.h"
#include "tests/test_platform.h"

namespace jqt {
namespace {

std::string Script(const std::string& name) {
  return SourceDir() + "/scripts/" + name;
}

// PATH with the built JQT first, as an installed one would be found.
std::string PathWithJqt() {
  std::string jqt = JqtPath();
  const char* path = getenv("PATH");
  return "PATH=" + jqt.substr(0, jqt.rfind('/')) + ":" + (path ? path : "");
}

class JqtEditTest : public ::testing::Test {
 protected:
  void SetUp() override {
    MakeLibrary("lib");
    // The "editor" adds the marker line, as a user would. It fails on a
    // name an editor would take for an option or a command.
    WriteFileBytes("editor",
                   "#!/bin/sh\ncase $1 in -*|+*) exit 9 ;; esac\n"
                   "printf '#JQT\\r\\nBye.\\r\\n' >> \"$1\"\n");
    chmod("editor", 0755);
    editor_ = "EDITOR=" + dir_.path() + "/editor";
    mkdir("tmp", 0700);
  }

  void MakeLibrary(const std::string& directory) {
    mkdir(directory.c_str(), 0755);
    WriteFileBytes(directory + "/JQT.SRC", CrLfLines({"Only tag.", "*"}));
    ASSERT_EQ(RunProgram(JqtCompPath(), {directory + "/"}, dir_.path(), "", "")
                  .exitCode,
              0);
  }

  // jqt-edit as a mail client starts it, with no controlling terminal (so
  // JQT takes the end of its keys for Esc) and JQT's work directory under
  // tmp/. A run that waits is ended after a while.
  // With @a user set, as that user (numeric, switched to by setpriv).
  ProgramResult RunEdit(const std::vector<std::string>& arguments,
                        std::vector<std::string> environment,
                        const std::string& user = "") {
    ProgramRun run;
    run.program = "setsid";
    if (!user.empty()) {
      run.arguments = {"setpriv", "--reuid=" + user, "--regid=" + user,
                       "--clear-groups"};
      // faketime's shared-memory entries, owned by root, would refuse an
      // ordinary user whose process number once had one.
      run.fakeTime = "";
    }
    for (const char* word : {"timeout", "20"}) {
      run.arguments.push_back(word);
    }
    run.arguments.insert(run.arguments.end(), tracer_.begin(), tracer_.end());
    run.arguments.push_back(JqtEditPath());
    run.arguments.insert(run.arguments.end(), arguments.begin(),
                         arguments.end());
    run.directory = dir_.path();
    if (runAs_) {
      run.user = runAs_;
      run.fakeTime = "";
    }
    // Settings of the caller's own come after these, and win.
    // jqt-edit tells an edited message by its times, which faketime would
    // fake.
    run.environment = {PathWithJqt(),
                       "VISUAL=", "TMPDIR=" + dir_.path() + "/tmp",
                       "NO_FAKE_STAT=1"};
    run.environment.insert(run.environment.end(), environment.begin(),
                           environment.end());
    ProgramResult result = RunProgram(run);
    // JQT's own work directory goes with the run.
    EXPECT_TRUE(ListFilterLeftovers("tmp").empty());
    return result;
  }

  ScopedTempDir dir_;
  std::string editor_;
  // A program jqt-edit runs under (strace), with its arguments.
  std::vector<std::string> tracer_;
  // The user RunEdit runs jqt-edit as, when set.
  std::optional<TestUser> runAs_;
};

const std::string kTagged = CrLfLines({"Hello,", "JQT Only tag.", "Bye."});

// A directory on another file system than the test's, removed with all it
// holds.
class OtherFileSystemDir {
 public:
  OtherFileSystemDir() {
    char pattern[] = "/dev/shm/jqt-edit-XXXXXX";
    if (mkdtemp(pattern) != nullptr) path_ = pattern;
  }
  ~OtherFileSystemDir() {
    for (const std::string& name : ListDirectory(path_)) {
      std::remove((path_ + "/" + name).c_str());
    }
    rmdir(path_.c_str());
  }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

TEST_F(JqtEditTest, TagsAMessageInAnotherDirectoryOrFileSystem) {
  OtherFileSystemDir other;
  ASSERT_FALSE(other.path().empty());
  mkdir("mail", 0755);
  struct Case {
    std::string message;
    std::vector<std::string> arguments;
    std::vector<std::string> environment;
  };
  const Case kCases[] = {
      {"mail/msg", {"-Q", "-P", "lib", "mail/msg"}, {}},
      {"mail/Quick msg", {"-Plib", "-Q", "mail/Quick msg"}, {}},
      {other.path() + "/mutt-1000-1",
       {"-Q", other.path() + "/mutt-1000-1"},
       {"JQT_LIBRARY=" + dir_.path() + "/lib"}},
      {"-msg", {"-Q", "-P", "lib", "--", "-msg"}, {}},
      {"+10", {"-Q", "-P", "lib", "--", "+10"}, {}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.message);
    WriteFileBytes(c.message, "Hello,\r\n");
    std::vector<std::string> environment = c.environment;
    environment.push_back(editor_);
    ProgramResult result = RunEdit(c.arguments, environment);
    EXPECT_EQ(result.exitCode, 0) << result.output << result.errors;
    EXPECT_EQ(ReadFileBytes(c.message), kTagged);
    std::remove(c.message.c_str());
    // Nothing is left behind, here or beside the message.
    EXPECT_EQ(ListDirectory("."),
              (std::vector<std::string>{"editor", "lib", "mail", "tmp"}));
    EXPECT_TRUE(ListDirectory("mail").empty());
    EXPECT_TRUE(ListDirectory(other.path()).empty());
  }
}

// The message's directory may be shared with other users, as /tmp is: what
// they plant or lock there neither stops the run nor is touched by it.
TEST_F(JqtEditTest, IgnoresWhatOthersPutBesideTheMessage) {
  mkdir("shared", 0777);
  const std::vector<std::string> kPlanted = {"A11111.222", "JQT.!!!",
                                             "JQTDUPES.1", "JQM00000.TMP"};
  for (const std::string& name : kPlanted) {
    WriteFileBytes("shared/" + name, "theirs\r\n");
    SetReadOnly("shared/" + name, true);
  }
  WriteFileBytes("shared/msg", "Hello,\r\n");
  int lock = open("shared", O_RDONLY | O_DIRECTORY);
  ASSERT_GE(lock, 0);
  ASSERT_EQ(flock(lock, LOCK_EX), 0);
  ProgramResult result = RunEdit({"-Q", "-P", "lib", "shared/msg"}, {editor_});
  close(lock);
  EXPECT_EQ(result.exitCode, 0) << result.output << result.errors;
  EXPECT_EQ(result.errors.find("Waiting"), std::string::npos) << result.errors;
  EXPECT_EQ(ReadFileBytes("shared/msg"), kTagged);
  for (const std::string& name : kPlanted) {
    EXPECT_EQ(ReadFileBytes("shared/" + name), "theirs\r\n") << name;
  }
  EXPECT_EQ(ListDirectory("shared").size(), kPlanted.size() + 1);
}

TEST_F(JqtEditTest, TagsTheFileALinkPointsTo) {
  OtherFileSystemDir other;
  ASSERT_FALSE(other.path().empty());
  mkdir("mail", 0755);
  struct Case {
    const char* name;
    std::string target;  // as the test reads it
    std::string link;    // what the link holds
  };
  const Case kCases[] = {
      {"on another file system", other.path() + "/draft",
       other.path() + "/draft"},
      {"beside the link, named relatively", "mail/draft", "draft"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    WriteFileBytes(c.target, "Hello,\r\n");
    chmod(c.target.c_str(), 0640);
    std::remove("mail/msg");
    ASSERT_EQ(symlink(c.link.c_str(), "mail/msg"), 0);
    ProgramResult result = RunEdit({"-Q", "-P", "lib", "mail/msg"}, {editor_});
    EXPECT_EQ(result.exitCode, 0) << result.output << result.errors;
    EXPECT_EQ(ReadFileBytes(c.target), kTagged);
    struct stat st;
    ASSERT_EQ(lstat("mail/msg", &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    ASSERT_EQ(stat(c.target.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(ListDirectory("."),
              (std::vector<std::string>{"editor", "lib", "mail", "tmp"}));
    EXPECT_EQ(ListDirectory(other.path()).size(),
              c.target.starts_with(other.path()) ? 1u : 0u);
    std::remove(c.target.c_str());
  }
}

// JQT takes out the first "p=" and the first "P=" of its P argument: the
// wrapper passes any library path through whole.
TEST_F(JqtEditTest, PassesAnyLibraryPathWhole) {
  const std::vector<std::string> kLibraries = {
      "p=x", "a P=b", "P=p=", "f=1", "F=2", "lib p=/P=z"};
  for (const std::string& library : kLibraries) {
    SCOPED_TRACE(library);
    std::string parent = library.substr(0, library.rfind('/') + 1);
    if (!parent.empty()) mkdir(parent.c_str(), 0755);
    MakeLibrary(library);
    WriteFileBytes("msg", "Hello,\r\n");
    ProgramResult result = RunEdit({"-Q", "-P", library, "msg"}, {editor_});
    EXPECT_EQ(result.exitCode, 0) << result.output << result.errors;
    EXPECT_EQ(ReadFileBytes("msg"), kTagged);
  }
}

TEST_F(JqtEditTest, LeavesTheMessageFileAloneWhenNothingIsTagged) {
  mkdir("mail", 0755);
  struct Case {
    const char* name;
    std::string message;
    std::string editor;
    std::vector<std::string> options;
  };
  const Case kCases[] = {
      // No keys: the end of input is Esc.
      {"an abort", "Hello,\r\n", editor_, {}},
      {"no marker", "Hello,\r\nBye.\x1a rest\r", "EDITOR=true", {"-Q"}},
      {"already tagged", "JQT Old.\r\n#JQT\r\n", "EDITOR=true", {"-Q"}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    WriteFileBytes("mail/msg", c.message);
    struct stat before;
    ASSERT_EQ(stat("mail/msg", &before), 0);
    std::string edited = ReadFileBytes("mail/msg");
    std::vector<std::string> arguments = c.options;
    arguments.insert(arguments.end(), {"-P", "lib", "mail/msg"});
    ProgramResult result = RunEdit(arguments, {c.editor});
    EXPECT_EQ(result.exitCode, 0) << result.output << result.errors;
    struct stat after;
    ASSERT_EQ(stat("mail/msg", &after), 0);
    if (c.editor == "EDITOR=true") {
      EXPECT_EQ(ReadFileBytes("mail/msg"), c.message);
      EXPECT_EQ(after.st_ino, before.st_ino);
    }
    EXPECT_EQ(ListDirectory("mail"), std::vector<std::string>{"msg"});
  }
}

TEST_F(JqtEditTest, AFailingEditorLeavesTheMessageUntagged) {
  WriteFileBytes("msg", "Hello,\r\n#JQT\r\n");
  ProgramResult result =
      RunEdit({"-P", "lib", "msg"}, {"EDITOR=sh -c 'exit 3' editor"});
  EXPECT_EQ(result.exitCode, 3);
  EXPECT_EQ(ReadFileBytes("msg"), "Hello,\r\n#JQT\r\n");
}

// JQT runs only on a message the editor wrote (":q!" in vim, a mail
// client's way to cancel, writes nothing) and that holds a marker line:
// otherwise nothing is asked, recorded or said, and the message is as the
// editor left it. JQT's console is its standard error: empty when it never
// ran.
TEST_F(JqtEditTest, RunsJqtOnlyOnAnEditedMessageWithAMarker) {
  struct Case {
    const char* name;
    std::string message;
    std::string editor;
    std::string edited;  // the message after the editor
    bool jqtRuns;
    std::vector<std::string> options;
  };
  const std::string kMarked = "Hello,\r\n#JQT\r\n";
  const Case kCases[] = {
      {"not written", kMarked, "EDITOR=true", kMarked, false, {"-Q"}},
      {"written back unchanged",
       kMarked,
       "EDITOR=touch",
       kMarked,
       true,
       {"-Q"}},
      {"written without a marker",
       "Hello,\r\n",
       "EDITOR=sh -c 'printf \"Bye.\\r\\n\" >> \"$1\"' editor",
       "Hello,\r\nBye.\r\n",
       false,
       {"-Q"}},
      {"no marker of header mode",
       kMarked,
       "EDITOR=touch",
       kMarked,
       false,
       {"-Q", "-H"}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    WriteFileBytes("msg", c.message);
    std::vector<std::string> arguments = c.options;
    arguments.insert(arguments.end(), {"-P", "lib", "msg"});
    ProgramResult result = RunEdit(arguments, {c.editor});
    EXPECT_EQ(result.exitCode, 0) << result.errors;
    if (c.jqtRuns) {
      EXPECT_EQ(ReadFileBytes("msg"), "Hello,\r\nJQT Only tag.\r\n");
      EXPECT_NE(result.errors.find("JQT Only tag."), std::string::npos);
    } else {
      EXPECT_EQ(ReadFileBytes("msg"), c.edited);
      EXPECT_EQ(result.errors, "");
    }
    EXPECT_EQ(ListDirectory("."),
              (std::vector<std::string>{"editor", "lib", "msg", "tmp"}));
  }
}

// Where the marker stays in the message, jqt-edit says why in one line,
// with JQT's own reason; a mail client that starts it without a terminal
// (as these runs are) is never kept waiting for Enter.
TEST_F(JqtEditTest, SaysWhyNoTagWentIn) {
  struct Case {
    const char* name;
    std::string message;
    std::vector<std::string> arguments;
    std::string editor;
    int code;
    std::vector<std::string> says;
  };
  const Case kCases[] = {
      {"Esc (the end of the keys)",
       "Hello,\r\n",
       {"-P", "lib", "msg"},
       editor_,
       0,
       {"jqt-edit: msg: no tag went in: aborted, left as it was\n"}},
      {"already tagged",
       "JQT Old.\r\n",
       {"-Q", "-P", "lib", "msg"},
       editor_,
       0,
       {"jqt-edit: msg: no tag went in: already tagged, left as it was\n"}},
      {"no library",
       "Hello,\r\n",
       {"-Q", "-P", "nowhere", "msg"},
       editor_,
       4,
       {"jqt-edit: msg: no tag went in: JQT ended with 4 (" + dir_.path() +
        "/nowhere/JQT.TAG: "}},
      {"no editor",
       "Hello,\r\n#JQT\r\n",
       {"-Q", "-P", "lib", "msg"},
       "EDITOR=/nonexistent/editor",
       127,
       {"jqt-edit: msg: the editor (/nonexistent/editor) could not be run: "
        "it ended with 127\n"}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    WriteFileBytes("msg", c.message);
    ProgramResult result = RunEdit(c.arguments, {c.editor});
    EXPECT_EQ(result.exitCode, c.code) << result.errors;
    for (const std::string& text : c.says) {
      EXPECT_NE(result.errors.find(text), std::string::npos) << result.errors;
    }
    EXPECT_EQ(result.errors.find("press Enter"), std::string::npos);
    std::string message = ReadFileBytes("msg");
    EXPECT_NE(message.find("#JQT"), std::string::npos) << message;
  }
}

// In a sticky directory only the message's owner, the directory's owner
// or root may put a tagged copy in the message's place: anyone else is
// stopped before JQT runs, so that no tag is recorded that never reaches
// the message.
TEST_F(JqtEditTest, TagsInAStickyDirectoryOnlyWhatItMayReplace) {
  if (geteuid() != 0 || access("/usr/bin/setpriv", X_OK) != 0) {
    GTEST_SKIP() << "needs root to switch to ordinary users";
  }
  const uid_t kAlice = 2001;  // who edits
  const uid_t kBob = 2002;
  struct Case {
    const char* name;
    uid_t directoryOwner;
    mode_t directoryMode;
    uid_t messageOwner;
    int code;
  };
  const Case kCases[] = {
      {"another's message in a shared sticky directory", 0, 01777, kBob, 5},
      {"one's own message there", 0, 01777, kAlice, 0},
      {"another's message in one's own sticky directory", kAlice, 01777, kBob,
       0},
      {"another's message in a shared directory, not sticky", 0, 0777, kBob, 0},
  };
  chmod(".", 0755);
  chmod("tmp", 01777);
  // A list of several tags, so that a recorded tag shows in the dupe file.
  mkdir("tags", 0755);
  std::vector<std::string> source;
  for (int i = 0; i < 10; ++i) {
    source.insert(source.end(), {"Tag " + std::to_string(i) + ".", "*"});
  }
  WriteFileBytes("tags/JQT.SRC", CrLfLines(source));
  ASSERT_EQ(RunProgram(JqtCompPath(), {"tags/"}, dir_.path(), "", "").exitCode,
            0);
  ASSERT_EQ(system(("chown -R 2001 '" + dir_.path() + "/tags'").c_str()), 0);
  const std::string dupeFile = "tags/JQTDUPES.7";
  const std::string kMessage = "Hello,\r\n";
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    mkdir("box", 0700);
    ASSERT_EQ(chown("box", c.directoryOwner, c.directoryOwner), 0);
    chmod("box", c.directoryMode);
    WriteFileBytes("box/msg", kMessage);
    ASSERT_EQ(chown("box/msg", c.messageOwner, c.messageOwner), 0);
    chmod("box/msg", 0666);
    const std::string dupes = ReadFileBytes(dupeFile);
    ProgramResult result = RunEdit({"-Q", "-P", "tags", "box/msg"}, {editor_},
                                   std::to_string(kAlice));
    EXPECT_EQ(result.exitCode, c.code) << result.output << result.errors;
    std::string edited = ReadFileBytes("box/msg");
    if (c.code == 0) {
      EXPECT_TRUE(edited.starts_with(kMessage + "JQT Tag ")) << edited;
      EXPECT_TRUE(edited.ends_with(".\r\nBye.\r\n")) << edited;
      EXPECT_NE(ReadFileBytes(dupeFile), dupes);
    } else {
      EXPECT_NE(result.errors.find("jqt-edit: box/msg: another user's file"),
                std::string::npos)
          << result.errors;
      // Edited, but neither tagged nor recorded.
      EXPECT_EQ(edited, kMessage + "#JQT\r\nBye.\r\n");
      EXPECT_EQ(ReadFileBytes(dupeFile), dupes);
    }
    EXPECT_EQ(ListDirectory("box"), std::vector<std::string>{"msg"});
    std::remove("box/msg");
    ASSERT_EQ(rmdir("box"), 0);
  }
}

// The names in @a directory that have the form of jqt-edit's copies.
std::vector<std::string> CopyNamesIn(const std::string& directory) {
  std::vector<std::string> names;
  for (const std::string& name : ListDirectory(directory)) {
    if (name.starts_with("jqt-edit.")) names.push_back(name);
  }
  return names;
}

// Whether @a message is the edited message or the tagged one, whole.
bool IsWholeMessage(const std::string& message) {
  return message == "Hello,\r\n#JQT\r\nBye.\r\n" || message == kTagged;
}

// A neighbour who may write the message's directory (a 0777 one, or a
// sticky one of their own) keeps putting a link to the victim's own file
// in place of every copy jqt-edit makes there. The copy is written and
// renamed through its descriptor and directory: the victim's file is never
// written nor given another mode, and the message stays whole.
TEST_F(JqtEditTest, ANeighbourSwappingTheCopyForALinkChangesNoOtherFile) {
  TestUser other;
  TestUser victim;
  SKIP_WITHOUT_TEST_USERS(&other, &victim);
  chmod(".", 0755);
  chmod("tmp", 01777);
  ASSERT_EQ(system(("chown -R " + victim.name + " lib").c_str()), 0);
  // The victim's own file, which the neighbour may not write.
  // Named for this process: the home is shared by every test run on the
  // machine at the moment, other builds' too.
  const std::string precious =
      victim.home + "/jqt-edit-precious." + std::to_string(getpid());
  const std::string kPrecious = "export PATH=/usr/bin\n";
  WriteFileBytes(precious, kPrecious);
  ASSERT_EQ(chown(precious.c_str(), victim.uid, victim.gid), 0);
  chmod(precious.c_str(), 0644);
  struct Case {
    const char* name;
    uid_t directoryOwner;
    mode_t directoryMode;
  };
  const Case kCases[] = {
      {"a directory anyone may write", 0, 0777},
      {"the neighbour's sticky directory", other.uid, 01777},
  };
  constexpr int kRuns = 30;
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    mkdir("box", 0700);
    ASSERT_EQ(chown("box", c.directoryOwner, c.directoryOwner), 0);
    chmod("box", c.directoryMode);
    const std::string box = dir_.path() + "/box";
    Swapper swapper(other, [&box, &precious] {
      for (const std::string& name : CopyNamesIn(box)) {
        std::string path = box + "/" + name;
        struct stat st;
        if (lstat(path.c_str(), &st) == 0 && !S_ISLNK(st.st_mode) &&
            unlink(path.c_str()) == 0) {
          (void)symlink(precious.c_str(), path.c_str());
        }
      }
    });
    runAs_ = victim;
    int failures = 0;
    int tagged = 0;
    for (int i = 0; i < kRuns; ++i) {
      WriteFileBytes("box/msg", "Hello,\r\n");
      ASSERT_EQ(chown("box/msg", victim.uid, victim.gid), 0);
      chmod("box/msg", 0600);
      ProgramResult result = RunEdit({"-Q", "-P", "lib", "box/msg"}, {editor_});
      struct stat st;
      bool preciousKept = ReadFileBytes(precious) == kPrecious &&
                          stat(precious.c_str(), &st) == 0 &&
                          (st.st_mode & 07777) == 0644 &&
                          st.st_uid == victim.uid;
      std::string message = ReadFileBytes("box/msg");
      bool messageWhole = IsWholeMessage(message);
      if (!preciousKept || !messageWhole ||
          (result.exitCode == 0) != (message == kTagged)) {
        ++failures;
        ADD_FAILURE() << "run " << i << ": code " << result.exitCode
                      << (preciousKept ? "" : ", the victim's file changed")
                      << (messageWhole ? "" : ", the message not whole") << "\n"
                      << result.errors << message;
      }
      tagged += message == kTagged ? 1 : 0;
      // What the neighbour left under the copy's names is theirs.
      for (const std::string& name : CopyNamesIn("box")) {
        std::remove(("box/" + name).c_str());
      }
    }
    runAs_.reset();
    uint64_t steps = swapper.Stop();
    EXPECT_GT(steps, 0u);
    EXPECT_EQ(failures, 0);
    std::printf("[ swapper  ] %s: %d runs, %d tagged, %d failures\n", c.name,
                kRuns, tagged, failures);
    std::remove("box/msg");
    ASSERT_EQ(rmdir("box"), 0);
  }
  std::remove(precious.c_str());
}

// As root, jqt-edit tags another user's message and leaves it theirs:
// owner, group and permission bits are given to the copy on its
// descriptor.
TEST_F(JqtEditTest, AsRootKeepsTheOwnerOfAnotherUsersMessage) {
  TestUser victim;
  SKIP_WITHOUT_TEST_USER(kVictimUser, &victim);
  struct Case {
    const char* name;
    mode_t directoryMode;
    mode_t messageMode;
  };
  const Case kCases[] = {
      {"in a directory of root's", 0755, 0640},
      {"in a sticky directory", 01777, 0604},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    mkdir("box", c.directoryMode);
    chmod("box", c.directoryMode);
    WriteFileBytes("box/msg", "Hello,\r\n");
    ASSERT_EQ(chown("box/msg", victim.uid, victim.gid), 0);
    chmod("box/msg", c.messageMode);
    ProgramResult result = RunEdit({"-Q", "-P", "lib", "box/msg"}, {editor_});
    EXPECT_EQ(result.exitCode, 0) << result.errors;
    EXPECT_EQ(ReadFileBytes("box/msg"), kTagged);
    struct stat st;
    ASSERT_EQ(stat("box/msg", &st), 0);
    EXPECT_EQ(st.st_uid, victim.uid);
    EXPECT_EQ(st.st_gid, victim.gid);
    EXPECT_EQ(st.st_mode & 07777, c.messageMode);
    EXPECT_EQ(ListDirectory("box"), std::vector<std::string>{"msg"});
    std::remove("box/msg");
    ASSERT_EQ(rmdir("box"), 0);
  }
}

// A file system of its own, mounted for the test (root only), which a
// filler file can fill to any level.
class SmallFileSystem {
 public:
  SmallFileSystem(const std::string& path, const std::string& options)
      : path_(path) {
    mkdir(path.c_str(), 0755);
    mounted_ =
        mount("jqt-test", path.c_str(), "tmpfs", 0, options.c_str()) == 0;
  }
  ~SmallFileSystem() {
    if (mounted_) umount(path_.c_str());
    rmdir(path_.c_str());
  }
  bool mounted() const { return mounted_; }
  // Fills the file system, then frees @a pages pages of it.
  void FillBut(int pages) {
    std::string filler = path_ + "/filler";
    int fd = open(filler.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(fd, 0);
    std::string block(4096, 'f');
    off_t size = 0;
    while (write(fd, block.data(), block.size()) ==
           static_cast<ssize_t>(block.size())) {
      size += static_cast<off_t>(block.size());
    }
    off_t kept = size - static_cast<off_t>(pages) * 4096;
    ASSERT_EQ(ftruncate(fd, kept < 0 ? 0 : kept), 0);
    close(fd);
  }

 private:
  std::string path_;
  bool mounted_ = false;
};

// A full disk where the message lies, at every fill level from no free
// page to room for the tagged copy, and with no free inode: the message is
// the edited one or the tagged one, whole, and the code says which.
TEST_F(JqtEditTest, AFullDiskNeverEmptiesOrHolesTheMessage) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to mount a small file system";
  std::string body;
  for (int i = 0; body.size() < 40000; ++i) {
    body += "Line " + std::to_string(i) + " of a long message.\r\n";
  }
  const std::string kEdited = "Hello,\r\n" + body + "#JQT\r\nBye.\r\n";
  const std::string kTaggedLong =
      "Hello,\r\n" + body + "JQT Only tag.\r\nBye.\r\n";
  struct Case {
    const char* name;
    std::string options;
    int pagesFree;  // -1: every level, until a run tags the message
  };
  const Case kCases[] = {
      {"no inode free", "size=1m,nr_inodes=3", 64},
      {"pages free", "size=1m", -1},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    SmallFileSystem disk(dir_.path() + "/disk", c.options);
    if (!disk.mounted()) GTEST_SKIP() << "tmpfs cannot be mounted here";
    bool taggedOnce = false;
    int levels = 0;
    for (int pages = c.pagesFree < 0 ? 0 : c.pagesFree; !taggedOnce; ++pages) {
      SCOPED_TRACE(pages);
      ASSERT_LT(levels, 40) << "never tagged";
      std::remove("disk/filler");
      std::remove("disk/msg");
      WriteFileBytes("disk/msg", kEdited);
      disk.FillBut(pages);
      ProgramResult result =
          RunEdit({"-Q", "-P", "lib", "disk/msg"}, {"EDITOR=touch"});
      std::string message = ReadFileBytes("disk/msg");
      EXPECT_TRUE(message == kEdited || message == kTaggedLong)
          << message.size() << " bytes";
      EXPECT_EQ(result.exitCode == 0, message == kTaggedLong)
          << result.exitCode << " " << result.errors;
      EXPECT_EQ(ListDirectory("disk"),
                (std::vector<std::string>{"filler", "msg"}));
      taggedOnce = message == kTaggedLong || c.pagesFree >= 0;
      ++levels;
    }
    std::printf("[ full     ] %s: %d fill levels\n", c.name, levels);
    std::remove("disk/filler");
    std::remove("disk/msg");
  }
}

// @a path with every symbolic link in it resolved, as jqt-edit tells the
// files it reached through their directory.
std::string ResolvedPath(const std::string& path) {
  char* real = realpath(path.c_str(), nullptr);
  std::string resolved = real != nullptr ? real : path;
  free(real);
  return resolved;
}

// A call that failed is told with the path it failed on and the system's
// reason, as they were when it failed, and the message stays as edited.
TEST_F(JqtEditTest, SaysWhereAndWhyACallFailed) {
  const std::string here = ResolvedPath(dir_.path());
  mkdir("bin", 0755);
  WriteFileBytes("bin/JQT", "neither a script nor a program\n");
  chmod("bin/JQT", 0755);
  mkdir("box", 0755);
  mkdir("box/msg", 0755);
  struct Case {
    const char* name;
    std::string message;
    std::vector<std::string> environment;
    int code;
    std::string says;
  };
  const Case kCases[] = {
      {"a directory for the message",
       "box/msg",
       {"EDITOR=touch"},
       2,
       "jqt-edit: " + here + "/box/msg: Not a regular file\n"},
      {"a JQT that cannot be run",
       "msg",
       {editor_, "PATH=" + dir_.path() + "/bin:" + getenv("PATH")},
       127,
       "jqt-edit: " + dir_.path() + "/bin/JQT: Exec format error\n"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    WriteFileBytes("msg", "Hello,\r\n");
    ProgramResult result =
        RunEdit({"-Q", "-P", "lib", c.message}, c.environment);
    EXPECT_EQ(result.exitCode, c.code);
    EXPECT_EQ(result.errors, c.says);
    EXPECT_EQ(ListDirectory("box"), std::vector<std::string>{"msg"});
  }
  EXPECT_EQ(ReadFileBytes("msg"), "Hello,\r\n#JQT\r\nBye.\r\n");
  EXPECT_EQ(
      ListDirectory("."),
      (std::vector<std::string>{"bin", "box", "editor", "lib", "msg", "tmp"}));
}

// Where no copy can be made beside the message, the run says why, with
// the drawn name the system refused.
TEST_F(JqtEditTest, SaysWhyNoCopyCanBeMade) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to mount a small file system";
  // Inodes for the file system's root and the message, none for a copy.
  SmallFileSystem disk(dir_.path() + "/disk", "size=1m,nr_inodes=2");
  if (!disk.mounted()) GTEST_SKIP() << "tmpfs cannot be mounted here";
  WriteFileBytes("disk/msg", "Hello,\r\n#JQT\r\n");
  ProgramResult result =
      RunEdit({"-Q", "-P", "lib", "disk/msg"}, {"EDITOR=touch"});
  EXPECT_EQ(result.exitCode, 5);
  const std::string diskPath = ResolvedPath(dir_.path()) + "/disk";
  const std::regex says("jqt-edit: " + diskPath +
                        ": no new file can be made here \\(" + diskPath +
                        "/jqt-edit\\.[0-9]+\\.[0-9A-Z]{6}: No space left on "
                        "device\\)\n");
  EXPECT_TRUE(std::regex_match(result.errors, says)) << result.errors;
  EXPECT_EQ(ReadFileBytes("disk/msg"), "Hello,\r\n#JQT\r\n");
  EXPECT_EQ(ListDirectory("disk"), std::vector<std::string>{"msg"});
  std::remove("disk/msg");
}

// What killed runs left beside the message goes with a later run there:
// only a copy by its name's form, the user's own, with one name, made by
// a process that is gone. A run still going keeps its copy; so does
// anyone else.
TEST_F(JqtEditTest, ALaterRunRemovesTheCopiesOfKilledRuns) {
  pid_t child = fork();
  if (child == 0) _exit(0);
  ASSERT_GT(child, 0);
  ASSERT_EQ(waitpid(child, nullptr, 0), child);
  const std::string dead = std::to_string(child);
  const std::string alive = std::to_string(getpid());
  mkdir("mail", 0755);
  struct Planted {
    std::string name;
    const char* kind;  // "file", "linked", "symlink", "others"
    bool removed;
  };
  std::vector<Planted> planted = {
      {"jqt-edit." + dead + ".ABC123", "file", true},
      {"jqt-edit." + alive + ".ABC123", "file", false},
      {"jqt-edit." + dead + ".LINKED", "linked", false},
      {"jqt-edit." + dead + ".SYMLNK", "symlink", false},
      {"jqt-edit." + dead + ".abc123", "file", false},
      {"jqt-edit.ABC123", "file", false},
      {"jqt-edit." + dead + ".ABC12", "file", false},
  };
  if (geteuid() == 0) {
    planted.push_back({"jqt-edit." + dead + ".OTHERS", "others", false});
  }
  for (const Planted& p : planted) {
    std::string path = "mail/" + p.name;
    if (std::string(p.kind) == "symlink") {
      ASSERT_EQ(symlink("../editor", path.c_str()), 0);
      continue;
    }
    WriteFileBytes(path, "left\r\n");
    if (std::string(p.kind) == "linked") {
      ASSERT_EQ(link(path.c_str(), "mail/second-name"), 0);
    }
    if (std::string(p.kind) == "others") {
      ASSERT_EQ(chown(path.c_str(), 2002, 2002), 0);
    }
  }
  WriteFileBytes("mail/msg", "Hello,\r\n");
  ProgramResult result = RunEdit({"-Q", "-P", "lib", "mail/msg"}, {editor_});
  EXPECT_EQ(result.exitCode, 0) << result.errors;
  EXPECT_EQ(ReadFileBytes("mail/msg"), kTagged);
  for (const Planted& p : planted) {
    struct stat st;
    EXPECT_EQ(lstat(("mail/" + p.name).c_str(), &st) != 0, p.removed) << p.name;
  }

  // A run killed outright while JQT runs leaves its copy; the next one
  // removes it.
  mkdir("bin", 0755);
  WriteFileBytes("bin/JQT",
                 "#!/bin/sh\ncat\n: > ready\nwhile :; do sleep 0.01; done\n");
  chmod("bin/JQT", 0755);
  WriteFileBytes("mail/msg", "Hello,\r\n#JQT\r\n");
  std::string path = "PATH=" + dir_.path() + "/bin:" + getenv("PATH");
  std::string program = JqtEditPath();
  pid_t pid = fork();
  if (pid == 0) {
    setpgid(0, 0);
    putenv(path.data());
    putenv(const_cast<char*>("EDITOR=touch"));
    putenv(const_cast<char*>("VISUAL="));
    execl(program.c_str(), "jqt-edit", "-Q", "-P", "lib", "mail/msg",
          static_cast<char*>(nullptr));
    _exit(127);
  }
  ASSERT_GT(pid, 0);
  for (int i = 0; i < 2000 && !PathExists("ready"); ++i) usleep(5000);
  ASSERT_TRUE(PathExists("ready"));
  kill(-pid, SIGKILL);  // jqt-edit and the stand-in with it
  ASSERT_EQ(waitpid(pid, nullptr, 0), pid);
  const std::string leftover = "jqt-edit." + std::to_string(pid) + ".";
  int copies = 0;
  for (const std::string& name : CopyNamesIn("mail")) {
    copies += name.starts_with(leftover) ? 1 : 0;
  }
  EXPECT_EQ(copies, 1);
  WriteFileBytes("mail/msg", "Hello,\r\n");
  result = RunEdit({"-Q", "-P", "lib", "mail/msg"}, {editor_});
  EXPECT_EQ(result.exitCode, 0) << result.errors;
  EXPECT_EQ(ReadFileBytes("mail/msg"), kTagged);
  for (const std::string& name : CopyNamesIn("mail")) {
    EXPECT_FALSE(name.starts_with(leftover)) << name;
  }
}

// A hangup or a kill request that comes once JQT has recorded its tag
// waits until the tag is in the message, and what jqt-edit made goes
// with it however it ends. A stand-in JQT holds the moment open: it tags
// its input, says so, and ends only when told.
TEST_F(JqtEditTest, ASignalAfterJqtLetsTheTagReachTheMessage) {
  mkdir("bin", 0755);
  WriteFileBytes("bin/JQT",
                 "#!/bin/sh\ncat\nprintf 'JQT Stand-in.\\r\\n'\n"
                 ": > ready\nwhile [ ! -e go ]; do sleep 0.01; done\n");
  chmod("bin/JQT", 0755);
  struct Case {
    int signal;
    const char* name;
  };
  const Case kCases[] = {
      {SIGTERM, "SIGTERM"}, {SIGHUP, "SIGHUP"}, {SIGINT, "SIGINT"}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    std::remove("ready");
    std::remove("go");
    // The editor only touches it: a message it wrote, marker and all.
    WriteFileBytes("msg", "Hello,\r\n#JQT\r\n");
    std::string path = "PATH=" + dir_.path() + "/bin:" + getenv("PATH");
    std::string program = JqtEditPath();
    pid_t pid = fork();
    if (pid == 0) {
      // Its own process group, as a mail client's editor has from the
      // shell's job control: the signal reaches jqt-edit alone.
      setpgid(0, 0);
      putenv(path.data());
      putenv(const_cast<char*>("EDITOR=touch"));
      putenv(const_cast<char*>("VISUAL="));
      execl(program.c_str(), "jqt-edit", "-Q", "-P", "lib", "msg",
            static_cast<char*>(nullptr));
      _exit(127);
    }
    ASSERT_GT(pid, 0);
    for (int i = 0; i < 2000 && !PathExists("ready"); ++i) usleep(5000);
    ASSERT_TRUE(PathExists("ready"));
    kill(pid, c.signal);
    usleep(50000);  // delivered and waiting before the stand-in ends
    WriteFileBytes("go", "");
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_EQ(ReadFileBytes("msg"), "Hello,\r\n#JQT\r\nJQT Stand-in.\r\n");
    EXPECT_EQ(ListDirectory("."),
              (std::vector<std::string>{"bin", "editor", "go", "lib", "msg",
                                        "ready", "tmp"}));
  }
}

// The tagged copy is forced to the disk before it takes the message's
// name, and the directory after, so that a power cut after JQT recorded
// the tag leaves the message whole and keeps the rename. strace notes
// jqt-edit's syncs and renames (not JQT's), each file named.
TEST_F(JqtEditTest, SyncsTheTaggedCopyAndThenItsDirectory) {
  if (system("strace -o /dev/null true 2>/dev/null") != 0) {
    GTEST_SKIP() << "strace is missing or may not trace here";
  }
  WriteFileBytes("msg", "Hello,\r\n");
  tracer_ = {"strace",
             "-qq",
             "-y",
             "-e",
             "signal=none",
             "-e",
             "trace=fsync,fdatasync,rename,renameat,renameat2",
             "-o",
             dir_.path() + "/trace.log"};
  // LeakSanitizer cannot work in a traced process.
  ProgramResult result = RunEdit(
      {"-Q", "-P", "lib", "msg"},
      {editor_, "ASAN_OPTIONS=verify_asan_link_order=0:detect_leaks=0"});
  EXPECT_EQ(result.exitCode, 0) << result.output << result.errors;
  EXPECT_EQ(ReadFileBytes("msg"), kTagged);
  std::vector<std::string> calls;
  const std::string log = ReadFileBytes("trace.log");
  for (size_t at = 0, end; (end = log.find('\n', at)) != std::string::npos;
       at = end + 1) {
    calls.push_back(log.substr(at, end - at));
  }
  ASSERT_EQ(calls.size(), 3u) << log;
  const std::string copy = dir_.path() + "/jqt-edit.";
  EXPECT_TRUE(calls[0].starts_with("fsync(")) << calls[0];
  EXPECT_NE(calls[0].find("<" + copy), std::string::npos) << calls[0];
  EXPECT_TRUE(calls[1].starts_with("rename")) << calls[1];
  EXPECT_NE(calls[1].find("\"jqt-edit."), std::string::npos) << calls[1];
  // The copy takes the message's name by a swap of the two names where
  // the system can (RENAME_EXCHANGE), else by a rename.
  EXPECT_NE(calls[1].find(", \"msg\""), std::string::npos) << calls[1];
  EXPECT_TRUE(calls[1].ends_with(") = 0")) << calls[1];
  EXPECT_TRUE(calls[2].starts_with("fsync(")) << calls[2];
  EXPECT_NE(calls[2].find("<" + dir_.path() + ">)"), std::string::npos)
      << calls[2];
}

TEST_F(JqtEditTest, EndsWithTheCodeOfJqt) {
  WriteFileBytes("msg", "Hello,\r\n");
  // No library there: JQT lists the missing files and ends with 4.
  ProgramResult result = RunEdit({"-P", "nowhere", "msg"}, {editor_});
  EXPECT_EQ(result.exitCode, 4) << result.output;
  EXPECT_EQ(ReadFileBytes("msg"), "Hello,\r\n#JQT\r\nBye.\r\n");
  EXPECT_EQ(ListDirectory("."),
            (std::vector<std::string>{"editor", "lib", "msg", "tmp"}));
}

// Tags in the source, one string per tag (its lines joined by "\n").
std::vector<std::string> TagsOf(const std::string& source) {
  std::vector<std::string> tags;
  std::string tag;
  size_t at = 0;
  while (at < source.size()) {
    size_t end = source.find("\r\n", at);
    std::string line = source.substr(at, end - at);
    at = end + 2;
    if (line.starts_with("*")) {
      tags.push_back(tag);
      tag.clear();
    } else {
      tag += (tag.empty() ? "" : "\n") + line;
    }
  }
  EXPECT_EQ(tag, "") << "text after the last separator";
  return tags;
}

TEST(JqtImportTest, TurnsFortunesAndListsIntoTags) {
  struct Case {
    const char* name;
    std::string option;
    std::string input;
    std::vector<std::string> tags;
  };
  const Case kCases[] = {
      {"fortunes",
       "-f",
       "One.\n%\nTwo\n  lines.\n%\n%\n\nThree.\n\n%\n",
       {"One.", "Two\n  lines.", "Three."}},
      {"fortunes with an empty line inside a tag",
       "",
       "Q: Why?\n\nA: Because.\n%\nNext.",
       {"Q: Why?\n\nA: Because.", "Next."}},
      {"fortunes with CR LF", "", "One.\r\n%\r\nTwo.\r\n", {"One.", "Two."}},
      {"paragraphs",
       "-p",
       "\n\nFirst\nsecond line\n\n \nThird.\n",
       {"First\nsecond line", "Third."}},
      {"paragraphs found without an option", "", "A.\n\nB.\n", {"A.", "B."}},
      {"a star line kept in its tag",
       "",
       "Rate it\n*****\n%\nok\n",
       {"Rate it\n *****", "ok"}},
      // A lone CR ends a line, as it does for JQT and JQTComp.
      {"fortunes with CR line ends",
       "",
       "One.\r%\rTwo\rlines.\r",
       {"One.", "Two\nlines."}},
      {"a star line after a lone CR",
       "",
       "Rate it\r*****\r\n%\nok\r\r\rnext\n",
       {"Rate it\n *****", "ok\n\n\nnext"}},
      {"paragraphs with CR line ends",
       "-p",
       "A.\r\rB.\rb.\r",
       {"A.", "B.\nb."}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    ScopedTempDir dir;
    std::vector<std::string> arguments = {Script("jqt-import")};
    if (!c.option.empty()) arguments.push_back(c.option);
    ProgramResult result = RunProgram("sh", arguments, dir.path(), c.input, "");
    ASSERT_EQ(result.exitCode, 0) << result.errors;
    EXPECT_EQ(TagsOf(result.output), c.tags) << result.output;
    // JQTComp finds the same tags: one index record per separator line.
    WriteFileBytes("JQT.SRC", result.output);
    ASSERT_EQ(RunProgram(JqtCompPath(), {}, dir.path(), "", "").exitCode, 0);
    EXPECT_EQ(ReadFileBytes("JQT.TAG").size(), 4 * c.tags.size());
  }
}

// Its version is JQT's, from the JQT installed beside it.
TEST(JqtImportTest, SaysTheVersionOfThePrograms) {
  ScopedTempDir dir;
  std::string beside = dir.path() + "/jqt-import";
  WriteFileBytes(beside, ReadFileBytes(Script("jqt-import")));
  ASSERT_EQ(symlink(JqtPath().c_str(), (dir.path() + "/JQT").c_str()), 0);
  ProgramResult jqt = RunProgram(JqtPath(), {"--version"}, dir.path(), "", "");
  ProgramResult import =
      RunProgram("sh", {beside, "--version"}, dir.path(), "", "");
  EXPECT_EQ(import.exitCode, 0);
  EXPECT_NE(jqt.output.find("JQT Tagline System"), std::string::npos);
  EXPECT_EQ(import.output, jqt.output);
}

TEST(JqtImportTest, WarnsOfLinesJqtCannotShowWhole) {
  ScopedTempDir dir;
  WriteFileBytes("in", std::string(300, 'x') + "\n%\nend\x1a of it\n");
  ProgramResult result =
      RunProgram("sh", {Script("jqt-import"), "in"}, dir.path(), "", "");
  EXPECT_EQ(result.exitCode, 0);
  EXPECT_EQ(TagsOf(result.output),
            (std::vector<std::string>{std::string(300, 'x'), "end of it"}));
  EXPECT_NE(result.errors.find("in:1: longer than 255"), std::string::npos)
      << result.errors;
  EXPECT_NE(result.errors.find("in:3: Ctrl-Z"), std::string::npos);
}

// File operands are names, whatever they hold: not awk settings, not
// escapes.
TEST(JqtImportTest, ReadsAnyFileName) {
  ScopedTempDir dir;
  const std::vector<std::string> kNames = {"x=1", "a\\b", "-p"};
  std::vector<std::string> arguments = {Script("jqt-import"), "--"};
  for (const std::string& name : kNames) {
    WriteFileBytes(name, "From " + name + "\n%\n" + std::string(256, 'y'));
    arguments.push_back(name);
  }
  ProgramResult result = RunProgram("sh", arguments, dir.path(), "", "");
  EXPECT_EQ(result.exitCode, 0) << result.errors;
  std::vector<std::string> tags;
  for (const std::string& name : kNames) {
    tags.push_back("From " + name);
    tags.push_back(std::string(256, 'y'));
  }
  EXPECT_EQ(TagsOf(result.output), tags);
  std::string warnings;
  for (const std::string& name : kNames) {
    warnings +=
        "jqt-import: " + name + ":3: longer than 255 bytes, shown cut\n";
  }
  EXPECT_EQ(result.errors, warnings);
}

// A fortune directory holds each file three times over: the text, its
// binary index (.dat) and a second name (.u8). Only the text is read, once.
TEST(JqtImportTest, SkipsBinaryFilesAndSecondNames) {
  struct Case {
    const char* name;
    std::vector<std::string> operands;
    std::string input;  // standard input, for an operand "-"
    std::vector<std::string> tags;
    std::string errors;
  };
  const Case kCases[] = {
      {"a fortune directory",
       {"art", "art.dat", "art.u8"},
       "",
       {"Art.", "Long."},
       "jqt-import: art.dat: holds NUL bytes (not text), skipped\n"
       "jqt-import: art.u8: the same file as art, skipped\n"},
      {"a hard link, and a name given twice",
       {"art", "hard", "art"},
       "",
       {"Art.", "Long."},
       "jqt-import: hard: the same file as art, skipped\n"
       "jqt-import: art: the same file as art, skipped\n"},
      {"the link read first",
       {"art.u8", "art"},
       "",
       {"Art.", "Long."},
       "jqt-import: art: the same file as art.u8, skipped\n"},
      {"NUL bytes on standard input",
       {"-", "art"},
       std::string("x\0y\n%\n", 6),
       {"Art.", "Long."},
       "jqt-import: -: holds NUL bytes (not text), skipped\n"},
      {"other files", {"art", "other"}, "", {"Art.", "Long.", "Other."}, ""},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    ScopedTempDir dir;
    WriteFileBytes("art", "Art.\n%\nLong.\n%\n");
    WriteFileBytes("art.dat", std::string("\0\0\0\2\0\0\0\x0c%\n", 10));
    WriteFileBytes("other", "Other.\n");
    ASSERT_EQ(symlink("art", "art.u8"), 0);
    ASSERT_EQ(link("art", "hard"), 0);
    std::vector<std::string> arguments = {Script("jqt-import")};
    arguments.insert(arguments.end(), c.operands.begin(), c.operands.end());
    ProgramResult result = RunProgram("sh", arguments, dir.path(), c.input, "");
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(TagsOf(result.output), c.tags) << result.output;
    EXPECT_EQ(result.errors, c.errors);
  }
}

TEST(JqtImportTest, DropsAByteOrderMarkAtTheStartOfAFile) {
  const std::string kMark = "\xEF\xBB\xBF";
  struct Case {
    const char* name;
    std::string input;
    std::vector<std::string> tags;
  };
  const Case kCases[] = {
      {"fortunes", kMark + "One.\n%\nTwo.\n", {"One.", "Two."}},
      // The "%" behind the mark makes it a fortune file.
      {"a % line behind it",
       kMark + "%\nOne.\n\nstill one.\n",
       {"One.\n\nstill one."}},
      {"paragraphs", kMark + "One.\n\nTwo.\n", {"One.", "Two."}},
      {"CR line ends", kMark + "One.\r%\rTwo.\r", {"One.", "Two."}},
      {"a star line", kMark + "*bold*\n%\n", {" *bold*"}},
      // Only the very start of a file holds a byte-order mark.
      {"one further on",
       "One.\n%\n" + kMark + "Two.\n",
       {"One.", kMark + "Two."}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    ScopedTempDir dir;
    WriteFileBytes("in", c.input);
    for (const std::string& operand : {std::string("in"), std::string("-")}) {
      ProgramResult result = RunProgram("sh", {Script("jqt-import"), operand},
                                        dir.path(), c.input, "");
      EXPECT_EQ(result.exitCode, 0) << result.errors;
      EXPECT_EQ(TagsOf(result.output), c.tags) << operand;
    }
  }
}

TEST(HelpE2eTest, EachProgramAnswersALoneRequestAndTouchesNothing) {
  struct Case {
    std::string program;
    std::string argument;
    std::string begins;
  };
  // Every program's version says the licence too.
  const std::string kVersion =
      "JQT Tagline System 1.0\n"
      "Copyright (c) 2026 The JQT Tagline System authors; MIT License.\n";
  const Case kCases[] = {
      {JqtPath(), "--help", "Usage: JQT "},
      {JqtPath(), "-h", "Usage: JQT "},
      {JqtPath(), "/?", "Usage: JQT "},
      {JqtPath(), "--version", kVersion},
      {JqtCompPath(), "--help", "Usage: JQTComp "},
      {JqtCompPath(), "--version", kVersion},
      {JqtFindPath(), "--help", "Usage: jqt-find "},
      {JqtFindPath(), "-h", "Usage: jqt-find "},
      {JqtFindPath(), "--version", kVersion},
      {JqtEditPath(), "--help", "usage: jqt-edit "},
      {JqtEditPath(), "--version", kVersion},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.program + " " + c.argument);
    ScopedTempDir dir;
    ProgramResult result = RunProgram(c.program, {c.argument}, dir.path());
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_TRUE(result.output.starts_with(c.begins)) << result.output;
    EXPECT_EQ(result.errors, "");
    EXPECT_TRUE(ListDirectory(".").empty());
  }
}

}  // namespace
}  // namespace jqt
