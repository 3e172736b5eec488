/*
 * Exercises the in-memory platform directly, through the calls the programs make. Each test starts
 * with an empty platform from the fixture, fills it with PutFile, then checks the DOS codes
 * returned, the names listed, or the bytes fetched back by an open, read and close cycle. Steps
 * within a test build on each other, so their order matters: a file replaced or moved early
 * decides what later checks find.
 */
#include "fuzz/memory_platform.h"

#include <gtest/gtest.h>

namespace jqt {
namespace {

// The in-memory platform must behave as the real one does where the fuzz
// targets lean on it, or a target would pass a wrong program.
class MemoryPlatformTest : public ::testing::Test {
 protected:
  // Loops until a read hands out no bytes, so a small readLimit only adds rounds. The block must
  // not exceed 1000, the size of the buffer.
  std::string Read(std::string_view name, size_t block = 1000) {
    FileId file = kNoFile;
    EXPECT_EQ(platform_.OpenForReading(name, &file), kDosOk) << name;
    std::string bytes;
    char buffer[1000];
    size_t got = 0;
    do {
      EXPECT_EQ(platform_.ReadFile(file, buffer, block, &got), kDosOk);
      bytes.append(buffer, got);
    } while (got != 0);
    EXPECT_EQ(platform_.CloseFile(file), kDosOk);
    return bytes;
  }

  MemoryPlatform platform_;
};

TEST_F(MemoryPlatformTest, NamesAreDosNames) {
  platform_.MakeDirectory("Lib");
  platform_.PutFile("lib\\jqt.src", "source");
  EXPECT_EQ(Read("C:.\\LIB/JQT.SRC"), "source");
  EXPECT_EQ(platform_.ProbeFile("lib\\nothing"), kDosFileNotFound);
  EXPECT_EQ(platform_.ProbeFile("nodir\\jqt.src"), kDosPathNotFound);
  EXPECT_EQ(platform_.ProbeFile("LIB"), kDosAccessDenied);
  EXPECT_EQ(platform_.ProbeFile(""), kDosFileNotFound);
  std::vector<FoundEntry> found;
  EXPECT_EQ(platform_.FindAll("LIB\\JQT.*", &found), kDosOk);
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].name, "jqt.src");
  // The only match lies in the directory, and a pattern without one does not look there.
  EXPECT_EQ(platform_.FindAll("JQT.*", &found), kDosNoMoreFiles);
  // Composed names are cut to 8.3 and find a file of another case.
  platform_.PutFile("JQTDUPES.199", "old");
  FileId file = kNoFile;
  ASSERT_EQ(platform_.CreateFile("jqtdupes.1997", NameKind::kComposed, &file),
            kDosOk);
  (void)platform_.CloseFile(file);
  // The directory part is listed upper-cased, the leaf as PutFile spelled it; creating over an
  // entry keeps its old spelling.
  EXPECT_EQ(platform_.ListFiles(),
            (std::vector<std::string>{"JQTDUPES.199", "LIB/jqt.src"}));
  EXPECT_EQ(Read("JQTDUPES.199"), "");
}

TEST_F(MemoryPlatformTest, ReadsComeInBlocksOfTheLimit) {
  platform_.PutFile("F", "abcdefg");
  platform_.readLimit = 3;
  FileId file = kNoFile;
  ASSERT_EQ(platform_.OpenForReading("F", &file), kDosOk);
  char buffer[16];
  size_t got = 0;
  EXPECT_EQ(platform_.ReadFile(file, buffer, 16, &got), kDosOk);
  EXPECT_EQ(got, 3u);
  // This opens a second handle with its own position, so it starts at "a" although the first
  // handle has read three bytes: abc, def, g, then nothing.
  EXPECT_EQ(Read("F", 16), "abcdefg");
  (void)platform_.CloseFile(file);
}

TEST_F(MemoryPlatformTest, ReadOnlyRenameReplaceAndLink) {
  platform_.PutFile("RO", "keep", true);
  platform_.PutFile("NEW", "new");
  FileId file = kNoFile;
  EXPECT_EQ(platform_.OpenForUpdate("RO", &file), kDosAccessDenied);
  EXPECT_EQ(platform_.CreateFile("RO", NameKind::kTyped, &file),
            kDosAccessDenied);
  EXPECT_EQ(platform_.EraseFile("RO"), kDosAccessDenied);
  EXPECT_EQ(platform_.ReplaceFile("NEW", "ro"), kDosAccessDenied);
  EXPECT_EQ(platform_.LinkFile("RO", "TWIN"), kDosOk);
  EXPECT_TRUE(platform_.IsSameFileByAnyName("twin", "RO"));
  EXPECT_EQ(platform_.ReplaceEvenReadOnlyFile("NEW", "ro"), kDosOk);
  EXPECT_EQ(Read("RO"), "new");
  // The replacement changed only which file RO leads to; TWIN still leads to the old one, which is
  // still read-only.
  EXPECT_EQ(Read("TWIN"), "keep");
  EXPECT_EQ(platform_.EraseEvenReadOnlyFile("TWIN"), kDosOk);
  EXPECT_EQ(platform_.ListFiles(), std::vector<std::string>{"RO"});
}

TEST_F(MemoryPlatformTest, StoredNamesKeepTheEntrysCase) {
  platform_.MakeDirectory("mail");
  platform_.PutFile("mail\\Msg.Txt", "m");
  StoredName stored;
  ASSERT_EQ(platform_.ResolveName("MAIL/MSG.TXT", &stored), kDosOk);
  // The leading NUL is built as a string of its own, since a literal beginning with one would
  // convert to an empty string.
  EXPECT_EQ(std::string_view(stored), std::string(1, '\0') + "MAIL/Msg.Txt");
  StoredName beside = platform_.StoredNameBeside(stored, "NEW.TMP");
  EXPECT_EQ(std::string_view(beside), std::string(1, '\0') + "MAIL/NEW.TMP");
  EXPECT_EQ(platform_.ReplaceFile(stored, "BACKUP"), kDosOk);
  // The stored name carries its own spelling, so moving back restores "Msg.Txt" although that
  // entry was gone in between.
  EXPECT_EQ(platform_.ReplaceEvenReadOnlyFile("BACKUP", stored), kDosOk);
  EXPECT_EQ(platform_.ListFiles(), std::vector<std::string>{"MAIL/Msg.Txt"});
}

TEST_F(MemoryPlatformTest, TheChosenOperationFails) {
  platform_.PutFile("F", "x");
  platform_.failAt = 1;
  platform_.failCode = kDosHardwareFailure;
  EXPECT_EQ(platform_.ProbeFile("F"), kDosOk);
  EXPECT_EQ(platform_.ProbeFile("F"), kDosHardwareFailure);
  EXPECT_EQ(platform_.failedOp, "ProbeFile");
  EXPECT_EQ(platform_.ProbeFile("F"), kDosOk);
  // The failed probe counts as an operation too, while PutFile does not.
  EXPECT_EQ(platform_.fileOps, 3);
}

TEST_F(MemoryPlatformTest, MisuseStopsTheProcess) {
  EXPECT_DEATH(platform_.CloseFile(42), "not open");
  platform_.PutFile("F", "x");
  FileId file = kNoFile;
  ASSERT_EQ(platform_.OpenForReading("F", &file), kDosOk);
  EXPECT_DEATH(platform_.WriteFile(file, "y", 1), "opened for reading");
}

}  // namespace
}  // namespace jqt
