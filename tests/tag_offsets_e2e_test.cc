// The byte offset file as the built programs make and use it: JQTComp
// writes it, and JQT goes straight to the tag with it only when it still
// describes the library exactly; in every other case JQT picks and shows
// what it shows without the file.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>

#include "common/record_file.h"
#include "common/tag_offsets.h"
#include "tests/program_runner.h"
#include "tests/test_platform.h"

namespace jqt {
namespace {

constexpr int kTags = 40;

// Tags of different lengths, each line naming its tag, and a "*" inside
// the text now and then.
std::string Source() {
  std::vector<std::string> lines;
  for (int t = 0; t < kTags; ++t) {
    for (int line = 0; line <= t % 3; ++line) {
      lines.push_back("tag " + std::to_string(t) + " line " +
                      std::to_string(line) + (t % 4 == 0 ? " *" : ""));
    }
    lines.push_back("*");
  }
  return CrLfLines(lines);
}

// The source with its first blank made a line end: the same size, every
// byte where it was, but every line after the first one line further on.
// An offset taken before would still land on a separator line, only not on
// the one the index means.
std::string SplitSource() {
  std::string source = Source();
  source[source.find(' ')] = '\r';
  return source;
}

FileStamp StampOf(const std::string& path) {
  struct stat st;
  EXPECT_EQ(stat(path.c_str(), &st), 0) << path;
  FileStamp stamp;
  stamp.size = st.st_size;
  stamp.modifiedSeconds = st.st_mtim.tv_sec;
  stamp.modifiedNanoseconds = st.st_mtim.tv_nsec;
  stamp.changedSeconds = st.st_ctim.tv_sec;
  stamp.changedNanoseconds = st.st_ctim.tv_nsec;
  stamp.inode = st.st_ino;
  stamp.device = st.st_dev;
  return stamp;
}

// A file's times must lie a little in the past for JQTComp to trust that a
// later change shows in them.
void LetSettle() { usleep(30000); }

class TagOffsetsE2eTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // faketime would fake the times stat returns as well.
    setenv("NO_FAKE_STAT", "1", 1);
    WriteFileBytes("JQT.IN", "");  // looked for even where it is not read
  }
  void TearDown() override { unsetenv("NO_FAKE_STAT"); }

  void Compile(const std::string& directory = ".") {
    LetSettle();
    ASSERT_EQ(RunProgram(JqtCompPath(), {}, directory, "", "").exitCode, 0);
  }

  // What one quiet output-only run shows and leaves as the scratch file.
  // The clock is fixed by preloading libfaketime itself: its wrapper's
  // semaphore can clash with one a killed run left behind.
  std::string PickAt(const char* time) {
    setenv("LD_PRELOAD", LibFaketimePath().c_str(), 1);
    setenv("FAKETIME", time, 1);
    ProgramResult result = RunProgram(JqtPath(), {"Q", "O"}, ".", "", "");
    unsetenv("LD_PRELOAD");
    unsetenv("FAKETIME");
    EXPECT_EQ(result.exitCode, 0) << result.errors;
    return result.output + "|" + ReadFileBytes("JQT.!!!");
  }

  ScopedTempDir dir_;
};

const char* const kTimes[] = {"2026-12-22 10:20:30.57",
                              "2026-12-22 11:47:03.12",
                              "2026-12-23 23:59:59.99"};

TEST_F(TagOffsetsE2eTest, CompilerWritesEveryTagsSeparatorOffset) {
  for (const char* verbose : {"", "V"}) {
    WriteFileBytes("JQT.SRC", Source());
    LetSettle();
    ASSERT_EQ(RunProgram(JqtCompPath(), {verbose}, ".", "", "").exitCode, 0);
    std::string offsets = ReadFileBytes("JQT.OFS");
    ASSERT_EQ(offsets.size(), kOffsetHeaderSize + kTags * kOffsetRecordSize);
    OffsetHeader header;
    ASSERT_TRUE(DecodeOffsetHeader(offsets.data(), &header));
    EXPECT_EQ(header.tagCount, kTags);
    EXPECT_EQ(header.source, StampOf("JQT.SRC"));
    EXPECT_EQ(header.index, StampOf("JQT.TAG"));
    std::string source = ReadFileBytes("JQT.SRC");
    std::string index = ReadFileBytes("JQT.TAG");
    for (int t = 1; t < kTags; ++t) {
      int32_t startLine = DecodeRecord(index.data() + 4 * t);
      int64_t offset = 0;
      ASSERT_TRUE(DecodeOffsetRecord(
          offsets.data() + kOffsetHeaderSize + t * kOffsetRecordSize, t,
          startLine, &offset))
          << t;
      // The separator line ending the tag before, the line startLine.
      EXPECT_EQ(source.substr(offset, 3), "*\r\n") << t;
      int lines = 0;
      for (int64_t i = 0; i < offset; ++i) lines += source[i] == '\r';
      EXPECT_EQ(lines + 1, startLine) << t;
    }
  }
  EXPECT_EQ(ListDirectory("."),
            (std::vector<std::string>{"JQT.IN", "JQT.OFS", "JQT.SRC", "JQT.TAG",
                                      "JQTDUPES.37"}));
}

