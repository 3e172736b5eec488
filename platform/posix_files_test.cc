#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <functional>

#include "platform/dos_names.h"
#include "platform/posix_platform.h"
#include "tests/test_platform.h"

namespace jqt {
namespace {

char* kNoArgv[] = {nullptr};

class PosixFilesTest : public ::testing::Test {
 protected:
  PosixFilesTest() : platform_(0, kNoArgv) {}

  IoResult Open(const std::string& name) {
    FileId file = kNoFile;
    IoResult code = platform_.OpenForReading(name, &file);
    if (code == kDosOk) (void)platform_.CloseFile(file);
    return code;
  }
  IoResult OpenUpdate(const std::string& name) {
    FileId file = kNoFile;
    IoResult code = platform_.OpenForUpdate(name, &file);
    if (code == kDosOk) (void)platform_.CloseFile(file);
    return code;
  }
  IoResult Create(std::string_view name, NameKind kind = NameKind::kTyped) {
    FileId file = kNoFile;
    IoResult code = platform_.CreateFile(name, kind, &file);
    if (code == kDosOk) (void)platform_.CloseFile(file);
    return code;
  }

  ScopedTempDir dir_;
  PosixPlatform platform_;
};

TEST_F(PosixFilesTest, FailureCodes) {
  mkdir("dir", 0755);
  WriteFileBytes("ro.txt", "x");
  SetReadOnly("ro.txt", true);
  WriteFileBytes("rw.txt", "x");
  EXPECT_EQ(Open("missing.txt"), kDosFileNotFound);
  EXPECT_EQ(Open("nodir\\missing.txt"), kDosPathNotFound);
  EXPECT_EQ(Open("rw.txt\\x"), kDosPathNotFound);  // a file used as directory
  EXPECT_EQ(Open("dir"), kDosAccessDenied);        // a directory as a file
  EXPECT_EQ(Open("ro.txt"), kDosOk);               // read-only reads fine
  EXPECT_EQ(Open(""), kDosFileNotFound);
  EXPECT_EQ(Create("nodir\\new.txt"), kDosPathNotFound);
  EXPECT_EQ(Create("dir"), kDosAccessDenied);
}

// A name fits when the system would take it: the check and a real create
// agree on every row, at the edges of the whole length and of one part.
TEST_F(PosixFilesTest, NameFitsAsTheSystemTakesIt) {
  // A directory whose name leaves room for a leaf of exactly 12 characters.
  const size_t length = PATH_MAX - 1 - 13;
  std::string deep;
  while (deep.size() < length) {
    if (!deep.empty()) deep += '/';
    deep.append(std::min<size_t>(200, length - deep.size()), 'd');
    ASSERT_EQ(mkdir(deep.c_str(), 0755), 0) << deep.size();
  }
  std::string withDrive = "C:";
  withDrive += deep;
  withDrive += "/JQTDUPES.199";
  struct Case {
    std::string name;
    NameKind kind;
    bool fits;
  };
  const Case cases[] = {
      {deep + "/JQTDUPES.199", NameKind::kTyped, true},
      {deep + "\\JQTDUPES.199", NameKind::kTyped, true},
      {deep + "/JQTDUPES.1997", NameKind::kTyped, false},
      // A name the program makes is measured as it will be made: cut.
      {deep + "/JQTDUPES.1997", NameKind::kComposed, true},
      {withDrive, NameKind::kTyped, true},
      {std::string(NAME_MAX, 'n'), NameKind::kTyped, true},
      {std::string(NAME_MAX + 1, 'n'), NameKind::kTyped, false},
      {"dir/" + std::string(NAME_MAX + 1, 'n') + "/x", NameKind::kTyped, false},
  };
  mkdir("dir", 0755);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name.size());
    IoResult code = platform_.CheckNameFits(c.name, c.kind);
    EXPECT_EQ(code, c.fits ? kDosOk : kDosPathNotFound);
    if (!c.fits) {
      EXPECT_NE(platform_.DescribeFailure(code).find(": File name too long"),
                std::string::npos);
    }
    if (c.name.rfind("dir/", 0) != 0) {
      EXPECT_EQ(Create(c.name, c.kind), code.code);
    }
  }
}

// Sets the modification time of @a directory back a day, so that the next
// change of its entries shows in its status even within one tick of the
// file system's clock.
void AgeDirectory(const char* directory) {
  struct timespec times[2] = {{0, UTIME_OMIT}, {time(nullptr) - 86400, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, directory, times, 0), 0);
}

