#include "inserter/merge.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <tuple>

#include "inserter/dupe_list.h"
#include "inserter/file_checks.h"
#include "tests/inserter_fixture.h"

namespace jqt {
namespace {

const std::string kTag = CrLfLines({"JQT The tag,", "    on two lines."});
const std::string kTagShown = "JQT The tag,\n    on two lines.\n";

class MergeTest : public InserterFixture {
 protected:
  // Merges kTag into the message @a message (its bytes); returns the new
  // message.
  std::string Merge(const std::string& message, bool extended = false) {
    WriteScratchTag(kTag);
    WriteFileBytes("JQT.IN", message);
    run_.settings.extended = extended;
    MergeTag(run_, accepted_);
    return ReadFileBytes("JQT.IN");
  }
};

TEST_F(MergeTest, NewMessageByMode) {
  struct Case {
    const char* name;
    bool extended;
    std::vector<std::string> message;
    std::string merged;
    bool infoDropped;
  };
  const Case cases[] = {
      {"standard",
       false,
       {"A", "B", "#JQT", "C"},
       "A\r\nB\r\n" + kTag + "C\r\n",
       false},
      {"extended drops three lines",
       true,
       {"A", "#JQT", "I1", "I2", "I3", "C"},
       "A\r\n" + kTag + "C\r\n",
       true},
      {"extended with one line below",
       true,
       {"A", "#JQT", "I1"},
       "A\r\n" + kTag,
       true},
      {"extended, marker last", true, {"A", "#JQT"}, "A\r\n" + kTag, false},
      {"standard keeps the info lines",
       false,
       {"#JQT", "I1", "I2", "I3"},
       kTag + "I1\r\nI2\r\nI3\r\n",
       false},
      {"marker first", false, {"#JQT", "B"}, kTag + "B\r\n", false},
      {"text around the marker goes too",
       false,
       {"x", "Hi #JQT there", "y"},
       "x\r\n" + kTag + "y\r\n",
       false},
      {"a second marker stays",
       false,
       {"#JQT", "x", "#JQT"},
       kTag + "x\r\n#JQT\r\n",
       false},
  };
  for (const Case& c : cases) {
    ResetRun();
    EXPECT_EQ(Merge(CrLfLines(c.message), c.extended), c.merged) << c.name;
    std::string console =
        "File Erasure Check...\nFiles Opened.\n"
        "Tag Position Found.\n";
    if (c.infoDropped) console += "Ignoring Extra Taginfo!\n";
    console += kTagShown +
               "Tag Copied.\nMessage Copied.\n"
               "Files closed and Erased.\n";
    EXPECT_EQ(platform_.console, console) << c.name;
    EXPECT_EQ(ListDirectory("."), std::vector<std::string>{"JQT.IN"}) << c.name;
  }
}

TEST_F(MergeTest, MessageWithoutMarkerIsWrittenBackUnchanged) {
  struct Case {
    std::string message;
    std::string merged;
  };
  const Case cases[] = {
      {"A\r\nB\r\n", "A\r\nB\r\n"},
      {"", "\r\n"},              // an empty message is one empty line
      {"A\r\nB", "A\r\nB\r\n"},  // the last line gets its line end
      // The first line end sets the line end of every line written.
      {"A\nB\rC", "A\nB\nC\n"},
      {"A\r\nB\nC", "A\r\nB\r\nC\r\n"},
      {"A\rB\nC", "A\r\nB\r\nC\r\n"},
      {"\n", "\n"},
  };
  for (const Case& c : cases) {
    ResetRun();
    WriteFileBytes("JQTDUPES.2", Records({1, 2}));
    LoadDupeList(run_);
    EXPECT_EQ(Merge(c.message), c.merged);
    EXPECT_EQ(platform_.console,
              " Using dupefile JQTDUPES.2\nFile Erasure Check...\n"
              "Files Opened.\nFiles closed and Erased.\n");
    EXPECT_EQ(ReadFileBytes("JQTDUPES.2"), Records({1, 2}));
    std::remove("JQTDUPES.2");
  }
}

TEST_F(MergeTest, DupeListRecordsTheTag) {
  WriteFileBytes("JQTDUPES.3", Records({5, 9, 2}));
  LoadDupeList(run_);
  accepted_.tag.number = 7;
  Merge(CrLfLines({"#JQT"}));
  EXPECT_EQ(ReadFileBytes("JQTDUPES.3"), Records({7, 5, 9}));
  EXPECT_EQ(ListDirectory("."),
            (std::vector<std::string>{"JQT.IN", "JQTDUPES.3"}));
}

TEST_F(MergeTest, LeftoverBackupIsErasedFirst) {
  WriteFileBytes("A11111.222", "old backup");
  EXPECT_EQ(Merge(CrLfLines({"#JQT"})), kTag);
  EXPECT_EQ(platform_.console.substr(0, 37),
            " File Existed.\nFile Erasure Check...\n");
  EXPECT_EQ(ListDirectory("."), std::vector<std::string>{"JQT.IN"});
}

TEST_F(MergeTest, HeaderModeReplacesItsOwnMarker) {
  run_.settings.mode = TagMode::kHeader;
  EXPECT_EQ(Merge(CrLfLines({"#JQT", "#JQH", "B"})),
            "#JQT\r\n" + kTag + "B\r\n");
}

TEST_F(MergeTest, MessageKeepsItsStoredNameAndDirectory) {
  mkdir("mail", 0755);
  WriteFileBytes("mail/msg.txt", CrLfLines({"A", "#JQT", "B"}));
  WriteScratchTag(kTag);
  run_.settings.messageFile = "MAIL\\MSG.TXT";
  MergeTag(run_, accepted_);
  EXPECT_EQ(ListDirectory("mail"), std::vector<std::string>{"msg.txt"});
  EXPECT_EQ(ReadFileBytes("mail/msg.txt"), "A\r\n" + kTag + "B\r\n");
  EXPECT_EQ(ListDirectory("."), std::vector<std::string>{"mail"});
}

TEST_F(MergeTest, NewMessageKeepsWhoMayReadIt) {
  struct Case {
    mode_t before;
    mode_t after;
    int exitCode;  // -1: the merge returns
  };
  // A private message stays private. A read-only one comes back writable,
  // as a file made anew does; its backup, which the merge made itself, is
  // erased all the same.
  const Case cases[] = {{0600, 0600, -1}, {0640, 0640, -1}, {0444, 0644, -1}};
  for (const Case& c : cases) {
    ResetRun();
    for (const std::string& name : ListDirectory(".")) {
      SetReadOnly(name, false);
      std::remove(name.c_str());
    }
    WriteScratchTag(kTag);
    WriteFileBytes("JQT.IN", CrLfLines({"#JQT"}));
    chmod("JQT.IN", c.before);
    mode_t oldMask = umask(022);
    int code = -1;
    try {
      MergeTag(run_, accepted_);
    } catch (const ExitCalled& exit) {
      code = exit.code;
    }
    umask(oldMask);
    EXPECT_EQ(code, c.exitCode);
    struct stat st;
    ASSERT_EQ(stat("JQT.IN", &st), 0);
    EXPECT_EQ(st.st_mode & 0777, c.after) << std::oct << c.before;
    EXPECT_EQ(ReadFileBytes("JQT.IN"), kTag);
    EXPECT_EQ(ListDirectory("."), std::vector<std::string>{"JQT.IN"});
  }
}

TEST_F(MergeTest, LongLinesAreCarriedWhole) {
  std::string longText(100000, 'm');
  std::string longTag = "JQT " + std::string(255, 't');
  WriteScratchTag(longTag + "\r\n");
  WriteFileBytes("JQT.IN", CrLfLines({longText, "#JQT", longText + "end"}));
  MergeTag(run_, accepted_);
  EXPECT_EQ(ReadFileBytes("JQT.IN"),
            CrLfLines({longText, longTag, longText + "end"}));
  EXPECT_NE(platform_.console.find(longTag + "\n"), std::string::npos);
}

TEST_F(MergeTest, FailuresBeforeTheRenameChangeNothing) {
  WriteFileBytes("JQT.IN", CrLfLines({"#JQT"}));
  // The scratch tag file cannot be read back from its start.
  WriteScratchTag(kTag);
  platform_.failAt = 0;
  platform_.failCode = kDosReadError;
  EXPECT_EQ(RunToExit([&] { MergeTag(run_, accepted_); }), kDosReadError);
  EXPECT_EQ(platform_.console, "Runtime error 100 at 0006:0013.\n");
  EXPECT_EQ(platform_.fileOps.front(), "SeekFile JQT.!!!");
  EXPECT_EQ(ReadFileBytes("JQT.IN"), CrLfLines({"#JQT"}));
  // A leftover backup that cannot be erased.
  ResetRun();
  WriteScratchTag(kTag);
  WriteFileBytes("A11111.222", "stuck");
  SetReadOnly("A11111.222", true);
  EXPECT_EQ(RunToExit([&] { MergeTag(run_, accepted_); }), 5);
  EXPECT_EQ(platform_.console,
            " File Existed.\nRuntime error 005 at 0006:0027.\n");
  EXPECT_EQ(ReadFileBytes("JQT.IN"), CrLfLines({"#JQT"}));
}

TEST_F(MergeTest, ReadOnlyMessageDirectoryLeavesTheMessage) {
  if (geteuid() == 0) {
    GTEST_SKIP() << "root may rename in a read-only directory";
  }
  mkdir("ro", 0755);
  WriteFileBytes("ro/msg.txt", CrLfLines({"#JQT"}));
  chmod("ro", 0555);
  WriteScratchTag(kTag);
  run_.settings.messageFile = "ro\\msg.txt";
  EXPECT_EQ(RunToExit([&] { MergeTag(run_, accepted_); }), 5);
  chmod("ro", 0755);
  EXPECT_EQ(ReadFileBytes("ro/msg.txt"), CrLfLines({"#JQT"}));
}

// The whole inserter with one file operation after another failing, or
// Ctrl-C pressed before one console line after another: the message is
// either the original or the complete new one, and the dupe file records
// the tag exactly when the message holds it.
class MergeFaultTest
    : public InserterFixture,
      public ::testing::WithParamInterface<std::tuple<bool, bool>> {
 protected:
  // The parameters: extended mode, and a file system without second names
  // (where the merge makes the backup file a copy of the message instead).
  bool Extended() const { return std::get<0>(GetParam()); }
  bool WithoutLinks() const { return std::get<1>(GetParam()); }

  void SetUpFiles() {
    platform_.linkFailCode = WithoutLinks() ? kDosInvalidFunction : kDosOk;
    for (const std::string& name : ListDirectory("."))
      std::remove(name.c_str());
    MakeLibrary({"Tag zero.", "*", "Tag one, #FN.", "*", "Tag two.", "*",
                 "Tag three.", "*", "Tag four,", "second line.", "*"});
    WriteFileBytes("JQTDUPES.2", Records({0, 1}));
    WriteFileBytes("JQT.IN", kMessage);
  }

  std::vector<std::string> Arguments() const {
    return Extended() ? std::vector<std::string>{"Q", "E"}
                      : std::vector<std::string>{"Q"};
  }

  void CheckAllOrNothing(const std::string& context) {
    std::string message = ReadFileBytes("JQT.IN");
    std::string dupes = ReadFileBytes("JQTDUPES.2");
    bool inserted = message == newMessage_;
    ASSERT_TRUE(inserted || message == kMessage) << context << "\n" << message;
    EXPECT_EQ(dupes, inserted ? newDupes_ : Records({0, 1})) << context;
    EXPECT_EQ(ListWorkFiles("."), std::vector<std::string>()) << context;
    if (!inserted) {
      EXPECT_FALSE(PathExists("A11111.222")) << context;
    }
  }

  const std::string kMessage = CrLfLines(
      {"Hello,", "#JQT John Smith", "Monday", "Jane Doe", "Lunch", "Bye."});
  std::string newMessage_;
  std::string newDupes_;
};

TEST_P(MergeFaultTest, EveryFailingFileOperation) {
  SetUpFiles();
  ASSERT_EQ(RunInserterWith(Arguments()), 0);
  newMessage_ = ReadFileBytes("JQT.IN");
  newDupes_ = ReadFileBytes("JQTDUPES.2");
  ASSERT_NE(newMessage_, kMessage);
  int64_t operations = static_cast<int64_t>(platform_.fileOps.size());
  // Which operations come while the tag source is open, in a run where
  // none fails.
  std::vector<bool> sourceOpen;
  bool open = false;
  for (const std::string& operation : platform_.fileOps) {
    if (operation == "OpenForReading .\\JQT.SRC") open = true;
    if (operation == "CloseFile .\\JQT.SRC") open = false;
    sourceOpen.push_back(open);
  }
  for (int64_t k = 0; k < operations; ++k) {
    ResetRun();
    SetUpFiles();
    platform_.failAt = k;
    int code = RunInserterWith(Arguments());
    const std::string& operation = platform_.fileOps[k];
    std::string context = "failing " + operation;
    if (operation.rfind("ProbeFile ", 0) == 0) {
      // A failed probe only means that the file is not there: the run goes
      // on as it would without it (missing files, a vanished index, or no
      // leftover backup).
      EXPECT_TRUE(code == kMissingFilesExitCode || code == kFatalExitCode ||
                  code == 0)
          << context << " gave " << code;
    } else if (operation.rfind("LinkFile ", 0) == 0) {
      // Where the message can have no second name, the backup is a copy.
      EXPECT_EQ(code, 0) << context;
    } else if ((operation.rfind("GetFileStamp ", 0) == 0 && sourceOpen[k]) ||
               operation.find(".OFS") != std::string::npos) {
      // The file stamps taken while the tag source is read, and the byte
      // offset file, only make the run quicker: without them it reads the
      // source from its start, to the same end. (The other stamps tell the
      // work files from files put in their place, and fail as any
      // operation does.)
      EXPECT_EQ(code, 0) << context;
    } else {
      // Every other failure is reported with the code it had.
      EXPECT_EQ(code, kDosWriteError) << context;
    }
    CheckAllOrNothing(context);
  }
}

// Where each step stands in a merge that inserts the tag.
class MergeOrderTest : public MergeFaultTest {
 protected:
  size_t At(const std::string& operation) {
    const std::vector<std::string>& ops = platform_.fileOps;
    auto it = std::find(ops.begin(), ops.end(), operation);
    EXPECT_NE(it, ops.end()) << operation;
    return static_cast<size_t>(it - ops.begin());
  }

