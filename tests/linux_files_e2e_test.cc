// Both built programs on files as Linux users make them: a library and a
// message typed with LF line ends, and names longer than DOS allowed.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "tests/program_runner.h"
#include "tests/test_platform.h"

namespace jqt {
namespace {

const std::vector<std::string> kSource = {
    "Tag zero.",     "*", "Tag one.",   "*", "Tag two,",
    "on two lines.", "*", "Tag three.", "*"};
const std::vector<std::string> kMessage = {
    "Hello,", "",    "#JQT John Smith", "Monday", "Jane Doe", "Lunch", "Bye.",
    "-- ",    "John"};

std::string JoinLines(const std::vector<std::string>& lines,
                      const std::string& lineEnd) {
  std::string bytes;
  for (const std::string& line : lines) bytes += line + lineEnd;
  return bytes;
}

std::string ReplaceAll(std::string text, const std::string& from,
                       const std::string& to) {
  for (size_t at = text.find(from); at != std::string::npos;
       at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

class LinuxFilesE2eTest : public ::testing::Test {
 protected:
  // Makes a library and a message with @a lineEnd in directory @a name,
  // compiles it with JQTComp and tags the message with JQT and
  // @a arguments. Returns JQT's result; the message is left in place.
  ProgramResult TagIn(const std::string& name, const std::string& lineEnd,
                      const std::vector<std::string>& arguments) {
    mkdir(name.c_str(), 0755);
    WriteFileBytes(name + "/JQT.SRC", JoinLines(kSource, lineEnd));
    WriteFileBytes(name + "/JQT.IN", JoinLines(kMessage, lineEnd));
    std::string directory = dir_.path() + "/" + name;
    EXPECT_EQ(RunProgram(JqtCompPath(), {}, directory).exitCode, 0);
    return RunProgram(JqtPath(), arguments, directory);
  }

  ScopedTempDir dir_;
};

TEST_F(LinuxFilesE2eTest, LfLibraryAndLfMessageKeepEveryLine) {
  struct Case {
    const char* name;
    std::vector<std::string> arguments;
    size_t dropped;  // lines below the marker that go with it
  };
  const Case cases[] = {
      {"standard", {"Q"}, 0},
      {"extended", {"Q", "E"}, 3},
  };
  for (const Case& c : cases) {
    std::string dos = std::string("dos-") + c.name;
    std::string linux = std::string("linux-") + c.name;
    ProgramResult dosRun = TagIn(dos, "\r\n", c.arguments);
    ProgramResult linuxRun = TagIn(linux, "\n", c.arguments);
    ASSERT_EQ(linuxRun.exitCode, 0) << c.name;
    // The same index, the same pick, the same transcript.
    EXPECT_EQ(ReadFileBytes(linux + "/JQT.TAG"),
              ReadFileBytes(dos + "/JQT.TAG"))
        << c.name;
    EXPECT_EQ(ReadFileBytes(linux + "/JQT.TAG").size(), 4u * 4) << c.name;
    EXPECT_EQ(linuxRun.output, dosRun.output) << c.name;
    std::string dosMessage = ReadFileBytes(dos + "/JQT.IN");
    std::string linuxMessage = ReadFileBytes(linux + "/JQT.IN");
    EXPECT_EQ(linuxMessage, ReplaceAll(dosMessage, "\r\n", "\n")) << c.name;
    // Every line of the user's text is there with its LF, and the tag
    // stands where the marker line stood.
    std::string above = "Hello,\n\n";
    std::vector<std::string> below(
        kMessage.begin() + 3 + static_cast<ptrdiff_t>(c.dropped),
        kMessage.end());
    ASSERT_EQ(linuxMessage.find(above), 0u) << c.name;
    std::string belowBytes = JoinLines(below, "\n");
    ASSERT_GE(linuxMessage.size(), above.size() + belowBytes.size());
    EXPECT_EQ(linuxMessage.substr(linuxMessage.size() - belowBytes.size()),
              belowBytes)
        << c.name;
    std::string tag = linuxMessage.substr(
        above.size(), linuxMessage.size() - above.size() - belowBytes.size());
    EXPECT_EQ(tag.rfind("JQT Tag ", 0), 0u) << c.name << ": " << tag;
    EXPECT_EQ(tag.back(), '\n') << c.name;
    EXPECT_EQ(linuxMessage.find('\r'), std::string::npos) << c.name;
    EXPECT_EQ(linuxMessage.find("#JQT"), std::string::npos) << c.name;
  }
}

// A directory path of more than 255 characters, made of several parts.
std::string MakeDeepDirectory() {
  std::string path = ".";
  for (char part = 'a'; part < 'f'; ++part) {
    path += "/" + std::string(60, part);
    mkdir(path.c_str(), 0755);
  }
  return path;
}

TEST_F(LinuxFilesE2eTest, LongNamesAreUsedWhole) {
  std::string library = MakeDeepDirectory();
  ASSERT_GT(library.size(), 255u);
  WriteFileBytes(library + "/JQT.SRC", CrLfLines(kSource));
  ASSERT_EQ(RunProgram(JqtCompPath(), {library + "/"}, dir_.path()).exitCode,
            0);
  EXPECT_EQ(ReadFileBytes(library + "/JQT.TAG").size(), 4u * 4);
  EXPECT_TRUE(PathExists(library + "/JQTDUPES.1"));

  // The message's name is 90 characters long; its first 79 name another
  // file, which stays as it is.
  std::string decoy(79, 'm');
  std::string message = decoy + "-long.name";
  ASSERT_EQ(message.size(), 89u);
  WriteFileBytes(decoy, "not this one\r\n#JQT\r\n");
  WriteFileBytes(message, CrLfLines(kMessage));
  ProgramResult result =
      RunProgram(JqtPath(), {"Q", "P=" + library, "F=" + message}, dir_.path());
  ASSERT_EQ(result.exitCode, 0) << result.output;
  EXPECT_EQ(ReadFileBytes(decoy), "not this one\r\n#JQT\r\n");
  std::string tagged = ReadFileBytes(message);
  EXPECT_EQ(tagged.find("#JQT"), std::string::npos);
  EXPECT_EQ(tagged.rfind("Hello,\r\n\r\nJQT Tag ", 0), 0u) << tagged;
  // The summary line shows both names whole.
  EXPECT_NE(result.output.find("file " + library + "\\JQT.* on file " +
                               message + " in quiet mode."),
            std::string::npos)
      << result.output;

  // A message of more than 255 characters in the deep directory.
  std::string deepMessage = library + "/" + std::string(100, 'x') + ".msg";
  ASSERT_GT(deepMessage.size(), 255u + 100u);
  WriteFileBytes(deepMessage, CrLfLines(kMessage));
  result = RunProgram(JqtPath(), {"Q", "P=" + library, "F=" + deepMessage},
                      dir_.path());
  ASSERT_EQ(result.exitCode, 0) << result.output;
  EXPECT_EQ(ReadFileBytes(deepMessage).find("#JQT"), std::string::npos);
}

TEST_F(LinuxFilesE2eTest, NameTooLongForTheSystemChangesNothing) {
  // A part longer than any the file system takes.
  std::string tooLong = "./" + std::string(300, 'z') + "/";
  WriteFileBytes("JQT.SRC", CrLfLines(kSource));
  ProgramResult compile = RunProgram(JqtCompPath(), {tooLong}, dir_.path());
  EXPECT_EQ(compile.exitCode, 3);
  EXPECT_NE(compile.output.find("Runtime error 003 at 0001:0010."),
            std::string::npos)
      << compile.output;
  EXPECT_EQ(ListDirectory("."), std::vector<std::string>{"JQT.SRC"});

  ASSERT_EQ(RunProgram(JqtCompPath(), {}, dir_.path()).exitCode, 0);
  WriteFileBytes("JQT.IN", CrLfLines(kMessage));
  std::vector<std::string> before = ListDirectory(".");
  ProgramResult tag =
      RunProgram(JqtPath(), {"Q", "F=" + tooLong + "JQT.IN"}, dir_.path());
  EXPECT_NE(tag.exitCode, 0);
  EXPECT_EQ(ListDirectory("."), before);
  EXPECT_EQ(ReadFileBytes("JQT.IN"), CrLfLines(kMessage));
}

}  // namespace
}  // namespace jqt