// A name looked up once and missing is answered from what the lookup saw
// only while nothing changed: after the run's own create, rename or erase,
// and after another process's change, the next lookup finds the entry as it
// now stands.
TEST_F(PosixFilesTest, NameLookupsSeeEveryChangeOfTheDirectory) {
  struct Case {
    const char* what;
    std::function<void()> before;
    const char* asked;
    std::function<void()> change;
    const char* found;
  };
  const Case cases[] = {
      {"the run creates it", [] {}, "made.txt",
       [this] { EXPECT_EQ(Create("MADE.TXT"), kDosOk); }, "MADE.TXT"},
      {"the run renames a file to it", [] { WriteFileBytes("old.txt", "x"); },
       "MOVED.TXT",
       [] {
         EndMoment();  // renamed behind the platform's back
         ASSERT_EQ(std::rename("old.txt", "moved.txt"), 0);
       },
       "moved.txt"},
      {"the run erases it", [] { WriteFileBytes("gone.txt", "x"); }, "GONE.TXT",
       [this] { EXPECT_EQ(platform_.EraseFile("gone.txt"), kDosOk); },
       "GONE.TXT"},
      {"the run erases its other spelling",
       [] {
         WriteFileBytes("Both.txt", "x");
         WriteFileBytes("both.TXT", "y");
       },
       "BOTH.TXT",
       [this] { EXPECT_EQ(platform_.EraseFile("Both.txt"), kDosOk); },
       "both.TXT"},
      {"another process creates it while the run waits", [] {}, "late.txt",
       [] {
         EndMoment();
         WriteFileBytes("LATE.TXT", "x");
       },
       "LATE.TXT"},
      {"another process creates the directory it is in while the run waits",
       [] { AgeDirectory("."); }, "later/late.txt",
       [] {
         EndMoment();
         mkdir("LATER", 0755);
         WriteFileBytes("LATER/Late.txt", "x");
       },
       "LATER/Late.txt"},
  };
  for (const Case& c : cases) {
    c.before();
    PathFor(c.asked);  // looked up once before the change
    c.change();
    EXPECT_EQ(PathFor(c.asked), c.found) << c.what;
  }
}

// Within one moment (no wait, no write, no name changed by the run) what a
// lookup saw stands, whatever another process does meanwhile, as if it had
// done it just after; once the moment ends, the change shows.
TEST_F(PosixFilesTest, NameLookupsStandWithinOneMoment) {
  AgeDirectory(".");
  EXPECT_EQ(PathFor("late.txt"), "late.txt");
  WriteFileBytes("LATE.TXT", "x");
  EXPECT_EQ(PathFor("late.txt"), "late.txt");
  std::vector<FoundEntry> found;
  EXPECT_EQ(platform_.FindAll("LATE.*", &found), kDosNoMoreFiles);
  EndMoment();
  EXPECT_EQ(PathFor("late.txt"), "LATE.TXT");
  EXPECT_EQ(platform_.FindAll("LATE.*", &found), kDosOk);
}

// The search for matching files takes a directory listed for a lookup
// just before, but never once the directory has changed since: another
// process's new file and removed file both show once the run has waited.
TEST_F(PosixFilesTest, FileSearchSeesChangesSinceALookup) {
  auto names = [this] {
    std::vector<FoundEntry> found;
    EXPECT_EQ(platform_.FindAll("JQTDUPES.*", &found), kDosOk);
    std::vector<std::string> result;
    for (const FoundEntry& entry : found) result.push_back(entry.name);
    std::sort(result.begin(), result.end());
    return result;
  };
  WriteFileBytes("JQTDUPES.1", "x");
  AgeDirectory(".");
  PathFor("missing.txt");  // lists the directory, and keeps the listing
  EXPECT_EQ(names(), (std::vector<std::string>{"JQTDUPES.1"}));
  EndMoment();
  WriteFileBytes("JQTDUPES.2", "x");
  EXPECT_EQ(names(), (std::vector<std::string>{"JQTDUPES.1", "JQTDUPES.2"}));
  AgeDirectory(".");
  PathFor("missing.txt");
  EndMoment();
  ASSERT_EQ(unlink("JQTDUPES.1"), 0);
  EXPECT_EQ(names(), (std::vector<std::string>{"JQTDUPES.2"}));
}

TEST_F(PosixFilesTest, ReadOnlyHoldsForEveryUserRootIncluded) {
  WriteFileBytes("ro.txt", "keep");
  SetReadOnly("ro.txt", true);
  EXPECT_EQ(OpenUpdate("ro.txt"), kDosAccessDenied);
  EXPECT_EQ(Create("RO.TXT"), kDosAccessDenied);
  EXPECT_EQ(platform_.EraseFile("ro.txt"), kDosAccessDenied);
  EXPECT_EQ(ReadFileBytes("ro.txt"), "keep");
  ASSERT_EQ(std::rename("ro.txt", "moved.txt"), 0);
  // Nor can a read-only file be replaced.
  WriteFileBytes("new.txt", "new");
  EXPECT_EQ(platform_.ReplaceFile("new.txt", "moved.txt"), kDosAccessDenied);
  EXPECT_EQ(ReadFileBytes("moved.txt"), "keep");
}

// A directory is found without regard to case and given with links
// resolved; one that is not there, or anything below it, is a failure.
TEST_F(PosixFilesTest, RealDirectoryOfEveryKindOfName) {
  mkdir("dir", 0755);
  mkdir("dir/Sub", 0755);
  WriteFileBytes("dir/file.txt", "x");
  ASSERT_EQ(symlink("dir", "link"), 0);
  char* cwd = getcwd(nullptr, 0);
  const std::string here = cwd;
  free(cwd);
  StoredName stored;
  (void)platform_.ResolveName("dir\\Sub", &stored);
  struct Case {
    std::string name;
    bool found;
    std::string path;
  };
  const Case cases[] = {
      {"", true, here},
      {"DIR", true, here + "/dir"},
      {"dir\\sub", true, here + "/dir/Sub"},
      {"LINK/SUB", true, here + "/dir/Sub"},
      {std::string(std::string_view(stored)), true, here + "/dir/Sub"},
      {here + "/Dir/sub", true, here + "/dir/Sub"},
      {"missing", false, ""},
      {"missing/below", false, ""},
      {"dir/missing/below", false, ""},
      {"dir/file.txt", false, ""},
      {"dir/file.txt/below", false, ""},
  };
  for (const Case& c : cases) {
    std::string path;
    IoResult code = platform_.GetRealDirectory(c.name, &path);
    EXPECT_EQ(code == kDosOk, c.found) << c.name;
    if (c.found) {
      EXPECT_EQ(path, c.path) << c.name;
    }
  }
}

