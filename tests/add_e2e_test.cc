// jqt-add run as a user runs it, on libraries in temporary directories.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <iostream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "tests/program_runner.h"
#include "tests/test_platform.h"

namespace jqt {
namespace {

// Lines, each ended by @a end.
std::string Lines(const std::vector<std::string>& lines,
                  const std::string& end) {
  std::string text;
  for (const std::string& line : lines) text += line + end;
  return text;
}

const std::vector<std::string> kOldTags = {"One", "*", "Two", "lines", "*"};

// A library of two tags, compiled, in a directory of its own.
class AddE2eTest : public ::testing::Test {
 protected:
  void MakeLibrary(const std::string& source) {
    WriteFileBytes("JQT.SRC", source);
    ASSERT_EQ(RunProgram(JqtCompPath(), {}, dir_.path(), "", "").exitCode, 0);
  }

  ProgramResult Add(const std::vector<std::string>& arguments,
                    const std::string& input = "",
                    std::vector<std::string> environment = {}) {
    ProgramRun run;
    run.program = JqtAddPath();
    run.arguments = arguments;
    run.directory = dir_.path();
    run.input = input;
    run.fakeTime.clear();
    run.environment = environment;
    run.errorsToOutput = true;
    return RunProgram(run);
  }

  // The first lines of the tags of a source of tags each ended by "*".
  static std::set<std::string> FirstLinesOf(const std::string& source) {
    std::set<std::string> firsts;
    bool begins = true;
    for (const std::string& line : SplitLines(source)) {
      if (begins && line != "*") firsts.insert(line);
      begins = line == "*";
    }
    return firsts;
  }

  static std::vector<std::string> SplitLines(const std::string& text) {
    std::vector<std::string> lines;
    std::string line;
    for (char c : text) {
      if (c == '\n') {
        lines.push_back(line);
        line.clear();
      } else if (c != '\r') {
        line += c;
      }
    }
    return lines;
  }

  // One quiet output-only pick from the library as it is compiled: the
  // first line of the tag shown must be that of a tag of @a source.
  void ExpectPickFrom(const std::string& source, const std::string& context) {
    WriteFileBytes("JQT.IN", "Text\r\n#JQT\r\n");
    ProgramResult result = RunProgram(JqtPath(), {"Q", "O"}, dir_.path());
    ASSERT_EQ(result.exitCode, 0) << context << result.output << result.errors;
    std::vector<std::string> tag = SplitLines(ReadFileBytes("JQT.!!!"));
    unlink("JQT.!!!");
    ASSERT_FALSE(tag.empty()) << context;
    ASSERT_EQ(tag[0].rfind("JQT ", 0), 0u) << context << tag[0];
    EXPECT_EQ(FirstLinesOf(source).count(tag[0].substr(4)), 1u)
        << context << ": " << tag[0];
  }

  // How many tags the compiled index numbers.
  static size_t IndexedTags() { return ReadFileBytes("JQT.TAG").size() / 4; }

