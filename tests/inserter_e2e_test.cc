// JQT run as a user runs it: in a temporary directory, on a library made by
// the built JQTComp, with keys on standard input and the clock fixed.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include "tests/program_runner.h"
#include "tests/test_platform.h"

namespace jqt {
namespace {

// At the fixed time the draws below 4 are 3, 1, 0, 3, 2, ...; the library's
// first dupe list holds tag 0.
const std::vector<std::string> kSource = {
    "Tag zero.",     "*", "Tag one for #FN #LN.",         "*", "Tag two,",
    "on two lines.", "*", "Tag three: #D / #S / #TF #TL", "*"};
const std::string kTagThree = "JQT Tag three: #D / #S / #TF #TL";
const std::string kPrompt =
    "<Enter> to Cycle, <ESC> to abort, any other key to accept. \n";
const std::string kMessage = CrLfLines(
    {"Hello,", "#JQT John Smith", "Monday", "Jane Doe", "Lunch", "Bye."});

std::string Head(const std::string& summary) {
  return "\nJQT Tagline System 1.0\n\n" + summary + "\n";
}

const std::string kStandardHead = Head(
    "Using standard insertion of tagline using file .\\JQT.* on file "
    ".\\JQT.IN in interactive mode. ");
const std::string kLoaded =
    "Checking Taglines.\nTags found.\r Loading Dupes.\n"
    " Using dupefile JQTDUPES.1\nDupes Loaded.\n";

std::string Pass(const std::string& marks, const std::string& tag,
                 bool prompt = true) {
  return "Loading Tag.\n" + marks + "\nTag Loaded.\n" + tag + "\n" +
         (prompt ? kPrompt : "") + "\n";
}

std::string Merged(const std::string& tag, bool extended = false) {
  return "Tag Selected.\nTag Written.\nFile Erasure Check...\nFiles Opened.\n"
         "Tag Position Found.\n" +
         std::string(extended ? "Ignoring Extra Taginfo!\n" : "") + tag +
         "\nTag Copied.\nMessage Copied.\nFiles closed and Erased.\n";
}

class InserterE2eTest : public ::testing::Test {
 protected:
  // Every run goes to its tag through the library's byte offset file,
  // which faketime would spoil by faking the times stat returns.
  void SetUp() override {
    setenv("NO_FAKE_STAT", "1", 1);
    MakeLibrary(kSource);
    WriteFileBytes("JQT.IN", kMessage);
  }
  void TearDown() override { unsetenv("NO_FAKE_STAT"); }

  void MakeLibrary(const std::vector<std::string>& lines,
                   const std::string& directory = "",
                   const std::string& prefix = "JQT") {
    WriteFileBytes(directory + prefix + ".SRC", CrLfLines(lines));
    usleep(30000);  // a source changed just now gets no offset file
    std::vector<std::string> arguments;
    if (prefix == "JQH") arguments.push_back("H");
    if (!directory.empty()) arguments.push_back(directory);
    ASSERT_EQ(
        RunProgram(JqtCompPath(), arguments, dir_.path(), "", "").exitCode, 0);
  }

  // Empties the directory and sets the library and message up again.
  void ResetDirectory() {
    for (const std::string& name : ListDirectory(".")) {
      SetReadOnly(name, false);
      std::string command = "rm -rf '" + name + "'";
      ASSERT_EQ(system(command.c_str()), 0);
    }
    SetUp();
  }

  // Run with no state directory: a dupe file the user may not write has no
  // user's own file to give way to (see user_dupes_e2e_test.cc), and the
  // tests' runs leave nothing outside their directory.
  ProgramResult Jqt(const std::vector<std::string>& arguments,
                    const std::string& keys = "") {
    ProgramRun run;
    run.program = JqtPath();
    run.arguments = arguments;
    run.directory = dir_.path();
    run.input = keys;
    run.environment = {"HOME=", "XDG_STATE_HOME="};
    return RunProgram(run);
  }