// The scratch file is made anew whatever stands under its name, never
// through it: a leftover goes, a planted link goes as a link, and only a
// directory stops it. Erasing the run's own file likewise removes a link,
// never what it leads to.
TEST_F(PosixFilesTest, WorkFilesReplaceAndEraseWhatStandsThere) {
  struct Case {
    const char* what;
    std::function<void()> plant;
    DosCode made;
    DosCode erased;
    // Put there only after a lookup found nothing under the name, in the
    // same moment: the creation finds it in its way.
    bool afterLookup = false;
  };
  const Case cases[] = {
      {"nothing", [] {}, kDosOk, kDosFileNotFound},
      {"a leftover once the name was found free",
       [] { WriteFileBytes("work.tmp", "old"); }, kDosOk, kDosOk, true},
      {"a link once the name was found free",
       [] { ASSERT_EQ(symlink("victim.txt", "work.tmp"), 0); }, kDosOk, kDosOk,
       true},
      {"a leftover", [] { WriteFileBytes("work.tmp", "old"); }, kDosOk, kDosOk},
      {"a read-only leftover",
       [] {
         WriteFileBytes("work.tmp", "old");
         SetReadOnly("work.tmp", true);
       },
       kDosOk, kDosOk},
      {"a link to another file",
       [] { ASSERT_EQ(symlink("victim.txt", "work.tmp"), 0); }, kDosOk, kDosOk},
      {"a directory", [] { ASSERT_EQ(mkdir("work.tmp", 0755), 0); },
       kDosAccessDenied, kDosAccessDenied},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WriteFileBytes("victim.txt", "keep");
    if (c.afterLookup) {
      EXPECT_EQ(PathFor("work.tmp"), "work.tmp");
    }
    c.plant();
    FileId file = kNoFile;
    EXPECT_EQ(platform_.CreateFile("work.tmp", NameKind::kWorkFile, &file),
              c.made);
    if (c.made == kDosOk) {
      EXPECT_EQ(platform_.WriteFile(file, "new", 3), kDosOk);
      (void)platform_.CloseFile(file);
      EXPECT_EQ(ReadFileBytes("work.tmp"), "new");
    }
    // Erased as the run's own file, planted again where it was made.
    if (c.made == kDosOk) {
      ASSERT_EQ(unlink("work.tmp"), 0);
      c.plant();
    }
    EXPECT_EQ(platform_.EraseEvenReadOnlyFile("work.tmp"), c.erased);
    EXPECT_EQ(ReadFileBytes("victim.txt"), "keep");
    EXPECT_EQ(PathExists("work.tmp"), c.erased == kDosAccessDenied);
    rmdir("work.tmp");
  }
}

TEST_F(PosixFilesTest, NamesIgnoreCaseAndKeepTheStoredName) {
  mkdir("tags", 0755);
  WriteFileBytes("tags/jqt.src", "source");
  EXPECT_EQ(Open(".\\TAGS\\JQT.SRC"), kDosOk);
  EXPECT_EQ(Open("./Tags/Jqt.Src"), kDosOk);
  // Creating over a file of another case replaces it under its own name.
  EXPECT_EQ(Create(".\\TAGS\\JQT.SRC"), kDosOk);
  EXPECT_EQ(ListDirectory("tags"), (std::vector<std::string>{"jqt.src"}));
  EXPECT_EQ(ReadFileBytes("tags/jqt.src"), "");
  // A new file takes the name as given.
  EXPECT_EQ(Create(".\\TAGS\\JQT.TAG"), kDosOk);
  EXPECT_TRUE(PathExists("tags/JQT.TAG"));
}

TEST_F(PosixFilesTest, ComposedNamesAreCutToEightDotThree) {
  EXPECT_EQ(Create(".\\JQTDUPES.1997", NameKind::kComposed), kDosOk);
  EXPECT_EQ(Create("a-long-message-name.text", NameKind::kTyped), kDosOk);
  EXPECT_EQ(
      ListDirectory("."),
      (std::vector<std::string>{"JQTDUPES.199", "a-long-message-name.text"}));
  // The cut comes before the look-up: the cut name finds a file of another
  // case, which is replaced under its own name.
  ASSERT_EQ(std::remove("JQTDUPES.199"), 0);
  WriteFileBytes("jqhdupes.199", "old");
  EXPECT_EQ(Create(".\\JQHDUPES.1997", NameKind::kComposed), kDosOk);
  EXPECT_EQ(
      ListDirectory("."),
      (std::vector<std::string>{"a-long-message-name.text", "jqhdupes.199"}));
  EXPECT_EQ(ReadFileBytes("jqhdupes.199"), "");
}