  ScopedTempDir dir_;
};

TEST_F(AddE2eTest, AddsTagsFromEachInputAndCompilesTheLibrary) {
  const std::string kMessage =
      "Hello,\n"
      "> JQT Quoted tag\n"
      ">     its second line\n"
      "> Quoted text\n"
      "JQT Plain tag\n"
      "    and more\n"
      "    and more yet\n"
      "Bye\n"
      "#JQT\n";
  struct Row {
    const char* name;
    std::string lineEnd;  // of the source
    std::vector<std::string> arguments;
    std::string input;
    std::vector<std::string> added;  // the lines put in, "*" lines too
    std::string said;                // part of what jqt-add says
  };
  const Row kRows[] = {
      {"arguments, a line beginning with *",
       "\r\n",
       {"A new tag", "*starred*"},
       "",
       {"A new tag", " *starred*", "*"},
       "Added 1 tag to"},
      {"arguments, an LF source",
       "\n",
       {"Short"},
       "",
       {"Short", "*"},
       "Added 1 tag"},
      {"standard input, % lines",
       "\r\n",
       {},
       "First\n%\nSecond\n\nhalf\n%\n",
       {"First", "*", "Second", "", "half", "*"},
       "Added 2 tags"},
      {"standard input, empty lines",
       "\n",
       {},
       "First\r\nline\r\n\r\nNext\r\n",
       {"First", "line", "*", "Next", "*"},
       "Added 2 tags"},
      {"--from a message",
       "\r\n",
       {"--from", "mail"},
       "",
       {"Quoted tag", "its second line", "*", "Plain tag", "and more",
        "and more yet", "*"},
       "Added 2 tags"},
      {"one tag of several already there",
       "\n",
       {},
       "Two\nlines\n%\nThree\n",
       {"Three", "*"},
       "Already in the library: Two"},
      {"a tag given twice goes in once",
       "\r\n",
       {},
       "Same\n%\nSame\n",
       {"Same", "*"},
       "Already in the library: Same"},
  };
  for (const Row& row : kRows) {
    const std::string old = Lines(kOldTags, row.lineEnd);
    MakeLibrary(old);
    WriteFileBytes("mail", kMessage);
    ProgramResult result = Add(row.arguments, row.input);
    EXPECT_EQ(result.exitCode, 0) << row.name << result.output;
    EXPECT_NE(result.output.find(row.said), std::string::npos)
        << row.name << result.output;
    const std::string made = old + Lines(row.added, row.lineEnd);
    EXPECT_EQ(ReadFileBytes("JQT.SRC"), made) << row.name;
    EXPECT_EQ(IndexedTags(), FirstLinesOf(made).size()) << row.name;
    EXPECT_EQ(ListWorkFiles("."), std::vector<std::string>()) << row.name;
    ExpectPickFrom(made, row.name);
  }
}

TEST_F(AddE2eTest, NothingNewOrNothingGivenChangesNothing) {
  struct Row {
    const char* name;
    std::vector<std::string> arguments;
    std::string input;
    int exitCode;
    std::string said;
  };
  const Row kRows[] = {
      {"a duplicate",
       {"Two", "lines"},
       "",
       1,
       "Already in the library: Two\nNothing added."},
      {"a duplicate once tidied",
       {"", "*", ""},
       "",
       1,
       "Already in the library:  *"},
      {"nothing on standard input", {}, "\n\n", 1, "no tag to add"},
      {"a message without taglines",
       {"--from", "JQT.SRC"},
       "",
       1,
       "no tag to add"},
      {"a usage error", {"-x"}, "", 2, "unknown option -x"},
      {"a missing message", {"--from", "nothing"}, "", 2, "Runtime error 002"},
      {"a missing library",
       {"-P", "nowhere", "Tag"},
       "",
       3,
       "Runtime error 003"},
  };
  MakeLibrary(Lines({"One", "*", "Two", "lines", "*", " *", "*"}, "\r\n"));
  const std::string source = ReadFileBytes("JQT.SRC");
  const std::string index = ReadFileBytes("JQT.TAG");
  const std::vector<std::string> files = ListDirectory(".");
  for (const Row& row : kRows) {
    ProgramResult result = Add(row.arguments, row.input);
    EXPECT_EQ(result.exitCode, row.exitCode) << row.name << result.output;
    EXPECT_NE(result.output.find(row.said), std::string::npos)
        << row.name << result.output;
    EXPECT_EQ(ReadFileBytes("JQT.SRC"), source) << row.name;
    EXPECT_EQ(ReadFileBytes("JQT.TAG"), index) << row.name;
    EXPECT_EQ(ListDirectory("."), files) << row.name;
  }
}

TEST_F(AddE2eTest, FindsTheLibraryAsTheOtherProgramsDo) {
  ASSERT_EQ(mkdir("lib", 0755), 0);
  ASSERT_EQ(mkdir("head", 0755), 0);
  WriteFileBytes("lib/JQT.SRC", Lines(kOldTags, "\n"));
  WriteFileBytes("head/JQH.SRC", "From: me\n*\n");
  // JQT_LIBRARY, when no -P is given; -H for the header library.
  ProgramResult result = Add({"Shared"}, "", {"JQT_LIBRARY=lib"});
  ASSERT_EQ(result.exitCode, 0) << result.output;
  EXPECT_EQ(ReadFileBytes("lib/JQT.SRC"),
            Lines(kOldTags, "\n") + "Shared\n*\n");
  EXPECT_TRUE(PathExists("lib/JQT.TAG"));
  result = Add({"-H", "-P", "head", "To: you"}, "", {"JQT_LIBRARY=lib"});
  ASSERT_EQ(result.exitCode, 0) << result.output;
  EXPECT_EQ(ReadFileBytes("head/JQH.SRC"), "From: me\n*\nTo: you\n*\n");
  EXPECT_TRUE(PathExists("head/JQH.TAG"));
  EXPECT_FALSE(PathExists("JQT.SRC"));
}

// The recompile keeps the history of recent tags: the new dupe file
// begins with the old one's list, and the old file is gone.
TEST_F(AddE2eTest, ARecompileKeepsTheHistory) {
  std::vector<std::string> lines;
  for (int i = 0; i < 8; ++i) {
    lines.push_back("Tag " + std::to_string(i));
    lines.push_back("*");
  }
  MakeLibrary(Lines(lines, "\r\n"));
  // A pick that records its tag, at the front of the list.
  WriteFileBytes("JQT.IN", "Text\r\n#JQT\r\n");
  ASSERT_EQ(RunProgram(JqtPath(), {"Q"}, dir_.path()).exitCode, 0);
  std::string before = ReadFileBytes("JQTDUPES.5");
  ASSERT_EQ(Add({"Tag 8"}).exitCode, 0);
  // Six tags now: the new list begins with the old one.
  std::string after = ReadFileBytes("JQTDUPES.6");
  EXPECT_FALSE(PathExists("JQTDUPES.5"));
  ASSERT_GE(after.size(), before.size());
  EXPECT_EQ(after.substr(0, before.size()), before);
}

// jqt-add killed at each of its system calls in turn, and at each of
// JQTComp's, which runs in its place: strace sends the kill as the
// process enters the call. The source is always the old one or the new
// one, whole; after the next JQTComp the library gives a tag of it, and
// the next jqt-add leaves the new source, and the next that writes no
// file of the killed one.
TEST_F(AddE2eTest, AKillAtEverySystemCallLeavesTheOldSourceOrTheNew) {
  if (access("/usr/bin/strace", X_OK) != 0) {
    GTEST_SKIP() << "needs strace, to kill jqt-add at each system call";
  }
  const std::string oldSource = Lines(kOldTags, "\r\n");
  const std::string newSource = oldSource + "Killed\r\ntag\r\n*\r\n";
  MakeLibrary(oldSource);
  const std::map<std::string, std::string> oldLibrary = {
      {"JQT.TAG", ReadFileBytes("JQT.TAG")},
      {"JQTDUPES.0", ReadFileBytes("JQTDUPES.0")}};
  auto putOldLibraryBack = [&] {
    for (const std::string& name : ListDirectory(".")) unlink(name.c_str());
    WriteFileBytes("JQT.SRC", oldSource);
    for (const auto& [name, bytes] : oldLibrary) WriteFileBytes(name, bytes);
  };
  const std::string log = dir_.path() + ".calls";
  ProgramRun traced;
  traced.program = "/usr/bin/strace";
  traced.arguments = {"-f", "-o", log, JqtAddPath(), "Killed", "tag"};
  traced.directory = dir_.path();
  traced.fakeTime.clear();
  // A sanitized build's leak check cannot run under a tracer.
  traced.environment = {"ASAN_OPTIONS=verify_asan_link_order=0:detect_leaks=0"};
  putOldLibraryBack();
  ASSERT_EQ(RunProgram(traced).exitCode, 0);
  ASSERT_EQ(ReadFileBytes("JQT.SRC"), newSource);
  const std::vector<std::string> calls = SystemCallsIn(ReadFileBytes(log));
  std::remove(log.c_str());
  ASSERT_GT(calls.size(), 50u);
  std::map<std::string, int> seen;
  int killed = 0;
  int newOnes = 0;
  int leftOver = 0;
  for (size_t i = 0; i < calls.size(); ++i) {
    const std::string& call = calls[i];
    std::string context = "call " + std::to_string(i) + " (" + call + ")";
    putOldLibraryBack();
    ProgramRun run = traced;
    run.arguments = KillAtCallArguments(call, ++seen[call]);
    run.arguments.insert(run.arguments.end(), {JqtAddPath(), "Killed", "tag"});
    if (RunProgram(run).exitCode != 0) ++killed;
    std::string source = ReadFileBytes("JQT.SRC");
    ASSERT_TRUE(source == oldSource || source == newSource) << context;
    if (source == newSource) ++newOnes;
    ASSERT_EQ(RunProgram(JqtCompPath(), {}, dir_.path(), "", "").exitCode, 0)
        << context;
    ExpectPickFrom(source, context);
    ProgramResult again = Add({"Killed", "tag"});
    EXPECT_EQ(again.exitCode, source == oldSource ? 0 : 1)
        << context << again.output;
    EXPECT_EQ(ReadFileBytes("JQT.SRC"), newSource) << context;
    if (!ListWorkFiles(".").empty()) {
      // A kill just after the rename can leave the old source under the
      // drawn name; a run that adds nothing writes nothing, and the next
      // one that writes removes it.
      ++leftOver;
      EXPECT_EQ(again.exitCode, 1) << context;
      ASSERT_EQ(Add({"Sweeping"}).exitCode, 0) << context;
    }
    EXPECT_EQ(ListWorkFiles("."), std::vector<std::string>()) << context;
  }
  EXPECT_GT(killed, static_cast<int>(calls.size()) * 9 / 10);
  EXPECT_GT(newOnes, 0);
  std::cout << "[ killed ] " << killed << " of " << calls.size()
            << " system calls; " << newOnes << " left the new source, "
            << leftOver << " a drawn name beside it\n";
}

}  // namespace
}  // namespace jqt
