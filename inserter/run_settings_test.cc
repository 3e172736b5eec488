/*
 * Checks how command-line arguments and a library path from the environment become a RunSettings
 * value, and how such a value reads as a summary sentence. The parsing tests are tables: each row
 * goes through ParseCommandLine and selected fields of the result are compared. The summary test
 * chains the two functions, so its expected sentences depend on the parser as well as on the
 * formatter.
 */
#include "inserter/run_settings.h"

#include <gtest/gtest.h>

namespace jqt {
namespace {

// Besides single options, the rows fix how arguments combine. O beats E in either order, so {"E",
// "O"} and {"O", "E"} both give output only without extended, while a repeated P or F leaves the
// last value standing.
TEST(ParseCommandLineTest, Table) {
  struct Case {
    // Holds no program name: the first element is already parsed as an option or a file name.
    std::vector<std::string> arguments;
    // Rows are filled by position, so two of these flags swapped in a row would still compile and
    // test the wrong thing.
    bool quiet, outputOnly, extended, header;
    std::string libraryPath;
    std::string messageFile;
  };
  // For paths, only the "p=" text is removed, not the option letter: "PC:\TAGS" keeps its P and
  // becomes "PC:\TAGS\". Both spellings go, so "P=p=x" yields "x\". A slash does not count as the
  // closing backslash, hence "tags/\".
  const Case cases[] = {
      {{}, false, false, false, false, ".\\", ".\\JQT.IN"},
      {{"H"}, false, false, false, true, ".\\", ".\\JQT.IN"},
      {{"header", "Quiet", "E1"}, true, false, true, true, ".\\", ".\\JQT.IN"},
      {{"E", "O"}, false, true, false, false, ".\\", ".\\JQT.IN"},
      {{"O", "E"}, false, true, false, false, ".\\", ".\\JQT.IN"},
      {{"e", "o"}, false, true, false, false, ".\\", ".\\JQT.IN"},
      {{"E", "e"}, false, false, true, false, ".\\", ".\\JQT.IN"},
      {{"P=C:\\TAGS"}, false, false, false, false, "C:\\TAGS\\", ".\\JQT.IN"},
      {{"p=C:\\TAGS\\"}, false, false, false, false, "C:\\TAGS\\", ".\\JQT.IN"},
      {{"PC:\\TAGS"}, false, false, false, false, "PC:\\TAGS\\", ".\\JQT.IN"},
      {{"P=C:"}, false, false, false, false, "C:\\", ".\\JQT.IN"},
      {{"P="}, false, false, false, false, "\\", ".\\JQT.IN"},
      {{"P=p=x"}, false, false, false, false, "x\\", ".\\JQT.IN"},
      {{"p=P=x"}, false, false, false, false, "x\\", ".\\JQT.IN"},
      {{"P=tags/"}, false, false, false, false, "tags/\\", ".\\JQT.IN"},
      {{"QUICK.MSG"}, true, false, false, false, ".\\", ".\\JQT.IN"},
      {{"F=QUICK.MSG"}, false, false, false, false, ".\\", "QUICK.MSG"},
      {{"f=QUICK.MSG"}, false, false, false, false, ".\\", "QUICK.MSG"},
      {{"/Q"}, false, false, false, false, ".\\", "/Q"},
      {{"-Q"}, false, false, false, false, ".\\", "-Q"},
      {{"msg.txt"}, false, false, false, false, ".\\", "msg.txt"},
      {{"a.txt", "b.txt"}, false, false, false, false, ".\\", "b.txt"},
      // Only the first character decides: OTHER.TXT is the O option.
      {{"MSG.TXT", "OTHER.TXT"}, false, true, false, false, ".\\", "MSG.TXT"},
      {{"F="}, false, false, false, false, ".\\", ""},
      {{"my message.txt"}, false, false, false, false, ".\\", "my message.txt"},
      {{"F=my message.txt"},
       false,
       false,
       false,
       false,
       ".\\",
       "my message.txt"},
      {{"P=a", "P=b"}, false, false, false, false, "b\\", ".\\JQT.IN"},
      // Names are used whole, however long.
      {{"P=" + std::string(300, 'd')},
       false,
       false,
       false,
       false,
       std::string(300, 'd') + "\\",
       ".\\JQT.IN"},
      {{"F=" + std::string(300, 'm')},
       false,
       false,
       false,
       false,
       ".\\",
       std::string(300, 'm')},
  };
  for (const Case& c : cases) {
    // The environment argument stays at its default, so a JQT_LIBRARY set on the test machine
    // cannot change these results.
    RunSettings s = ParseCommandLine(c.arguments);
    // All rows share the same assertion lines, so the printed arguments are what identifies a
    // failing row.
    std::string context = ::testing::PrintToString(c.arguments);
    EXPECT_EQ(s.quiet, c.quiet) << context;
    EXPECT_EQ(s.outputOnly, c.outputOnly) << context;
    EXPECT_EQ(s.extended, c.extended) << context;
    EXPECT_EQ(s.mode == TagMode::kHeader, c.header) << context;
    EXPECT_EQ(s.libraryPath, c.libraryPath) << context;
    EXPECT_EQ(s.messageFile, c.messageFile) << context;
  }
}

// JQT_LIBRARY names the library as a P= would, and only when no P= does.
TEST(ParseCommandLineTest, TheEnvironmentNamesTheLibraryWhereNoPDoes) {
  struct Case {
    std::vector<std::string> arguments;
    std::string environment;
    std::string libraryPath;
  };
  // The rows with P=other show that the argument wins over "lib" wherever it stands in the list.
  const Case kCases[] = {
      {{}, "", ".\\"},
      {{}, "/home/u/tags", "/home/u/tags\\"},
      // As for P=, a separator is added after any but a backslash.
      {{}, "/home/u/tags/", "/home/u/tags/\\"},
      {{"Q", "F=m.txt"}, "lib", "lib\\"},
      {{"P=other"}, "lib", "other\\"},
      {{"P=other", "Q"}, "lib", "other\\"},
  };
  for (const Case& c : kCases) {
    std::string context =
        ::testing::PrintToString(c.arguments) + " " + c.environment;
    EXPECT_EQ(ParseCommandLine(c.arguments, c.environment).libraryPath,
              c.libraryPath)
        << context;
  }
}

// The message file as the run ends up naming it decides a filter run,
// however it was given.
TEST(ParseCommandLineTest, AMessageNamedMinusMakesAFilterRun) {
  struct Case {
    std::vector<std::string> arguments;
    bool filter;
  };
  // The last message name counts: "-" followed by "msg.txt" is no filter run, the reverse order
  // is. The name must be exactly "-", so "--" and "-Q" are ordinary file names.
  const Case kCases[] = {
      {{}, false},
      {{"-"}, true},
      {{"Q", "F=-"}, true},
      {{"-", "msg.txt"}, false},
      {{"msg.txt", "-"}, true},
      {{"--"}, false},
      {{"-Q"}, false},
  };
  for (const Case& c : kCases) {
    EXPECT_EQ(ParseCommandLine(c.arguments).filter, c.filter)
        << ::testing::PrintToString(c.arguments);
  }
}

TEST(FormatSummaryLineTest, PiecesFollowTheSettings) {
  // The default path already ends in a backslash, so the file pattern follows it directly. The
  // space after the full stop is part of the expected text.
  EXPECT_EQ(FormatSummaryLine(ParseCommandLine({})),
            "Using standard insertion of tagline using file .\\JQT.* on file "
            ".\\JQT.IN in interactive mode. ");
  // H changes two pieces at once, the word "header" and the file stem JQH. The backslash in
  // "lib\JQH.*" was added during parsing.
  EXPECT_EQ(
      FormatSummaryLine(ParseCommandLine({"H", "E", "Q", "P=lib", "F=m.txt"})),
      "Using extended insertion of header using file lib\\JQH.* on file "
      "m.txt in quiet mode. ");
}

}  // namespace
}  // namespace jqt