TEST_F(PosixFilesTest, ReplaceKeepsTheNameAsStored) {
  WriteFileBytes("a.txt", "a");
  WriteFileBytes("B.TXT", "b");
  EXPECT_EQ(ReadFileBytes("B.TXT"), "b");
  EXPECT_EQ(platform_.ReplaceFile("A.TXT", "b.txt"), kDosOk);
  EXPECT_EQ(ListDirectory("."), (std::vector<std::string>{"B.TXT"}));
  EXPECT_EQ(ReadFileBytes("B.TXT"), "a");
}

// A drawn file goes over the name only while its own name still leads to
// it: whatever else stands there (a link, another file, nothing) is left
// alone, and so is the name it was to replace.
TEST_F(PosixFilesTest, HeldFileReplacesOnlyWhileItsNameLeadsToIt) {
  struct Case {
    const char* name;
    std::function<void()> swap;  // what is done to the drawn name
    bool readOnlyTarget;
    bool overReadOnly;
    DosCode code;
  };
  const Case cases[] = {
      {"left alone", [] {}, false, false, kDosOk},
      {"swapped for a link",
       [] {
         std::rename("lib/H1.TMP", "lib/aside");
         symlink("other", "lib/H1.TMP");
       },
       false, false, kDosAccessDenied},
      {"swapped for another file",
       [] {
         std::rename("lib/H1.TMP", "lib/aside");
         WriteFileBytes("lib/H1.TMP", "planted");
       },
       false, false, kDosAccessDenied},
      {"gone", [] { std::rename("lib/H1.TMP", "lib/aside"); }, false, false,
       kDosAccessDenied},
      {"over a read-only file", [] {}, true, false, kDosAccessDenied},
      {"over a read-only file, as asked", [] {}, true, true, kDosOk},
  };
  for (const Case& c : cases) {
    mkdir("lib", 0755);
    WriteFileBytes("other", "other");
    WriteFileBytes("lib/target", "old");
    SetReadOnly("lib/target", c.readOnlyTarget);
    StoredName made;
    FileId file = kNoFile;
    ASSERT_EQ(
        platform_.CreateFreshFile("lib/target", "H?.TMP", "", &made, &file),
        kDosOk);
    ASSERT_EQ(platform_.WriteFile(file, "new", 3), kDosOk);
    std::string drawn = PathFor(made, NameKind::kTyped);
    ASSERT_EQ(std::rename(drawn.c_str(), "lib/H1.TMP"), 0);
    c.swap();
    EXPECT_EQ(platform_.ReplaceWithHeldFile(file, "lib/H1.TMP", "lib/target",
                                            c.overReadOnly),
              c.code)
        << c.name;
    EXPECT_EQ(ReadFileBytes("lib/target"), c.code == kDosOk ? "new" : "old")
        << c.name;
    EXPECT_EQ(ReadFileBytes("other"), "other") << c.name;
    (void)platform_.CloseFile(file);
    for (const std::string& leaf : ListDirectory("lib")) {
      std::remove(("lib/" + leaf).c_str());
    }
    rmdir("lib");
  }
}

// A directory named through a link works as the directory it leads to.
TEST_F(PosixFilesTest, HeldFileReplacesThroughALinkedDirectory) {
  mkdir("real", 0755);
  ASSERT_EQ(symlink("real", "linked"), 0);
  WriteFileBytes("real/target", "old");
  StoredName made;
  FileId file = kNoFile;
  ASSERT_EQ(
      platform_.CreateFreshFile("linked/target", "H?.TMP", "", &made, &file),
      kDosOk);
  ASSERT_EQ(platform_.WriteFile(file, "new", 3), kDosOk);
  EXPECT_EQ(platform_.ReplaceWithHeldFile(file, made, "linked/target", false),
            kDosOk);
  (void)platform_.CloseFile(file);
  EXPECT_EQ(ReadFileBytes("real/target"), "new");
  EXPECT_EQ(ListDirectory("real"), std::vector<std::string>{"target"});
}

TEST_F(PosixFilesTest, FindAllMatchesEveryKindOfEntry) {
  std::vector<FoundEntry> found;
  mkdir("jqtdupes.12", 0755);
  ASSERT_EQ(platform_.FindAll(".\\JQTDUPES.*", &found), kDosOk);
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].name, "jqtdupes.12");
  mkdir("lib", 0755);
  WriteFileBytes("lib/JQTDUPES", "");
  ASSERT_EQ(platform_.FindAll("LIB\\JQTDUPES.*", &found), kDosOk);
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].name, "JQTDUPES");
  EXPECT_TRUE(found[0].regularFile);
}

// Every match, in the order the directory gives them, with its kind and
// time: a link is no plain file, and has the time of what it leads to.
TEST_F(PosixFilesTest, FindAllGivesEveryMatchWithItsKindAndTime) {
  std::vector<FoundEntry> found;
  EXPECT_EQ(platform_.FindAll(".\\JQTDUPES.*", &found), kDosNoMoreFiles);
  EXPECT_TRUE(found.empty());
  EXPECT_EQ(platform_.FindAll(".\\nodir\\JQTDUPES.*", &found),
            kDosPathNotFound);
  EndMoment();  // the files come while the run waits
  WriteFileBytes("JQTDUPES.2", "");
  WriteFileBytes("target", "");
  mkdir("jqtdupes.12", 0755);
  ASSERT_EQ(symlink("target", "JQTDUPES.7"), 0);
  WriteFileBytes("JQHDUPES.3", "");
  struct timespec times[2] = {{1000, 5}, {1000, 5}};
  ASSERT_EQ(utimensat(AT_FDCWD, "target", times, 0), 0);
  ASSERT_EQ(platform_.FindAll(".\\JQTDUPES.*", &found), kDosOk);
  ASSERT_EQ(found.size(), 3u);
  std::vector<std::string> names;
  for (const FoundEntry& entry : found) {
    names.push_back(entry.name);
    EXPECT_EQ(entry.regularFile, entry.name == "JQTDUPES.2") << entry.name;
    if (entry.name == "JQTDUPES.7") {
      EXPECT_EQ(entry.modifiedSeconds, 1000);
      EXPECT_EQ(entry.modifiedNanoseconds, 5);
    }
  }
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"JQTDUPES.2", "JQTDUPES.7",
                                             "jqtdupes.12"}));
}

