// What the programs tell on standard error, beside a console output that
// stays as it always was: the file and the system's reason for every
// failure, the compiler's summary and warnings, and a line whenever the
// inserter leaves the message as it was.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "tests/program_runner.h"
#include "tests/test_platform.h"

namespace jqt {
namespace {

struct DiagnosticRow {
  const char* name;
  std::string source;  // JQT.SRC, compiled before the run unless empty
  std::string message;
  bool readOnlyDupes;
  std::string program;
  std::vector<std::string> arguments;
  std::string keys;
  int exitCode;
  std::string errors;
};

TEST(DiagnosticsE2eTest, EachEndSaysWhatHappened) {
  const std::string kLibrary =
      CrLfLines({"One.", "*", "Two.", "*", "Three.", "*", "Four.", "*"});
  const std::string kMessage = CrLfLines({"Hi,", "#JQT", "Bye."});
  const DiagnosticRow kRows[] = {
      {"a compile",
       "",
       "",
       false,
       JqtCompPath(),
       {},
       "",
       0,
       "JQTComp: compiled 4 tags from .\\JQT.SRC, list length 1 in "
       ".\\JQTDUPES.1\n"},
      {"a library path without its separator",
       "",
       "",
       false,
       JqtCompPath(),
       {"lib"},
       "",
       2,
       "JQTComp: LIBJQT.SRC: No such file or directory (a library path needs "
       "its trailing / or \\: LIB/ names the directory LIB)\n"},
      {"already tagged",
       kLibrary,
       CrLfLines({"JQT Old.", "#JQT"}),
       false,
       JqtPath(),
       {"Q"},
       "",
       0,
       "JQT: .\\JQT.IN: already tagged, left as it was\n"},
      {"no marker",
       kLibrary,
       CrLfLines({"Hi."}),
       false,
       JqtPath(),
       {"Q"},
       "",
       0,
       "JQT: .\\JQT.IN: no #JQT marker line, left as it was\n"},
      {"Esc",
       kLibrary,
       kMessage,
       false,
       JqtPath(),
       {},
       "\x1b",
       0,
       "JQT: .\\JQT.IN: aborted, left as it was\n"},
      {"a read-only dupe file",
       kLibrary,
       kMessage,
       true,
       JqtPath(),
       {"Q"},
       "",
       5,
       "JQT: ./JQTDUPES.1: Read-only file\n"},
  };
  for (const DiagnosticRow& row : kRows) {
    SCOPED_TRACE(row.name);
    ScopedTempDir dir;
    if (row.program == JqtCompPath() && row.arguments.empty()) {
      WriteFileBytes("JQT.SRC", kLibrary);
    }
    if (!row.source.empty()) {
      WriteFileBytes("JQT.SRC", row.source);
      ASSERT_EQ(RunProgram(JqtCompPath(), {}, dir.path(), "", "").exitCode, 0);
    }
    if (!row.message.empty()) WriteFileBytes("JQT.IN", row.message);
    if (row.readOnlyDupes) SetReadOnly("JQTDUPES.1", true);
    ProgramResult result =
        RunProgram(row.program, row.arguments, dir.path(), row.keys);
    EXPECT_EQ(result.exitCode, row.exitCode) << result.output;
    EXPECT_EQ(result.errors, row.errors);
    if (!row.message.empty() && row.exitCode != 0) {
      EXPECT_EQ(ReadFileBytes("JQT.IN"), row.message);
    }
  }
}

}  // namespace
}  // namespace jqt