// Each row spoils the offset file or the library in one way after the
// compile; every run must pick and show exactly what a run without any
// offset file shows for the library as it then stands.
TEST_F(TagOffsetsE2eTest, EveryStaleOrBrokenOffsetFileFallsBackToTheScan) {
  struct Row {
    const char* name;
    std::function<void()> spoil;
    // The offset file records the source's change time, which no edit can
    // put back: with it the run knows the source changed since its
    // compile and picks from the source as it is now, as a run after a
    // fresh compile does. Without it only the modification time tells,
    // and that was put back.
    bool sourceChanged = false;
  };
  auto rewrite = [](const std::string& name,
                    const std::function<void(std::string&)>& change) {
    std::string bytes = ReadFileBytes(name);
    change(bytes);
    WriteFileBytes(name, bytes);
  };
  const Row rows[] = {
      {"missing", [] { unlink("JQT.OFS"); }},
      {"short",
       [&] {
         rewrite("JQT.OFS", [](std::string& b) { b.resize(b.size() - 5); });
       }},
      {"header only",
       [&] {
         rewrite("JQT.OFS",
                 [](std::string& b) { b.resize(kOffsetHeaderSize); });
       }},
      {"wrong version",
       [&] { rewrite("JQT.OFS", [](std::string& b) { b[8] = 2; }); }},
      {"garbled offsets",
       [&] {
         rewrite("JQT.OFS", [](std::string& b) {
           for (size_t i = kOffsetHeaderSize; i < b.size(); i += 5)
             b[i] ^= 0x20;
         });
       }},
      {"records moved by one",
       [&] {
         rewrite("JQT.OFS", [](std::string& b) {
           b.erase(kOffsetHeaderSize, kOffsetRecordSize);
           b.append(kOffsetRecordSize, '\0');
         });
       }},
      {"source edited to the same size, its times put back",
       [&] {
         struct stat before;
         ASSERT_EQ(stat("JQT.SRC", &before), 0);
         rewrite("JQT.SRC", [](std::string& b) { b = SplitSource(); });
         struct timespec times[2] = {before.st_atim, before.st_mtim};
         ASSERT_EQ(utimensat(AT_FDCWD, "JQT.SRC", times, 0), 0);
       },
       true},
      {"source replaced by another file",
       [] {
         WriteFileBytes("other.src", SplitSource());
         ASSERT_EQ(rename("other.src", "JQT.SRC"), 0);
       }},
      {"index made by hand from another source",
       [] {
         std::vector<int32_t> records = {0};
         for (int t = 1; t < kTags; ++t) records.push_back(2 * t);
         WriteFileBytes("JQT.TAG", Records(records));
       }},
      {"offset file of another library",
       [&] {
         mkdir("other", 0755);
         WriteFileBytes("other/JQT.SRC", SplitSource());
         Compile("other");
         ASSERT_EQ(rename("other/JQT.OFS", "JQT.OFS"), 0);
       }},
  };
  for (const Row& row : rows) {
    WriteFileBytes("JQT.SRC", Source());
    Compile();
    ASSERT_TRUE(PathExists("JQT.OFS")) << row.name;
    row.spoil();
    std::vector<std::string> withFile;
    for (const char* time : kTimes) withFile.push_back(PickAt(time));
    if (row.sourceChanged) {
      Compile();
    } else {
      unlink("JQT.OFS");
    }
    for (size_t t = 0; t < std::size(kTimes); ++t) {
      EXPECT_EQ(withFile[t], PickAt(kTimes[t]))
          << row.name << " at " << kTimes[t];
    }
  }
}

// The other way round: an offset file that passes every check is used.
// One made here with every record pointing at tag 1 shows tag 1 whatever
// is picked, where a run without it shows the tag picked.
TEST_F(TagOffsetsE2eTest, AnOffsetFileThatMatchesIsUsed) {
  WriteFileBytes("JQT.SRC", Source());
  Compile();
  std::string source = ReadFileBytes("JQT.SRC");
  std::string index = ReadFileBytes("JQT.TAG");
  int64_t tagOne = static_cast<int64_t>(source.find("\r\n*\r\n") + 2);
  OffsetHeader header{kTags, StampOf("JQT.SRC"), StampOf("JQT.TAG")};
  std::string bytes(kOffsetHeaderSize, '\0');
  EncodeOffsetHeader(header, bytes.data());
  for (int t = 0; t < kTags; ++t) {
    char record[kOffsetRecordSize];
    EncodeOffsetRecord(t, DecodeRecord(index.data() + 4 * t), tagOne, record);
    bytes.append(record, sizeof record);
  }
  WriteFileBytes("JQT.OFS", bytes);
  for (const char* time : kTimes) {
    std::string shown = PickAt(time);
    EXPECT_NE(shown.find("|JQT tag 1 line 0\r\n    tag 1 line 1\r\n"),
              std::string::npos)
        << time << ": " << shown;
  }
  unlink("JQT.OFS");
  EXPECT_EQ(PickAt(kTimes[0]).find("|JQT tag 1 line 0"), std::string::npos);
}

}  // namespace
}  // namespace jqt