TEST_F(PosixFilesTest, ResolvedNameOutlivesTheFile) {
  WriteFileBytes("jqt.in", "message");
  StoredName stored;
  ASSERT_EQ(platform_.ResolveName(".\\JQT.IN", &stored), kDosOk);
  ASSERT_EQ(std::rename("jqt.in", "A11111.222"), 0);
  EXPECT_EQ(Create(stored), kDosOk);
  EXPECT_EQ(ListDirectory("."),
            (std::vector<std::string>{"A11111.222", "jqt.in"}));
}

TEST_F(PosixFilesTest, ResolvedNameNeverLandsOnAnotherCase) {
  // Two entries that DOS would take for one: the stored name keeps to the
  // one it was resolved from, also once that is renamed away.
  WriteFileBytes("JQT.IN", "message");
  WriteFileBytes("jqt.in", "another file");
  StoredName stored;
  ASSERT_EQ(platform_.ResolveName(".\\JQT.IN", &stored), kDosOk);
  ASSERT_EQ(std::rename("JQT.IN", "A11111.222"), 0);
  FileId file = kNoFile;
  ASSERT_EQ(platform_.CreateFile(stored, NameKind::kTyped, &file), kDosOk);
  (void)platform_.CloseFile(file);
  EXPECT_EQ(ReadFileBytes("jqt.in"), "another file");
  EXPECT_EQ(ReadFileBytes("JQT.IN"), "");
  ASSERT_EQ(platform_.ReplaceFile("A11111.222", stored), kDosOk);
  EXPECT_EQ(ReadFileBytes("JQT.IN"), "message");
  EXPECT_EQ(ReadFileBytes("jqt.in"), "another file");
}

// A file a probe found is read, once opened, only while its name still
// leads to it: whatever was done to the name between the probe and the
// open, the open gives what opening the name anew would.
TEST_F(PosixFilesTest, OpenAfterAProbeGetsWhatStandsUnderTheNameNow) {
  struct Case {
    const char* what;
    std::function<void()> change;
    DosCode code;
    std::string bytes;
  };
  const Case cases[] = {
      {"left alone", [] {}, kDosOk, "probed"},
      {"another file renamed over it",
       [] {
         WriteFileBytes("other", "renamed over");
         ASSERT_EQ(std::rename("other", "JQT.TAG"), 0);
       },
       kDosOk, "renamed over"},
      {"left alone, and its directory listed since",
       [] { EXPECT_EQ(PathFor("nosuch.txt"), "nosuch.txt"); }, kDosOk,
       "probed"},
      {"another file renamed over it, and its directory listed since",
       [] {
         WriteFileBytes("other", "renamed over");
         ASSERT_EQ(std::rename("other", "JQT.TAG"), 0);
         EXPECT_EQ(PathFor("nosuch.txt"), "nosuch.txt");
       },
       kDosOk, "renamed over"},
      {"removed", [] { ASSERT_EQ(unlink("JQT.TAG"), 0); }, kDosFileNotFound,
       ""},
      {"a directory in its place",
       [] {
         ASSERT_EQ(unlink("JQT.TAG"), 0);
         ASSERT_EQ(mkdir("JQT.TAG", 0755), 0);
       },
       kDosAccessDenied, ""},
      {"a FIFO in its place",
       [] {
         ASSERT_EQ(unlink("JQT.TAG"), 0);
         ASSERT_EQ(mkfifo("JQT.TAG", 0644), 0);
       },
       kDosAccessDenied, ""},
      {"a link to another file in its place",
       [] {
         WriteFileBytes("other", "through the link");
         ASSERT_EQ(unlink("JQT.TAG"), 0);
         ASSERT_EQ(symlink("other", "JQT.TAG"), 0);
       },
       kDosOk, "through the link"},
  };
  for (const Case& c : cases) {
    ScopedTempDir each;
    EndMoment();  // a directory the platform has not seen yet
    WriteFileBytes("JQT.TAG", "probed");
    ASSERT_EQ(platform_.ProbeFile("JQT.TAG"), kDosOk) << c.what;
    c.change();
    FileId file = kNoFile;
    EXPECT_EQ(platform_.OpenForReading("JQT.TAG", &file), c.code) << c.what;
    if (file == kNoFile) continue;
    char bytes[64];
    size_t got = 0;
    EXPECT_EQ(platform_.ReadFile(file, bytes, sizeof bytes, &got), kDosOk);
    EXPECT_EQ(std::string(bytes, got), c.bytes) << c.what;
    (void)platform_.CloseFile(file);
  }
}