  ScopedTempDir dir_;
};

// Whole runs, each compared with its full console transcript and the
// files it leaves.
TEST_F(InserterE2eTest, WholeRuns) {
  const std::string merged =
      CrLfLines({"Hello,", kTagThree, "Monday", "Jane Doe", "Lunch", "Bye."});
  const std::string expanded = "JQT Tag three: Monday / Lunch / Jane Doe";
  const std::string extendedSummary =
      "Using extended insertion of tagline using file .\\JQT.* on file "
      ".\\JQT.IN in interactive mode. ";
  const std::string quietSummary =
      "Using standard insertion of tagline using file .\\JQT.* on file "
      ".\\JQT.IN in quiet mode. ";
  const std::string standardSummary =
      "Using standard insertion of tagline using file .\\JQT.* on file "
      ".\\JQT.IN in interactive mode. ";
  struct Case {
    const char* name;
    std::vector<std::string> arguments;
    std::string keys;
    std::string message;  // before the run
    std::string summary;
    std::string afterLoading;  // the transcript after the dupes are loaded
    std::string messageAfter;
    std::vector<int32_t> dupesAfter;
    const char* scratch;  // the scratch tag file left; null: none
  };
  const Case cases[] = {
      {"accepted",
       {},
       "x",
       kMessage,
       standardSummary,
       Pass("", kTagThree) + Merged(kTagThree),
       merged,
       {3},
       nullptr},
      {"extended: macros expanded, info lines dropped",
       {"E"},
       "x",
       kMessage,
       extendedSummary,
       Pass("", expanded) + Merged(expanded, true),
       CrLfLines({"Hello,", expanded, "Bye."}),
       {3},
       nullptr},
      // An empty argument, which no DOS command line could hold, is skipped.
      {"quiet takes the first tag",
       {"", "Q"},
       "",
       kMessage,
       quietSummary,
       Pass("", kTagThree, false) + Merged(kTagThree),
       merged,
       {3},
       nullptr},
      {"Esc aborts",
       {},
       "\x1B",
       kMessage,
       standardSummary,
       Pass("", kTagThree),
       kMessage,
       {0},
       ""},
      {"the end of input aborts",
       {},
       "",
       kMessage,
       standardSummary,
       Pass("", kTagThree),
       kMessage,
       {0},
       ""},
      {"output only writes the scratch file alone",
       {"O", "Q", "E"},
       "",
       "no marker here",
       quietSummary,
       Pass("", kTagThree, false) + "Tag Selected.\nTag Written.\n",
       "no marker here",
       {0},
       "JQT Tag three: #D / #S / #TF #TL\r\n"},
      {"no marker: the same lines written back",
       {"Q"},
       "",
       "line one\r\nline two",
       quietSummary,
       "#JQT not found!\n" + Pass("", kTagThree, false) +
           "Tag Selected.\nTag Written.\nFile Erasure Check...\n"
           "Files Opened.\nFiles closed and Erased.\n",
       "line one\r\nline two\r\n",
       {0},
       nullptr},
  };
  for (const Case& c : cases) {
    ResetDirectory();
    WriteFileBytes("JQT.IN", c.message);
    ProgramResult result = Jqt(c.arguments, c.keys);
    EXPECT_EQ(result.exitCode, 0) << c.name;
    EXPECT_EQ(result.output, Head(c.summary) + kLoaded + c.afterLoading)
        << c.name;
    EXPECT_EQ(ReadFileBytes("JQT.IN"), c.messageAfter) << c.name;
    EXPECT_EQ(ReadFileBytes("JQTDUPES.1"), Records(c.dupesAfter)) << c.name;
    std::vector<std::string> files = {"JQT.IN", "JQT.OFS", "JQT.SRC", "JQT.TAG",
                                      "JQTDUPES.1"};
    if (c.scratch != nullptr) {
      files.insert(files.begin(), "JQT.!!!");
      EXPECT_EQ(ReadFileBytes("JQT.!!!"), c.scratch) << c.name;
    }
    EXPECT_EQ(ListDirectory("."), files) << c.name;
  }
}

TEST_F(InserterE2eTest, EnterCyclesToAnotherTag) {
  // Draws 3, then 1, then 0 (listed: one mark) and 3.
  ProgramResult result = Jqt({"E"}, "\r\r ");
  const std::string one = "JQT Tag one for John Smith.";
  const std::string three = "JQT Tag three: Monday / Lunch / Jane Doe";
  EXPECT_EQ(result.exitCode, 0);
  std::string passes = Pass("", three) + Pass("", one) + Pass("\xFE", three);
  EXPECT_NE(result.output.find(kLoaded + passes + Merged(three, true)),
            std::string::npos)
      << result.output;
}

TEST_F(InserterE2eTest, AlreadyTaggedMessageIsLeftAlone) {
  ASSERT_EQ(Jqt({"Q"}).exitCode, 0);
  // A new marker below the inserted tagline: the message is tagged already.
  std::string tagged = ReadFileBytes("JQT.IN") + "#JQT\r\n";
  WriteFileBytes("JQT.IN", tagged);
  WriteFileBytes("JQT.!!!", "left by an earlier run");
  ProgramResult result = Jqt({"Q"});
  EXPECT_EQ(result.exitCode, 0);
  EXPECT_TRUE(result.output.ends_with(kLoaded)) << result.output;
  EXPECT_EQ(ReadFileBytes("JQT.IN"), tagged);
  EXPECT_EQ(ReadFileBytes("JQT.!!!"), "left by an earlier run");
  EXPECT_EQ(ReadFileBytes("JQTDUPES.1"), Records({3}));
}

TEST_F(InserterE2eTest, HeaderModeInALibraryDirectory) {
  mkdir("lib", 0755);
  MakeLibrary({"From: #FN", "Organisation: Home", "*", "From: Elsewhere", "*",
               "X-Third: yes", "*", "X-Fourth: yes", "*"},
              "lib/", "JQH");
  WriteFileBytes("JQT.IN", CrLfLines({"#JQH Ann Lee", "d", "n", "s", "text"}));
  ProgramResult result = Jqt({"H", "Q", "E", "P=LIB"});
  const std::string header = "X-Fourth: yes";
  EXPECT_EQ(result.exitCode, 0);
  EXPECT_EQ(result.output,
            Head("Using extended insertion of header using file LIB\\JQH.* on "
                 "file .\\JQT.IN in quiet mode. ") +
                "Checking Taglines.\nTags found.\r Loading Dupes.\n"
                " Using dupefile JQHDUPES.1\nDupes Loaded.\n" +
                Pass("", header, false) + Merged(header, true));
  EXPECT_EQ(ReadFileBytes("JQT.IN"), CrLfLines({header, "text"}));
  EXPECT_EQ(ReadFileBytes("lib/JQHDUPES.1"), Records({3}));
}

TEST_F(InserterE2eTest, MissingFilesAreListedWithExitCode4) {
  struct Case {
    const char* name;
    std::vector<std::string> arguments;
    std::string summary;
    std::string missing;
  };
  const Case cases[] = {
      {"message only",
       {"F=MSG.TXT"},
       "Using standard insertion of tagline using file .\\JQT.* on file "
       "MSG.TXT in interactive mode. ",
       "MSG.TXT\n"},
      {"header library",
       {"H"},
       "Using standard insertion of header using file .\\JQH.* on file "
       ".\\JQT.IN in interactive mode. ",
       ".\\JQH.TAG\n.\\JQH.SRC\n"},
      {"missing library directory",
       {"P=nodir", "nomsg"},
       "Using standard insertion of tagline using file nodir\\JQT.* on file "
       "nomsg in interactive mode. ",
       "nodir\\JQT.TAG\nnodir\\JQT.SRC\nnomsg\n"},
      {"empty message name",
       {"F="},
       "Using standard insertion of tagline using file .\\JQT.* on file  in "
       "interactive mode. ",
       "\n"},
      {"a directory is no message",
       {"F=."},
       "Using standard insertion of tagline using file .\\JQT.* on file . in "
       "interactive mode. ",
       ".\n"},
  };
  for (const Case& c : cases) {
    ProgramResult result = Jqt(c.arguments);
    EXPECT_EQ(result.exitCode, 4) << c.name;
    EXPECT_EQ(result.output,
              Head(c.summary) +
                  "File Error! The following files have not been found.\n" +
                  c.missing)
        << c.name;
  }
  EXPECT_EQ(ReadFileBytes("JQT.IN"), kMessage);
}

TEST_F(InserterE2eTest, BrokenLibraryFilesEndTheRun) {
  struct Case {
    const char* name;
    std::function<void()> breakIt;
    int code;
    std::string last;  // what the run prints last
  };
  const Case cases[] = {
      {"index without records", [] { WriteFileBytes("JQT.TAG", "\x01"); }, 1,
       "Checking Taglines.\n\a\a.\\JQT.TAG holds no tags!\a\a\n"},
      {"short dupe file",
       [] {
         std::remove("JQTDUPES.1");
         WriteFileBytes("JQTDUPES.3", Records({1, 2}));
       },
       100, " Using dupefile JQTDUPES.3\nRuntime error 100 at 0003:0021.\n"},
      {"read-only dupe file", [] { SetReadOnly("JQTDUPES.1", true); }, 5,
       " Using dupefile JQTDUPES.1\nRuntime error 005 at 0003:0020.\n"},
      {"dupe file a directory",
       [] {
         std::remove("JQTDUPES.1");
         mkdir("JQTDUPES.2", 0755);
       },
       5, " Using dupefile JQTDUPES.2\nRuntime error 005 at 0003:0020.\n"},
  };
  for (const Case& c : cases) {
    ResetDirectory();
    c.breakIt();
    ProgramResult result = Jqt({"Q"});
    EXPECT_EQ(result.exitCode, c.code) << c.name;
    EXPECT_TRUE(result.output.ends_with(c.last)) << c.name << "\n"
                                                 << result.output;
    EXPECT_EQ(ReadFileBytes("JQT.IN"), kMessage) << c.name;
  }
}

// The tag index and the source are only read: a library whose files the
// user may not write (a shared one, or one made read-only) still tags.
TEST_F(InserterE2eTest, AReadOnlyIndexAndSourceAreOnlyRead) {
  for (const std::vector<std::string>& arguments :
       {std::vector<std::string>{"Q"}, std::vector<std::string>{"Q", "O"}}) {
    ResetDirectory();
    SetReadOnly("JQT.TAG", true);
    SetReadOnly("JQT.SRC", true);
    std::string index = ReadFileBytes("JQT.TAG");
    ProgramResult result = Jqt(arguments);
    EXPECT_EQ(result.exitCode, 0) << result.output;
    EXPECT_EQ(ReadFileBytes("JQT.TAG"), index);
    if (arguments.size() == 1) {
      EXPECT_EQ(ReadFileBytes("JQT.IN"),
                CrLfLines({"Hello,", kTagThree, "Monday", "Jane Doe", "Lunch",
                           "Bye."}));
    }
  }
}

TEST_F(InserterE2eTest, IndexThatNoLongerMatchesItsSource) {
  // The source lost its last tags after it was compiled.
  WriteFileBytes("JQT.SRC", CrLfLines({"Tag zero.", "*"}));
  ProgramResult result = Jqt({"Q", "O"});
  EXPECT_EQ(result.exitCode, 0);
  // The index still points past the source's end; the tag comes from the
  // source as it is now, and the run says that it wants a compile.
  EXPECT_EQ(ReadFileBytes("JQT.!!!"), "JQT Tag zero.\r\n");
  EXPECT_NE(result.errors.find("changed since it was compiled"),
            std::string::npos)
      << result.errors;
  EXPECT_NE(result.errors.find("JQTComp"), std::string::npos) << result.errors;
}

TEST_F(InserterE2eTest, MessageOnAnotherFileSystemIsCode17) {
  char pattern[] = "/dev/shm/jqt-e2e-XXXXXX";
  if (mkdtemp(pattern) == nullptr) GTEST_SKIP() << "no /dev/shm";
  std::string elsewhere = std::string(pattern) + "/msg.txt";
  WriteFileBytes(elsewhere, kMessage);
  ProgramResult result = Jqt({"Q", "F=" + elsewhere});
  EXPECT_EQ(result.exitCode, 17);
  // Found out before a tag is picked, so nothing is shown or written.
  EXPECT_TRUE(result.output.ends_with(
      "Dupes Loaded.\nRuntime error 017 at 0006:0038.\n"))
      << result.output;
  EXPECT_EQ(ReadFileBytes(elsewhere), kMessage);
  EXPECT_FALSE(PathExists("A11111.222"));
  EXPECT_FALSE(PathExists("JQT.!!!"));
  std::string command = "rm -rf '" + std::string(pattern) + "'";
  ASSERT_EQ(system(command.c_str()), 0);
}

TEST_F(InserterE2eTest, AnotherFileOfTheSameNameInOtherCaseIsLeftAlone) {
  // DOS would take JQT.IN and jqt.in for one file; here they are two, and
  // only the one found first (the exact name) is tagged.
  WriteFileBytes("jqt.in", "another file");
  ProgramResult result = Jqt({"Q"});
  EXPECT_EQ(result.exitCode, 0);
  EXPECT_EQ(ReadFileBytes("JQT.IN"), CrLfLines({"Hello,", kTagThree, "Monday",
                                                "Jane Doe", "Lunch", "Bye."}));
  EXPECT_EQ(ReadFileBytes("jqt.in"), "another file");
}

TEST_F(InserterE2eTest, FileSizeLimitDuringTheMergePutsTheMessageBack) {
  // A message larger than the limit: writing the new one fails as on a
  // full disk, and the original comes back.
  std::string large = "Hello,\r\n#JQT\r\n" + CrLfLines(std::vector<std::string>(
                                                 200, std::string(60, 'm')));
  WriteFileBytes("JQT.IN", large);
  ProgramResult result = RunProgram(
      "sh", {"-c", "ulimit -f 4; exec \"$0\" \"$@\"", JqtPath(), "Q"},
      dir_.path(), "", "");
  EXPECT_EQ(result.exitCode, 101);
  EXPECT_TRUE(result.output.ends_with(
      "Message Copied.\nRuntime error 101 at 0006:0052.\n"))
      << result.output;
  // The diagnostic names the file the write went to: the new message.
  EXPECT_NE(result.errors.find("/JQM"), std::string::npos) << result.errors;
  EXPECT_NE(result.errors.find(".TMP: File too large"), std::string::npos)
      << result.errors;
  EXPECT_EQ(ReadFileBytes("JQT.IN"), large);
  EXPECT_EQ(ReadFileBytes("JQTDUPES.1"), Records({0}));
  EXPECT_FALSE(PathExists("A11111.222"));
}

TEST_F(InserterE2eTest, ReadOnlyMessageDirectoryForAnOrdinaryUser) {
  // Root may rename in any directory; an ordinary user may not.
  if (geteuid() != 0 || access("/usr/bin/setpriv", X_OK) != 0) {
    GTEST_SKIP() << "needs root to switch to an ordinary user";
  }
  mkdir("ro", 0755);
  WriteFileBytes("ro/msg.txt", kMessage);
  ASSERT_EQ(system(("chown -R 65534:65534 '" + dir_.path() + "'").c_str()), 0);
  chmod("ro", 0555);
  // The clock stays real: which tag is picked does not matter here, and
  // faketime's shared-memory entries, left behind by every faked run and
  // owned by root, would refuse an ordinary user whose process number once
  // belonged to one of them.
  ProgramResult result =
      RunProgram("setpriv",
                 {"--reuid=65534", "--regid=65534", "--clear-groups", JqtPath(),
                  "Q", "F=ro/msg.txt"},
                 dir_.path(), "", "");
  chmod("ro", 0755);
  EXPECT_EQ(result.exitCode, 5) << result.output << result.errors;
  EXPECT_EQ(ReadFileBytes("ro/msg.txt"), kMessage);
  EXPECT_FALSE(PathExists("A11111.222"));
}

}  // namespace
}  // namespace jqt
