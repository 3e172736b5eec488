// Both built programs on directories nested so deep that some of the names
// they make would be too long for the system: such a run ends with the
// code a name too long gives before it changes any file, and a run whose
// names all fit, a character shorter, works as anywhere else.
//
// The names are relative, from a current directory that is itself deep:
// the full paths are longer than any the system takes, so nothing here may
// go through one.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "inserter/choose.h"
#include "tests/program_runner.h"
#include "tests/test_platform.h"

namespace jqt {
namespace {

const std::vector<std::string> kSource = {"Tag zero.", "*", "Tag one.",   "*",
                                          "Tag two.",  "*", "Tag three.", "*",
                                          "Tag four.", "*", "Tag five.",  "*"};
const std::vector<std::string> kMessage = {"Hello,", "", "#JQT", "Bye."};

// A relative directory name of exactly @a length characters, in parts of
// at most 200 characters of @a fill.
std::string NestedName(size_t length, char fill) {
  std::string name;
  while (name.size() < length) {
    if (!name.empty()) name += '/';
    size_t left = length - name.size();
    size_t part = std::min<size_t>(200, left);
    if (left - part == 1) --part;  // a lone "/" at the end would be no part
    name += std::string(part, fill);
  }
  return name;
}

// Makes @a name, one part at a time: each step's name is short enough for
// the system, though the whole path from the root is not.
void MakeNested(const std::string& name) {
  for (size_t at = name.find('/'); at != std::string::npos;
       at = name.find('/', at + 1)) {
    mkdir(name.substr(0, at).c_str(), 0755);
  }
  ASSERT_EQ(mkdir(name.c_str(), 0755), 0) << name.size();
}

// Every entry under @a directory ("" for the current one) with a regular
// file's bytes, by relative name; a directory stands as "<dir>".
void TakeSnapshot(const std::string& directory,
                  std::map<std::string, std::string>* files) {
  namespace fs = std::filesystem;
  for (const fs::directory_entry& entry :
       fs::directory_iterator(directory.empty() ? "." : directory)) {
    std::string leaf = entry.path().filename().string();
    if (leaf == kLockFileName) continue;  // made by the run, and kept
    std::string name = directory.empty() ? leaf : directory + "/" + leaf;
    if (entry.is_directory()) {
      (*files)[name] = "<dir>";
      TakeSnapshot(name, files);
    } else {
      (*files)[name] = ReadFileBytes(name);
    }
  }
}

std::map<std::string, std::string> Snapshot() {
  std::map<std::string, std::string> files;
  TakeSnapshot("", &files);
  return files;
}

// The names in @a files that are work files of the programs.
std::vector<std::string> WorkFilesIn(
    const std::map<std::string, std::string>& files) {
  std::vector<std::string> found;
  for (const auto& [name, bytes] : files) {
    std::string leaf = name.substr(name.find_last_of('/') + 1);
    if (leaf == "JQT.!!!" || leaf == "A11111.222" ||
        leaf.rfind("JQM", 0) == 0 || leaf.rfind("JQD", 0) == 0 ||
        leaf.rfind("JQO", 0) == 0) {
      found.push_back(name);
    }
  }
  return found;
}

// Where the deep directory of a case plays its part.
enum class Deep {
  kCompiledLibrary,  // JQTComp compiles the library there
  kMessage,          // JQT tags a message there, the library beside it
  kLibrary,          // JQT tags a message beside it from the library there
};

class LongNamesE2eTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The library every JQT run takes, compiled where names are short.
    mkdir("lib", 0755);
    WriteFileBytes("lib/JQT.SRC", CrLfLines(kSource));
    ASSERT_EQ(RunProgram(JqtCompPath(), {"lib/"}, dir_.path()).exitCode, 0);
    current_ = NestedName(1000, 'c');
    MakeNested(current_);
    ASSERT_EQ(chdir(current_.c_str()), 0);
  }
  void TearDown() override { ASSERT_EQ(chdir(dir_.path().c_str()), 0); }

  // Puts the compiled library's files into @a directory ("" for here).
  void PlaceLibrary(const std::string& directory) {
    std::string from = dir_.path() + "/lib/";
    std::string to = directory.empty() ? "" : directory + "/";
    for (const char* leaf : {"JQT.SRC", "JQT.TAG", "JQTDUPES.3"}) {
      WriteFileBytes(to + leaf, ReadFileBytes(from + leaf));
    }
  }

  ProgramResult Run(const std::string& program,
                    const std::vector<std::string>& arguments) {
    // Any key accepts the first tag shown.
    return RunProgram(program, arguments, dir_.path() + "/" + current_, "x");
  }

  ScopedTempDir dir_;
  std::string current_;  // the deep current directory, from dir_
};

