// A shared library the user may read but whose dupe file the user may not
// write keeps the user's history of recent tags in a dupe file of the
// user's own, under $XDG_STATE_HOME/jqt (~/.local/state/jqt) and the
// library's full path; the library's files are never written.
#include <gtest/gtest.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "tests/other_user.h"
#include "tests/program_runner.h"
#include "tests/test_platform.h"

namespace jqt {
namespace {

// Eight tags: a dupe list of five (JQTDUPES.5).
const std::vector<std::string> kSource = {
    "Tag 0.", "*", "Tag 1.", "*", "Tag 2.", "*", "Tag 3.", "*",
    "Tag 4.", "*", "Tag 5.", "*", "Tag 6.", "*", "Tag 7.", "*"};
const char* kDupeFile = "JQTDUPES.5";

std::string RealPath(const std::string& path) {
  char buffer[PATH_MAX];
  return realpath(path.c_str(), buffer) != nullptr ? buffer : "";
}

std::vector<int32_t> RecordsOf(const std::string& bytes) {
  std::vector<int32_t> values(bytes.size() / 4);
  for (size_t i = 0; i < values.size(); ++i) {
    uint32_t v = 0;
    for (int b = 3; b >= 0; --b) {
      v = (v << 8) | static_cast<unsigned char>(bytes[i * 4 + b]);
    }
    values[i] = static_cast<int32_t>(v);
  }
  return values;
}

// The tag number in a message tagged with "JQT Tag k.".
int32_t TagInMessage(const std::string& message) {
  size_t at = message.find("JQT Tag ");
  if (at == std::string::npos) return -1;
  return message[at + 8] - '0';
}

// The list after a run that recorded @a tag over @a list.
std::vector<int32_t> Recorded(int32_t tag, const std::vector<int32_t>& list) {
  std::vector<int32_t> result = {tag};
  result.insert(result.end(), list.begin(), list.end() - 1);
  return result;
}

// The library's files with their bytes and stamps.
std::map<std::string, std::string> Snapshot(const std::string& directory) {
  std::map<std::string, std::string> files;
  for (const char* leaf :
       {"JQT.SRC", "JQT.TAG", "JQT.OFS", kDupeFile, "JQT.LCK"}) {
    std::string path = directory + "/" + leaf;
    struct stat st;
    if (lstat(path.c_str(), &st) != 0) continue;
    files[leaf] =
        ReadFileBytes(path) + "|" + std::to_string(st.st_mode) + "|" +
        std::to_string(st.st_uid) + "|" + std::to_string(st.st_mtim.tv_sec) +
        "." + std::to_string(st.st_mtim.tv_nsec) + "|" +
        std::to_string(st.st_ctim.tv_sec) + "." +
        std::to_string(st.st_ctim.tv_nsec) + "|" + std::to_string(st.st_ino);
  }
  return files;
}

struct Users {
  TestUser victim;
  TestUser other;
};

std::string OwnerText(const TestUser& user) {
  return std::to_string(user.uid) + ":" + std::to_string(user.gid);
}

// Makes and compiles the library @a name as @a owner, 0755 with 0644
// files; @a readOnlyDupes takes the dupe file's write bit away.
void MakeLibrary(const std::string& base, const std::string& name,
                 const TestUser& owner, bool readOnlyDupes) {
  mkdir(name.c_str(), 0755);
  WriteFileBytes(name + "/JQT.SRC", CrLfLines(kSource));
  ASSERT_EQ(system(("chown -R " + OwnerText(owner) + " " + name).c_str()), 0);
  ProgramRun compile;
  compile.program = JqtCompPath();
  compile.directory = base + "/" + name;
  compile.fakeTime = "";
  compile.user = owner;
  ASSERT_EQ(RunProgram(compile).exitCode, 0);
  ASSERT_EQ(system(("chmod 0644 " + name + "/JQT.SRC " + name + "/JQT.TAG " +
                    name + "/" + kDupeFile)
                       .c_str()),
            0);
  if (readOnlyDupes) chmod((name + "/" + kDupeFile).c_str(), 0444);
}

TEST(UserDupesE2eTest, ASharedLibraryKeepsTheUsersHistoryInTheUsersOwnFile) {
  Users users;
  SKIP_WITHOUT_TEST_USERS(&users.other, &users.victim);
  struct Row {
    const char* name;
    // "other": another user's library; "own": the user's, writable;
    // "own read-only": the user's, its dupe file read-only.
    std::string library;
    bool throughLink;                      // P= names a link to it
    std::vector<std::string> environment;  // besides HOME
    std::vector<std::string> arguments;    // besides P=
    std::string keys;
    // The state directory the user's file is kept under, from the test's
    // directory; "" for none (nothing made anywhere).
    std::string state;
    bool records;  // the run records a tag
  };
  const Row kRows[] = {
      {"tagging, default state directory",
       "other",
       false,
       {},
       {"Q"},
       "",
       "home/.local/state/jqt",
       true},
      {"XDG_STATE_HOME set",
       "other",
       false,
       {"XDG_STATE_HOME=@/home/xdg"},
       {"Q"},
       "",
       "home/xdg/jqt",
       true},
      {"XDG_STATE_HOME set with a separator",
       "other",
       false,
       {"XDG_STATE_HOME=@/home/xdg/"},
       {"Q"},
       "",
       "home/xdg/jqt",
       true},
      {"XDG_STATE_HOME empty",
       "other",
       false,
       {"XDG_STATE_HOME="},
       {"Q"},
       "",
       "home/.local/state/jqt",
       true},
      {"XDG_STATE_HOME relative",
       "other",
       false,
       {"XDG_STATE_HOME=xdg"},
       {"Q"},
       "",
       "home/.local/state/jqt",
       true},
      {"through a symbolic link",
       "other",
       true,
       {},
       {"Q"},
       "",
       "home/.local/state/jqt",
       true},
      {"the user's read-only dupe file",
       "own read-only",
       false,
       {},
       {"Q"},
       "",
       "home/.local/state/jqt",
       true},
      {"output-only", "other", false, {}, {"Q", "O"}, "", "", false},
      {"Esc", "other", false, {}, {}, "\x1b", "", false},
      {"a library the user may write", "own", false, {}, {"Q"}, "", "", true},
  };
  for (const Row& row : kRows) {
    SCOPED_TRACE(row.name);
    ScopedTempDir dir;
    const std::string base = dir.path();
    chmod(".", 0755);
    const TestUser& owner = row.library == "other" ? users.other : users.victim;
    MakeLibrary(base, "lib", owner, row.library == "own read-only");
    for (const char* d : {"home", "work"}) mkdir(d, 0755);
    chmod("home", 0700);
    if (row.throughLink) {
      ASSERT_EQ(symlink("lib", "link"), 0);
    }
    ASSERT_EQ(
        system(("chown " + OwnerText(users.victim) + " home work").c_str()), 0);
    const std::vector<int32_t> libraryList =
        RecordsOf(ReadFileBytes("lib/" + std::string(kDupeFile)));
    ASSERT_EQ(libraryList.size(), 5u);
    const auto libraryBefore = Snapshot("lib");
    const std::string message = CrLfLines({"Hi,", "#JQT"});

    ProgramRun jqt;
    jqt.program = JqtPath();
    jqt.arguments = {"P=" + base + (row.throughLink ? "/link/" : "/lib/")};
    jqt.arguments.insert(jqt.arguments.end(), row.arguments.begin(),
                         row.arguments.end());
    jqt.directory = base + "/work";
    jqt.input = row.keys;
    jqt.user = users.victim;
    jqt.environment = {"HOME=" + base + "/home"};
    for (std::string setting : row.environment) {
      size_t at = setting.find('@');
      if (at != std::string::npos) setting.replace(at, 1, base);
      jqt.environment.push_back(setting);
    }
    const std::string stateFile =
        row.state.empty()
            ? ""
            : base + "/" + row.state + RealPath("lib") + "/" + kDupeFile;
    std::vector<int32_t> expected = libraryList;
    for (int runNumber = 1; runNumber <= (row.records ? 2 : 1); ++runNumber) {
      SCOPED_TRACE(runNumber);
      WriteFileBytes("work/JQT.IN", message);
      ASSERT_EQ(chown("work/JQT.IN", users.victim.uid, users.victim.gid), 0);
      ProgramResult result = RunProgram(jqt);
      EXPECT_EQ(result.exitCode, 0) << result.output;
      std::string tagged = ReadFileBytes("work/JQT.IN");
      if (row.records) {
        int32_t tag = TagInMessage(tagged);
        ASSERT_GE(tag, 0) << tagged;
        expected = Recorded(tag, expected);
      } else {
        EXPECT_EQ(tagged, message);
      }
      if (row.library == "own") {
        EXPECT_EQ(RecordsOf(ReadFileBytes("lib/" + std::string(kDupeFile))),
                  expected);
      } else {
        EXPECT_EQ(Snapshot("lib"), libraryBefore);
      }
      if (!stateFile.empty()) {
        EXPECT_EQ(RecordsOf(ReadFileBytes(stateFile)), expected);
      }
    }
    // Nothing else made: no state directory but the row's, and the one
    // made only for the user.
    for (const char* state : {"home/.local", "home/xdg", "work/xdg"}) {
      bool wanted =
          !row.state.empty() && row.state.compare(0, strlen(state), state) == 0;
      EXPECT_EQ(PathExists(state), wanted) << state;
    }
    if (!stateFile.empty()) {
      struct stat st;
      std::string path = base + "/" + row.state;
      ASSERT_EQ(stat(path.c_str(), &st), 0);
      EXPECT_EQ(st.st_mode & 0777, 0700u);
      EXPECT_EQ(st.st_uid, users.victim.uid);
      std::string libraryDirectory = stateFile.substr(0, stateFile.rfind('/'));
      ASSERT_EQ(stat(libraryDirectory.c_str(), &st), 0);
      EXPECT_EQ(st.st_mode & 0777, 0700u);
      EXPECT_EQ(ListWorkFiles(libraryDirectory), std::vector<std::string>{});
    }
  }
}

// Runs at once on one shared library from two directories take turns on
// the user's own file as on any dupe file: both tag, both are recorded,
// and the file is always whole.
TEST(UserDupesE2eTest, RunsAtOnceOnASharedLibraryAreBothRecorded) {
  Users users;
  SKIP_WITHOUT_TEST_USERS(&users.other, &users.victim);
  ScopedTempDir dir;
  const std::string base = dir.path();
  chmod(".", 0755);
  MakeLibrary(base, "lib", users.other, false);
  for (const char* d : {"home", "one", "two"}) mkdir(d, 0755);
  ASSERT_EQ(
      system(("chown " + OwnerText(users.victim) + " home one two").c_str()),
      0);
  std::vector<int32_t> expected =
      RecordsOf(ReadFileBytes("lib/" + std::string(kDupeFile)));
  const auto libraryBefore = Snapshot("lib");
  const std::string stateFile =
      base + "/home/.local/state/jqt" + RealPath("lib") + "/" + kDupeFile;
  const std::string message = CrLfLines({"Hi,", "#JQT"});
  int failures = 0;
  const int kRounds = 10;
  for (int round = 0; round < kRounds; ++round) {
    SCOPED_TRACE(round);
    ProgramRun runs[2];
    ProgramResult results[2];
    const char* directories[2] = {"one", "two"};
    for (int i = 0; i < 2; ++i) {
      WriteFileBytes(std::string(directories[i]) + "/JQT.IN", message);
      ASSERT_EQ(chown((std::string(directories[i]) + "/JQT.IN").c_str(),
                      users.victim.uid, users.victim.gid),
                0);
      runs[i].program = JqtPath();
      runs[i].arguments = {"P=" + base + "/lib/", "Q"};
      runs[i].directory = base + "/" + directories[i];
      runs[i].user = users.victim;
      runs[i].environment = {"HOME=" + base + "/home"};
      // Different clocks, so that the two runs draw differently.
      runs[i].fakeTime = "2026-12-22 10:20:3" + std::to_string(i) + ".57";
    }
    std::thread first([&] { results[0] = RunProgram(runs[0]); });
    results[1] = RunProgram(runs[1]);
    first.join();
    int32_t tags[2];
    for (int i = 0; i < 2; ++i) {
      EXPECT_EQ(results[i].exitCode, 0) << results[i].output;
      tags[i] =
          TagInMessage(ReadFileBytes(std::string(directories[i]) + "/JQT.IN"));
    }
    std::vector<int32_t> state = RecordsOf(ReadFileBytes(stateFile));
    // Whichever ran second stands in front.
    std::vector<int32_t> oneFirst =
        Recorded(tags[1], Recorded(tags[0], expected));
    std::vector<int32_t> twoFirst =
        Recorded(tags[0], Recorded(tags[1], expected));
    if (state != oneFirst && state != twoFirst) ++failures;
    EXPECT_TRUE(state == oneFirst || state == twoFirst);
    expected = state;
    EXPECT_EQ(Snapshot("lib"), libraryBefore);
  }
  std::printf("runs at once on a shared library: %d rounds, %d failures\n",
              kRounds, failures);
}

}  // namespace
}  // namespace jqt
