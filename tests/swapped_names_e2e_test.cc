// The inserter run as an ordinary user among others: a library directory
// the user cannot read, and a neighbour who swaps the names of the files
// the run draws for itself (the new message, the new dupe list) for links
// to a file of his while the runs go.
#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <iostream>
#include <string>
#include <vector>

#include "common/library_files.h"
#include "platform/platform_types.h"
#include "platform/posix_platform.h"
#include "tests/other_user.h"
#include "tests/program_runner.h"
#include "tests/test_platform.h"

namespace jqt {
namespace {

const std::string kLibrary = CrLfLines(
    {"One.", "*", "Two.", "*", "Three.", "*", "Four.", "*", "Five.", "*"});
const std::string kMessage = CrLfLines({"Hi,", "#JQT", "Bye."});

// Compiles kLibrary in @a directory as @a user.
void CompileLibrary(const std::string& directory, const TestUser& user) {
  WriteFileBytes(directory + "/JQT.SRC", kLibrary);
  ASSERT_EQ(chown((directory + "/JQT.SRC").c_str(), user.uid, user.gid), 0);
  ProgramRun compile;
  compile.program = JqtCompPath();
  compile.directory = directory;
  compile.user = user;
  ASSERT_EQ(RunProgram(compile).exitCode, 0);
}

// A library directory the user may pass through but not read: the dupe
// file cannot be looked for, so the run ends with 5 rather than tagging
// the message and recording nothing. The search itself fails so as the
// user; the run may already end at the directory's lock, which is taken
// first.
TEST(SwappedNamesE2eTest, LibraryDirectoryThatCannotBeReadEndsTheRun) {
  TestUser victim;
  SKIP_WITHOUT_TEST_USER(kVictimUser, &victim);
  ScopedTempDir dir;
  ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
  std::string library = dir.path() + "/lib";
  std::string work = dir.path() + "/work";
  ASSERT_EQ(mkdir(library.c_str(), 0755), 0);
  ASSERT_EQ(mkdir(work.c_str(), 0700), 0);
  ASSERT_EQ(chown(library.c_str(), victim.uid, victim.gid), 0);
  ASSERT_EQ(chown(work.c_str(), victim.uid, victim.gid), 0);
  CompileLibrary(library, victim);
  std::string dupesBefore = ReadFileBytes(library + "/JQTDUPES.2");
  // Search permission only: the files open by name, the listing fails.
  ASSERT_EQ(chmod(library.c_str(), 0311), 0);
  WriteFileBytes(work + "/msg.txt", kMessage);
  ASSERT_EQ(chown((work + "/msg.txt").c_str(), victim.uid, victim.gid), 0);

  EXPECT_EQ(
      RunAsUser(victim,
                [&] {
                  char* noArguments[] = {nullptr};
                  PosixPlatform platform(0, noArguments);
                  std::vector<FoundEntry> found;
                  return platform.FindAll(library + "/JQTDUPES.*", &found).code;
                }),
      kDosAccessDenied);

  ProgramRun run;
  run.program = JqtPath();
  run.arguments = {"Q", "P=" + library, "F=msg.txt"};
  run.directory = work;
  run.user = victim;
  ProgramResult result = RunProgram(run);
  EXPECT_EQ(result.exitCode, kDosAccessDenied) << result.output;
  EXPECT_TRUE(result.output.ends_with("Runtime error 005 at 0003:0071.\n") ||
              result.output.ends_with("Runtime error 005 at 0002:0010.\n"))
      << result.output;
  EXPECT_NE(result.errors.find(library), std::string::npos) << result.errors;
  EXPECT_EQ(ReadFileBytes(work + "/msg.txt"), kMessage);
  chmod(library.c_str(), 0755);
  EXPECT_EQ(ReadFileBytes(library + "/JQTDUPES.2"), dupesBefore);
  EXPECT_EQ(ListDirectory(work), std::vector<std::string>{"msg.txt"});
}

// The number of the tag the message holds (the library's tags are One.
// to Five.), or -1 when it holds none.
int32_t TagNumberIn(const std::string& message) {
  const char* tags[] = {"One.", "Two.", "Three.", "Four.", "Five."};
  for (int32_t k = 0; k < 5; ++k) {
    if (message.find("\r\nJQT " + std::string(tags[k]) + "\r\n") !=
        std::string::npos) {
      return k;
    }
  }
  return -1;
}

// The neighbour's step: every file of the run's he sees in @a directory
// under a name drawn from one of @a patterns is moved aside and a link to
// @a hisFile put in its place.
void SwapDrawnFiles(const std::string& directory,
                    const std::vector<std::string_view>& patterns,
                    const std::string& hisFile) {
  DIR* dir = opendir(directory.c_str());
  if (dir == nullptr) return;
  while (struct dirent* entry = readdir(dir)) {
    std::string leaf = entry->d_name;
    bool drawn = false;
    for (std::string_view pattern : patterns) {
      drawn = drawn || IsFreshName(pattern, leaf, false);
    }
    if (!drawn) continue;
    std::string path = directory + "/" + leaf;
    struct stat st;
    if (lstat(path.c_str(), &st) != 0 || S_ISLNK(st.st_mode)) continue;
    std::string aside = directory + "/his-" + leaf;
    if (rename(path.c_str(), aside.c_str()) == 0) {
      (void)symlink(hisFile.c_str(), path.c_str());
    }
  }
  closedir(dir);
}

// In a directory everyone may write, without the sticky bit, the
// neighbour swaps the run's drawn files for links while 30 runs go, one
// row for each kind he goes for. A run may end with 5; none makes the
// message's name a link, changes his file, or records a tag the message
// does not hold. Where he wins the moment between the run's look at its
// file and the rename, the run ends with 5 and the dupe file's name may be
// left his link (counted): the next run's list replaces it.
TEST(SwappedNamesE2eTest, DrawnFilesSwappedForLinksNeverTakeTheirNames) {
  TestUser victim;
  TestUser other;
  SKIP_WITHOUT_TEST_USERS(&other, &victim);
  struct Row {
    const char* name;
    std::vector<std::string_view> patterns;
  };
  const Row kRows[] = {
      {"the new message", {kMergeTempPattern}},
      {"the new dupe list", {kDupeTempPattern}},
      {"both", {kMergeTempPattern, kDupeTempPattern}},
  };
  for (const Row& row : kRows) {
    SCOPED_TRACE(row.name);
    ScopedTempDir dir;
    ASSERT_EQ(chmod(dir.path().c_str(), 0777), 0);
    CompileLibrary(dir.path(), victim);
    const std::string message = dir.path() + "/msg.txt";
    // Named for this process: the home is shared by every test run on the
    // machine at the moment, other builds' too.
    const std::string hisFile =
        other.home + "/jqt-his-file." + std::to_string(getpid());
    const std::string kHis = "his own file\n";
    WriteFileBytes(hisFile, kHis);
    ASSERT_EQ(chown(hisFile.c_str(), other.uid, other.gid), 0);
    ASSERT_EQ(chmod(hisFile.c_str(), 0666), 0);  // he lets anyone write it

    constexpr int kRuns = 30;
    int failures = 0;
    int refused = 0;
    int tagged = 0;
    int dupeLinks = 0;
    Swapper swapper(other,
                    [&] { SwapDrawnFiles(dir.path(), row.patterns, hisFile); });
    for (int i = 0; i < kRuns; ++i) {
      SCOPED_TRACE("run " + std::to_string(i));
      std::remove(message.c_str());
      WriteFileBytes(message, kMessage);
      ASSERT_EQ(chown(message.c_str(), victim.uid, victim.gid), 0);
      std::string dupesBefore = ReadFileBytes(dir.path() + "/JQTDUPES.2");
      ProgramRun run;
      run.program = JqtPath();
      run.arguments = {"Q", "F=msg.txt"};
      run.directory = dir.path();
      run.user = victim;
      ProgramResult result = RunProgram(run);
      struct stat st;
      bool link = lstat(message.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
      std::string dupes = dir.path() + "/JQTDUPES.2";
      bool dupesLink = lstat(dupes.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
      std::string after = link ? "" : ReadFileBytes(message);
      std::string dupesAfter = ReadFileBytes(dupes);
      int32_t tag = TagNumberIn(after);
      // A list recorded: the old one behind a new first entry.
      bool recorded = dupesAfter.size() == 8 && dupesAfter != dupesBefore &&
                      dupesAfter.substr(4) == dupesBefore.substr(0, 4);
      bool failed = link || (after != kMessage && tag < 0) ||
                    ReadFileBytes(hisFile) != kHis ||
                    // 5: the name led elsewhere; 2: the neighbour took
                    // the drawn file's name away before the rename. Either
                    // way nothing changed.
                    (result.exitCode != 0 && result.exitCode != 5 &&
                     result.exitCode != 2) ||
                    (result.exitCode == 0) != (tag >= 0) ||
                    recorded != (tag >= 0) ||
                    (recorded && dupesAfter.substr(0, 4) != Records({tag})) ||
                    (dupesLink && result.exitCode != 5);
      if (failed) {
        ++failures;
        ADD_FAILURE() << "exit " << result.exitCode << (link ? ", a link" : "")
                      << (ReadFileBytes(hisFile) != kHis ? ", his file changed"
                                                         : "")
                      << ", tag " << tag << (recorded ? ", recorded" : "")
                      << ", list " << dupesBefore.size() << " to "
                      << dupesAfter.size() << " bytes"
                      << "\n"
                      << result.output << result.errors;
      }
      if (dupesLink) ++dupeLinks;
      if (result.exitCode == 5 || result.exitCode == 2) ++refused;
      if (result.exitCode == 0) ++tagged;
    }
    uint64_t steps = swapper.Stop();
    int swapped = 0;
    for (const std::string& name : ListDirectory(dir.path())) {
      if (name.starts_with("his-")) ++swapped;
    }
    std::cout << "swapped for links, " << row.name << ": " << kRuns << " runs, "
              << swapped << " swaps in " << steps << " steps, " << tagged
              << " tagged, " << refused << " ended with 5, " << failures
              << " failures; after " << dupeLinks
              << " the dupe file's name was his link\n";
    EXPECT_EQ(failures, 0);
    EXPECT_GT(swapped, 0) << "the neighbour never got to swap a name";
    std::remove(hisFile.c_str());
  }
}

}  // namespace
}  // namespace jqt