// A probe tells the lookup that follows it whether the name is a link:
// the file a link leads to is the one a name resolves to, probed or not.
TEST_F(PosixFilesTest, ProbedNamesResolveAsAnyOther) {
  WriteFileBytes("target.txt", "x");
  WriteFileBytes("plain.txt", "x");
  ASSERT_EQ(symlink("target.txt", "link.txt"), 0);
  const struct {
    const char* name;
    const char* leaf;
  } cases[] = {{"plain.txt", "plain.txt"}, {"link.txt", "target.txt"}};
  for (const auto& c : cases) {
    EXPECT_EQ(platform_.ProbeFile(c.name), kDosOk) << c.name;
    StoredName stored;
    ASSERT_EQ(platform_.ResolveName(c.name, &stored), kDosOk);
    EXPECT_EQ(platform_.LeafOf(stored), c.leaf) << c.name;
  }
}

// A link is followed where a file is only read, and refused wherever a
// file would be written through it, whether or not it leads anywhere.
TEST_F(PosixFilesTest, LinksAreReadThroughButNeverWrittenThrough) {
  WriteFileBytes("outside", "keep");
  ASSERT_EQ(symlink("outside", "LINK.DAT"), 0);
  ASSERT_EQ(symlink("nowhere", "DANGLING.DAT"), 0);
  EXPECT_EQ(Open("LINK.DAT"), kDosOk);
  EXPECT_EQ(OpenUpdate("LINK.DAT"), kDosOk);
  for (const char* name : {"LINK.DAT", "DANGLING.DAT"}) {
    FileId file = kNoFile;
    EXPECT_EQ(Create(name), kDosAccessDenied) << name;
    EXPECT_EQ(Create(name, NameKind::kComposed), kDosAccessDenied) << name;
    EXPECT_EQ(platform_.RewriteFile(name, NameKind::kComposed, &file),
              kDosAccessDenied)
        << name;
    EXPECT_EQ(file, kNoFile) << name;
    EXPECT_TRUE(platform_.IsSymbolicLink(name)) << name;
  }
  EXPECT_EQ(ReadFileBytes("outside"), "keep");
  EXPECT_FALSE(PathExists("nowhere"));
  EXPECT_FALSE(platform_.IsSymbolicLink("outside"));
  EXPECT_FALSE(platform_.IsSymbolicLink("missing"));
}

// A copy is a new file of its own with the original's bytes and bits,
// made only where nothing stands, never through a link, and handed back
// open at its start: read through that, it is the copy made even once
// someone has put another file under its name.
TEST_F(PosixFilesTest, CopyIsANewFileMadeOnlyWhereNothingStands) {
  std::string bytes(3 * 1024 * 1024 + 17, 'x');  // more than one block
  bytes[12345] = '\r';
  WriteFileBytes("msg.txt", bytes);
  chmod("msg.txt", 0640);
  FileId copied = kNoFile;
  ASSERT_EQ(platform_.CopyFile("MSG.TXT", "A11111.222", &copied), kDosOk);
  EXPECT_EQ(ReadFileBytes("A11111.222"), bytes);
  struct stat copy;
  struct stat original;
  ASSERT_EQ(stat("A11111.222", &copy), 0);
  ASSERT_EQ(stat("msg.txt", &original), 0);
  EXPECT_EQ(copy.st_mode & 0777, 0640u);
  EXPECT_NE(copy.st_ino, original.st_ino);
  std::remove("A11111.222");
  WriteFileBytes("A11111.222", "planted");
  std::string read(bytes.size() + 1, '\0');
  size_t got = 0;
  size_t total = 0;
  do {
    ASSERT_EQ(platform_.ReadFile(copied, read.data() + total,
                                 read.size() - total, &got),
              kDosOk);
    total += got;
  } while (got > 0 && total < read.size());
  read.resize(total);
  EXPECT_EQ(read, bytes);
  ASSERT_EQ(platform_.WriteFile(copied, "w", 1), kDosOk);  // read-write
  EXPECT_EQ(platform_.CloseFile(copied), kDosOk);
  // Whatever stands under the name stays as it is.
  WriteFileBytes("outside", "keep");
  ASSERT_EQ(symlink("outside", "LINK.DAT"), 0);
  ASSERT_EQ(symlink("nowhere", "DANGLING.DAT"), 0);
  for (const char* to : {"A11111.222", "LINK.DAT", "DANGLING.DAT"}) {
    EXPECT_EQ(platform_.CopyFile("msg.txt", to, &copied), kDosAccessDenied)
        << to;
  }
  EXPECT_EQ(ReadFileBytes("outside"), "keep");
  EXPECT_FALSE(PathExists("nowhere"));
  EXPECT_EQ(ReadFileBytes("A11111.222"), "planted");
  // Nothing is left of a copy that could not be made.
  mkfifo("FIFO", 0644);
  EXPECT_EQ(platform_.CopyFile("FIFO", "B.CPY", &copied), kDosAccessDenied);
  EXPECT_EQ(platform_.CopyFile("missing", "B.CPY", &copied), kDosFileNotFound);
  EXPECT_FALSE(PathExists("B.CPY"));
}