TEST_F(LongNamesE2eTest, ANameTooLongEndsTheRunBeforeAnythingChanges) {
  struct Case {
    const char* name;
    Deep deep;
    size_t length;       // of the deep directory's name
    const char* report;  // empty: the run works
  };
  // A name of PATH_MAX characters or more is too long. The longest name a
  // run makes in the deep directory has 13 characters more than the
  // directory's name: the separator and an 8.3 name of 12 (the dupe file
  // with three digits, the temporaries).
  const size_t fits = PATH_MAX - 1 - 13;
  const Case cases[] = {
      {"compiler, dupe file too long", Deep::kCompiledLibrary, fits + 4,
       "Runtime error 003 at 0001:0030."},
      // JQTDUPES.3 would fit here, but not every name the compiler makes.
      {"compiler, a three-digit dupe file too long", Deep::kCompiledLibrary,
       fits + 1, "Runtime error 003 at 0001:0030."},
      {"compiler, all fit", Deep::kCompiledLibrary, fits, ""},
      {"message's temporary too long", Deep::kMessage, fits + 4,
       "Runtime error 003 at 0006:0050."},
      {"message's temporary one too long", Deep::kMessage, fits + 1,
       "Runtime error 003 at 0006:0050."},
      {"message, all fit", Deep::kMessage, fits, ""},
      {"dupe list's temporary too long", Deep::kLibrary, fits + 2,
       "Runtime error 003 at 0003:0040."},
      {"dupe list's temporary one too long", Deep::kLibrary, fits + 1,
       "Runtime error 003 at 0003:0040."},
      {"library, all fit", Deep::kLibrary, fits, ""},
  };
  char fill = 'd';
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string deep = NestedName(c.length, fill++);
    MakeNested(deep);
    ASSERT_EQ(deep.size(), c.length);
    std::string message = "MSG.TXT";
    std::vector<std::string> arguments;
    std::string program = JqtPath();
    switch (c.deep) {
      case Deep::kCompiledLibrary:
        program = JqtCompPath();
        WriteFileBytes(deep + "/JQT.SRC", CrLfLines(kSource));
        WriteFileBytes(deep + "/JQT.TAG", "the old index");
        arguments = {deep + "/"};
        break;
      case Deep::kMessage:
        PlaceLibrary("");
        message = deep + "/M";
        arguments = {"F=" + message};
        break;
      case Deep::kLibrary:
        PlaceLibrary(deep);
        arguments = {"P=" + deep, "F=" + message};
        break;
    }
    if (c.deep != Deep::kCompiledLibrary) {
      WriteFileBytes(message, CrLfLines(kMessage));
    }
    std::map<std::string, std::string> before = Snapshot();
    ProgramResult result = Run(program, arguments);
    std::map<std::string, std::string> after = Snapshot();
    EXPECT_EQ(WorkFilesIn(after), std::vector<std::string>());
    if (*c.report == '\0') {
      ASSERT_EQ(result.exitCode, 0) << result.output << result.errors;
      if (c.deep == Deep::kCompiledLibrary) {
        EXPECT_EQ(ReadFileBytes(deep + "/JQT.TAG").size(), 6u * 4);
        EXPECT_EQ(ReadFileBytes(deep + "/JQTDUPES.3").size(), 3u * 4);
      } else {
        std::string tagged = ReadFileBytes(message);
        EXPECT_EQ(tagged.rfind("Hello,\r\n\r\nJQT Tag ", 0), 0u) << tagged;
        std::string dupes =
            c.deep == Deep::kLibrary ? deep + "/JQTDUPES.3" : "JQTDUPES.3";
        EXPECT_NE(ReadFileBytes(dupes), before[dupes]);
      }
    } else {
      EXPECT_EQ(result.exitCode, 3) << result.output << result.errors;
      EXPECT_NE(result.output.find(std::string(c.report) + "\n"),
                std::string::npos)
          << result.output;
      // Not one file changed: no scratch tag, no backup, no temporary.
      EXPECT_TRUE(after == before);
      // The diagnostic names the file and the reason.
      EXPECT_NE(result.errors.find(": File name too long"), std::string::npos)
          << result.errors;
      // Before the prompt: the user never chose a tag for nothing.
      EXPECT_EQ(result.output.find(kPrompt), std::string::npos);
    }
    // Each case has its library and message to itself.
    std::filesystem::remove_all(deep.substr(0, deep.find('/')));
    std::filesystem::remove("JQT.SRC");
    std::filesystem::remove("JQT.TAG");
    std::filesystem::remove("JQTDUPES.3");
    std::filesystem::remove("MSG.TXT");
  }
}

}  // namespace
}  // namespace jqt