  // The position of the last operation that begins with @a start.
  size_t Last(const std::string& start) {
    const std::vector<std::string>& ops = platform_.fileOps;
    for (size_t i = ops.size(); i-- > 0;) {
      if (ops[i].rfind(start, 0) == 0) return i;
    }
    ADD_FAILURE() << start;
    return 0;
  }
};

TEST_P(MergeOrderTest, NewMessageIsOnDiskBeforeTheTagIsRecorded) {
  SetUpFiles();
  ASSERT_EQ(RunInserterWith(Arguments()), 0);
  size_t linked = At("LinkFile ./JQT.IN A11111.222");
  size_t made = At("CreateFile ./JQM?????.TMP");
  size_t written = Last("WriteFile ./JQM?????.TMP");
  size_t synced = At("SyncFile ./JQM?????.TMP");
  size_t installed = At("ReplaceWithHeldFile ./JQM?????.TMP ./JQT.IN");
  size_t closed = At("CloseFile ./JQM?????.TMP");
  size_t directorySynced = At("SyncDirectoryOf ./JQT.IN");
  size_t listMade = At("CreateFile ./JQD?????.NEW");
  size_t listWritten = Last("WriteFile ./JQD?????.NEW");
  size_t listSynced = At("SyncFile ./JQD?????.NEW");
  size_t listReplaced = At("ReplaceWithHeldFile ./JQD?????.NEW .\\JQTDUPES.2");
  size_t listDirectorySynced = At("SyncDirectoryOf .\\JQTDUPES.2");
  size_t backupErased = At("EraseEvenReadOnlyFile A11111.222");
  std::vector<size_t> order = {
      linked,      made,       written,         synced,
      installed,   closed,     directorySynced, listMade,
      listWritten, listSynced, listReplaced,    listDirectorySynced,
      backupErased};
  EXPECT_TRUE(std::is_sorted(order.begin(), order.end()));
  // Nothing touches the dupe file between the link and the new message's
  // directory sync.
  for (size_t i = linked; i < directorySynced; ++i) {
    EXPECT_EQ(platform_.fileOps[i].find("JQTDUPES"), std::string::npos)
        << platform_.fileOps[i];
    EXPECT_EQ(platform_.fileOps[i].find("JQD"), std::string::npos)
        << platform_.fileOps[i];
  }
}

INSTANTIATE_TEST_SUITE_P(ModesAndFileSystems, MergeOrderTest,
                         ::testing::Combine(::testing::Bool(),
                                            ::testing::Bool()));

TEST_P(MergeFaultTest, BreakBeforeEveryConsoleWrite) {
  SetUpFiles();
  ASSERT_EQ(RunInserterWith(Arguments()), 0);
  newMessage_ = ReadFileBytes("JQT.IN");
  newDupes_ = ReadFileBytes("JQTDUPES.2");
  for (int64_t k = 0;; ++k) {
    ResetRun();
    SetUpFiles();
    platform_.breakAtWrite = k;
    int code = RunInserterWith(Arguments());
    std::string context = "break at write " + std::to_string(k);
    CheckAllOrNothing(context);
    if (!platform_.breakMarkWritten) {
      EXPECT_EQ(code, 0);
      EXPECT_EQ(ReadFileBytes("JQT.IN"), newMessage_);
      break;
    }
    EXPECT_EQ(code, 255) << context;
    EXPECT_EQ(platform_.console.substr(platform_.console.size() - 3), "^C\n");
  }
}

INSTANTIATE_TEST_SUITE_P(ModesAndFileSystems, MergeFaultTest,
                         ::testing::Combine(::testing::Bool(),
                                            ::testing::Bool()));

}  // namespace
}  // namespace jqt
