// A library's life as a user lives it, end to end: the source edited and
// JQTComp forgotten (a tag added at the top, in the middle, at the end,
// the source shrunk, an edit that kept the size and put the time back),
// and dupe files an older compiler left side by side. Every run puts a
// whole tag of the source as it is now into the message, records that
// tag, and changes nothing else.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "tests/program_runner.h"
#include "tests/test_platform.h"

namespace jqt {
namespace {

// A tag's lines, "\n" between them.
using Tag = std::string;

std::vector<Tag> NumberedTags(int from, int count) {
  std::vector<Tag> tags;
  for (int k = from; k < from + count; ++k) {
    tags.push_back("Tag " + std::to_string(k) + ".");
  }
  return tags;
}

// The source of @a tags, each followed by a separator line, CR LF.
std::string SourceOf(const std::vector<Tag>& tags) {
  std::string source;
  for (const Tag& tag : tags) {
    std::string lines = tag;
    for (size_t at = lines.find('\n'); at != std::string::npos;
         at = lines.find('\n', at + 2)) {
      lines.replace(at, 1, "\r\n");
    }
    source += lines + "\r\n*\r\n";
  }
  return source;
}

// How the inserter writes @a tag into a message.
std::string AsTagged(const Tag& tag) {
  std::string text = "JQT " + tag;
  for (size_t at = text.find('\n'); at != std::string::npos;
       at = text.find('\n', at + 6)) {
    text.replace(at, 1, "\r\n    ");
  }
  return text;
}

std::vector<Tag> With(std::vector<Tag> tags, size_t at,
                      const std::vector<Tag>& added) {
  tags.insert(tags.begin() + static_cast<long>(at), added.begin(), added.end());
  return tags;
}

void SetModified(const std::string& path, const struct timespec& time) {
  struct timespec times[2] = {time, time};
  ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

struct timespec ModifiedOf(const std::string& path) {
  struct stat st;
  EXPECT_EQ(stat(path.c_str(), &st), 0);
  return st.st_mtim;
}

const std::string kMessage = CrLfLines({"Hi,", "#JQT", "Bye."});

struct Row {
  const char* name;
  std::vector<Tag> compiled;
  std::vector<Tag> now;  // the source's tags at the run
  std::string edited;  // the source's bytes at the run, when not SourceOf(now)
  bool timePutBack = false;
  bool stale = false;  // standard error says JQTComp is to be run
  // Dupe files planted beside the compiled one, the last planted newest.
  std::vector<std::string> plantedDupes;
};

class LibraryHistoryE2eTest : public ::testing::Test {
 protected:
  // The times of stat as they are, for the compile and the run alike.
  void SetUp() override { setenv("NO_FAKE_STAT", "1", 1); }
  void TearDown() override { unsetenv("NO_FAKE_STAT"); }
};

TEST_F(LibraryHistoryE2eTest, EveryRunTagsWithATagOfTheSourceAsItIsNow) {
  const std::vector<Tag> ten = NumberedTags(0, 10);
  // The first tag's blank made a line end: the same size, every line
  // after it one further on.
  std::string split = SourceOf(ten);
  split[split.find(' ')] = '\r';
  std::vector<Tag> splitTags = ten;
  splitTags[0] = "Tag\n0.";
  const Row rows[] = {
      {"compiled", ten, ten, "", false, false, {}},
      {"two-line tag added at the top",
       ten,
       With(ten, 0, {"New at the top,\nin two lines."}),
       "",
       false,
       true,
       {}},
      {"tags added in the middle",
       ten,
       With(ten, 5, {"New one.", "New two."}),
       "",
       false,
       true,
       {}},
      {"tag added at the end",
       ten,
       With(ten, 10, {"New last."}),
       "",
       false,
       true,
       {}},
      {"source shrunk", ten, NumberedTags(0, 4), "", false, true, {}},
      {"same size, the time put back", ten, splitTags, split, true, true, {}},
      // The mark is no part of the first line: that line is a separator
      // line, and the first tag is empty.
      {"byte-order mark and a separator line put first",
       ten,
       With(ten, 0, {""}),
       "\xEF\xBB\xBF*\r\n" + SourceOf(ten),
       false,
       true,
       {}},
      {"several dupe files",
       ten,
       ten,
       "",
       false,
       false,
       {"JQTDUPES.5", "JQTDUPES.9"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ScopedTempDir dir;
    WriteFileBytes("JQT.SRC", SourceOf(row.compiled));
    usleep(30000);  // long enough ago for the compile to trust its times
    ASSERT_EQ(RunProgram(JqtCompPath(), {}, ".", "", "").exitCode, 0);
    std::string used = "JQTDUPES.7";
    struct timespec compiled = ModifiedOf("JQTDUPES.7");
    for (size_t i = 0; i < row.plantedDupes.size(); ++i) {
      const std::string& name = row.plantedDupes[i];
      WriteFileBytes(name, Records({1, 2, 3, 4, 5, 6, 7, 8, 9}));
      // The first planted older than the compiled list, the last newer.
      struct timespec when = compiled;
      when.tv_sec += i + 1 == row.plantedDupes.size() ? 5 : -5;
      SetModified(name, when);
      if (i + 1 == row.plantedDupes.size()) used = name;
    }
    std::string source = row.edited.empty() ? SourceOf(row.now) : row.edited;
    if (row.now != row.compiled || !row.edited.empty()) {
      struct timespec before = ModifiedOf("JQT.SRC");
      usleep(20000);
      WriteFileBytes("JQT.SRC", source);
      if (row.timePutBack) SetModified("JQT.SRC", before);
    }
    WriteFileBytes("JQT.IN", kMessage);
    std::vector<std::string> names = ListDirectory(".");
    std::vector<std::string> before;
    for (const std::string& name : names) before.push_back(ReadFileBytes(name));
    std::string dupesBefore = ReadFileBytes(used);

    ProgramResult result = RunProgram(JqtPath(), {"Q"}, ".");
    ASSERT_EQ(result.exitCode, 0) << result.output << result.errors;
    std::string message = ReadFileBytes("JQT.IN");
    int tag = -1;
    for (size_t k = 0; k < row.now.size(); ++k) {
      if (message == CrLfLines({"Hi,", AsTagged(row.now[k]), "Bye."})) {
        tag = static_cast<int>(k);
      }
    }
    EXPECT_GE(tag, 0) << "not a whole tag of the source now:\n" << message;
    // The tag is recorded by its number in the source now.
    std::string dupes = ReadFileBytes(used);
    ASSERT_EQ(dupes.size(), dupesBefore.size());
    EXPECT_EQ(dupes.substr(0, 4), Records({tag}));
    EXPECT_EQ(dupes.substr(4), dupesBefore.substr(0, dupes.size() - 4));
    EXPECT_EQ(result.errors.find("changed since it was compiled") !=
                  std::string::npos,
              row.stale)
        << result.errors;
    EXPECT_EQ(result.errors.find("run JQTComp") != std::string::npos, row.stale)
        << result.errors;
    if (!row.plantedDupes.empty()) {
      EXPECT_NE(result.errors.find(used + ": the dupe file used, the one"
                                          " modified last of 3"),
                std::string::npos)
          << result.errors;
    }
    // Nothing else changed: the library's other files, the planted lists.
    EXPECT_EQ(ListDirectory("."), names);
    for (size_t i = 0; i < names.size(); ++i) {
      if (names[i] == "JQT.IN" || names[i] == used) continue;
      EXPECT_EQ(ReadFileBytes(names[i]), before[i]) << names[i];
    }
  }
}

}  // namespace
}  // namespace jqt