// A fresh file modelled on an open file takes that file's bits, not those
// of whatever stands under its name by now.
TEST_F(PosixFilesTest, FreshFileLikeAnOpenFileTakesItsBits) {
  WriteFileBytes("model", "");
  chmod("model", 0640);
  FileId model = kNoFile;
  ASSERT_EQ(platform_.OpenForReading("model", &model), kDosOk);
  std::remove("model");
  WriteFileBytes("model", "");
  chmod("model", 0666);
  StoredName made;
  FileId file = kNoFile;
  ASSERT_EQ(
      platform_.CreateFreshFileLike("model", "H?.TMP", model, &made, &file),
      kDosOk);
  struct stat st;
  ASSERT_EQ(fstat(file, &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
  (void)platform_.CloseFile(file);
  (void)platform_.CloseFile(model);
}

// Names drawn from "F?.TMP" in a directory where most are taken: the new
// file gets a free one, and of the entries there only the leftovers of a
// killed run go.
TEST_F(PosixFilesTest, FreshFileTakesAFreeNameAndRemovesOnlyLeftovers) {
  mkdir("lib", 0755);
  std::vector<std::string> kept;
  auto keep = [&kept](const std::string& leaf) { kept.push_back(leaf); };
  WriteFileBytes("lib/F0.TMP", "leftover");
  WriteFileBytes("lib/F1.TMP", "leftover");
  WriteFileBytes("lib/Fa.TMP", "a name no run draws");
  keep("Fa.TMP");
  WriteFileBytes("lib/F2.TMP", "also a message");
  ASSERT_EQ(link("lib/F2.TMP", "lib/MSG.TXT"), 0);
  keep("F2.TMP");
  keep("MSG.TXT");
  ASSERT_EQ(symlink("../outside", "lib/F3.TMP"), 0);
  keep("F3.TMP");
  ASSERT_EQ(mkfifo("lib/F4.TMP", 0644), 0);
  keep("F4.TMP");
  if (geteuid() == 0) {
    WriteFileBytes("lib/F5.TMP", "another user's");
    ASSERT_EQ(chown("lib/F5.TMP", 65534, 65534), 0);
    keep("F5.TMP");
  }
  for (char c : std::string("6789ABCDEFGHIJKLMNOPQRST")) {
    std::string leaf = std::string("F") + c + ".TMP";
    mkdir(("lib/" + leaf).c_str(), 0755);
    keep(leaf);
  }
  WriteFileBytes("outside", "keep");
  WriteFileBytes("model", "");
  chmod("model", 0640);
  StoredName made;
  FileId file = kNoFile;
  ASSERT_EQ(
      platform_.CreateFreshFile("LIB\\X", "F?.TMP", "model", &made, &file),
      kDosOk);
  ASSERT_EQ(platform_.WriteFile(file, "new", 3), kDosOk);
  struct stat st;
  ASSERT_EQ(fstat(file, &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
  (void)platform_.CloseFile(file);
  std::string leaf = platform_.LeafOf(made);
  EXPECT_NE(std::string("01UVWXYZ").find(leaf[1]), std::string::npos) << leaf;
  EXPECT_EQ(ReadFileBytes("lib/" + leaf), "new");
  std::vector<std::string> expected = kept;
  expected.push_back(leaf);
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(ListDirectory("lib"), expected);
  EXPECT_EQ(ReadFileBytes("outside"), "keep");
  EXPECT_EQ(ReadFileBytes("lib/MSG.TXT"), "also a message");
}

// What a file made under a fresh name may be renamed over: nothing, or a
// writable plain file with one name; never a link (which would stay a way
// to the file it leads to for whoever planted it), nor anything a rename
// must not drop. Only looked at: nothing changes.
TEST_F(PosixFilesTest, ReplaceableOnlyWhereAPlainFileOfOneNameStands) {
  struct Case {
    const char* name;
    std::function<void()> make;
    DosCode code;
  };
  const Case cases[] = {
      {"nothing", [] {}, kDosOk},
      {"plain file", [] { WriteFileBytes("T", "x"); }, kDosOk},
      {"another user's file in a directory of one's own",
       [] {
         WriteFileBytes("T", "x");
         ASSERT_EQ(chmod("T", 0666), 0);
         if (geteuid() == 0) {
           ASSERT_EQ(chown("T", 65534, 65534), 0);
         }
       },
       kDosOk},
      {"read-only file",
       [] {
         WriteFileBytes("T", "x");
         SetReadOnly("T", true);
       },
       kDosAccessDenied},
      {"symbolic link to a plain file",
       [] { ASSERT_EQ(symlink("target", "T"), 0); }, kDosAccessDenied},
      {"dangling symbolic link", [] { ASSERT_EQ(symlink("nowhere", "T"), 0); },
       kDosAccessDenied},
      {"second name", [] { ASSERT_EQ(link("target", "T"), 0); },
       kDosAccessDenied},
      {"directory", [] { ASSERT_EQ(mkdir("T", 0755), 0); }, kDosAccessDenied},
      {"FIFO", [] { ASSERT_EQ(mkfifo("T", 0644), 0); }, kDosAccessDenied},
  };
  for (const Case& c : cases) {
    EndMoment();  // each entry is put there while the run waits
    WriteFileBytes("target", "keep");
    c.make();
    struct stat before = {};
    lstat("T", &before);
    EXPECT_EQ(platform_.CheckReplaceable("t"), c.code) << c.name;
    struct stat after = {};
    lstat("T", &after);
    EXPECT_EQ(after.st_ino, before.st_ino) << c.name;
    EXPECT_EQ(ReadFileBytes("target"), "keep") << c.name;
    chmod("T", 0644);
    unlink("T");
    rmdir("T");
  }
}

// The file taken over is written in place: never one that someone else
// owns, who could read and change it all the while.
TEST_F(PosixFilesTest, TakeOverLeavesAnotherUsersFileWhereItIs) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root, to give a file away";
  WriteFileBytes("OLD", "theirs");
  ASSERT_EQ(chmod("OLD", 0666), 0);
  ASSERT_EQ(chown("OLD", 65534, 65534), 0);
  StoredName made;
  FileId file = kNoFile;
  EXPECT_EQ(platform_.TakeOverFile("OLD", "H?.TMP", &made, &file),
            kDosAccessDenied);
  EXPECT_EQ(ListDirectory("."), std::vector<std::string>{"OLD"});
  ASSERT_EQ(chown("OLD", 0, 0), 0);
  ASSERT_EQ(platform_.TakeOverFile("OLD", "H?.TMP", &made, &file), kDosOk);
  (void)platform_.CloseFile(file);
  EXPECT_EQ(ReadFileBytes(platform_.LeafOf(made)), "theirs");
}

TEST_F(PosixFilesTest, FreshFileWithNoFreeNameFailsAndRemovesNothing) {
  for (char c : kFreshNameCharacters) {
    mkdir((std::string("G") + c + ".TMP").c_str(), 0755);
  }
  std::vector<std::string> before = ListDirectory(".");
  StoredName made;
  FileId file = kNoFile;
  EXPECT_EQ(platform_.CreateFreshFile("X", "G?.TMP", "", &made, &file),
            kDosHardwareFailure);
  EXPECT_EQ(file, kNoFile);
  EXPECT_EQ(ListDirectory("."), before);
}

TEST(DosCodeForErrnoTest, Table) {
  struct Case {
    int err;
    bool writing;
    DosCode code;
  };
  const Case cases[] = {
      {ENOTDIR, false, kDosPathNotFound},
      {ENAMETOOLONG, false, kDosPathNotFound},
      {ELOOP, false, kDosPathNotFound},
      {EMFILE, false, kDosTooManyOpenFiles},
      {ENFILE, false, kDosTooManyOpenFiles},
      {EACCES, false, kDosAccessDenied},
      {EPERM, true, kDosAccessDenied},
      {EISDIR, true, kDosAccessDenied},
      {EROFS, true, kDosAccessDenied},
      {EXDEV, true, kDosNotSameDevice},
      {ENXIO, false, kDosAccessDenied},
      {EIO, false, kDosReadError},
      {EIO, true, kDosWriteError},
      {ENOSPC, true, kDosWriteError},
      {EDQUOT, true, kDosWriteError},
      {EFBIG, true, kDosWriteError},
      {EBUSY, false, kDosHardwareFailure},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(DosCodeForErrno(c.err, "x", c.writing), c.code) << c.err;
  }
  EXPECT_EQ(DosCodeForErrno(ENOENT, "/", false), kDosFileNotFound);
  EXPECT_EQ(DosCodeForErrno(ENOENT, "/no/such/dir/x", false), kDosPathNotFound);
}

TEST(PosixFilesFullDiskTest, WriteBeyondTheFileSizeLimitIsCode101) {
  ScopedTempDir dir;
  char* argv[] = {nullptr};
  PosixPlatform platform(0, argv);
  FileId file = kNoFile;
  ASSERT_EQ(platform.CreateFile("FULL.DAT", NameKind::kTyped, &file), kDosOk);
  // A file size limit stands for a full disk; its signal is ignored, as
  // the programs ignore it.
  struct sigaction ignore = {};
  ignore.sa_handler = SIG_IGN;
  struct sigaction oldAction;
  sigaction(SIGXFSZ, &ignore, &oldAction);
  struct rlimit oldLimit;
  getrlimit(RLIMIT_FSIZE, &oldLimit);
  struct rlimit limit = {4, oldLimit.rlim_max};
  setrlimit(RLIMIT_FSIZE, &limit);
  EXPECT_EQ(platform.WriteFile(file, "12345678", 8), kDosWriteError);
  setrlimit(RLIMIT_FSIZE, &oldLimit);
  sigaction(SIGXFSZ, &oldAction, nullptr);
  (void)platform.CloseFile(file);
}

TEST(PosixSpecialFilesTest, DevicesAndFifosAreNoFiles) {
  ScopedTempDir dir;
  char* argv[] = {nullptr};
  PosixPlatform platform(0, argv);
  ASSERT_EQ(mkfifo("PIPE", 0644), 0);
  for (const char* name : {"/dev/null", "PIPE"}) {
    FileId file = kNoFile;
    // Present, but not to be opened: a FIFO would hold the run for good.
    EXPECT_EQ(platform.ProbeFile(name), kDosOk) << name;
    EXPECT_EQ(platform.OpenForReading(name, &file), kDosAccessDenied) << name;
    EXPECT_EQ(platform.OpenForUpdate(name, &file), kDosAccessDenied) << name;
    EXPECT_EQ(platform.CreateFile(name, NameKind::kTyped, &file),
              kDosAccessDenied)
        << name;
    EXPECT_EQ(file, kNoFile);
  }
  EXPECT_EQ(platform.ProbeFile("."), kDosAccessDenied);
  EXPECT_EQ(platform.ProbeFile("MISSING"), kDosFileNotFound);
}

}  // namespace
}  // namespace jqt
