// JQT_LIBRARY names the library of both programs when the command line
// names none: a user sets it once and runs JQTComp and JQT from anywhere.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "tests/program_runner.h"
#include "tests/test_platform.h"

namespace jqt {
namespace {

TEST(LibraryVariableE2eTest, BothProgramsUseItWhereNoLibraryIsNamed) {
  struct Row {
    const char* name;
    std::string variable;                   // JQT_LIBRARY; "" for unset
    bool set;                               // exported at all
    std::vector<std::string> jqtArguments;  // besides Q
    std::string tagFrom;  // the library whose tag goes in: "lib" or "here"
  };
  const Row kRows[] = {
      {"set", "lib", true, {}, "lib"},
      {"set with its separator", "lib/", true, {}, "lib"},
      {"set, but P= names another", "lib", true, {"P=./"}, "here"},
      {"empty", "", true, {}, "here"},
      {"unset", "", false, {}, "here"},
  };
  for (const Row& row : kRows) {
    SCOPED_TRACE(row.name);
    ScopedTempDir dir;
    mkdir("lib", 0755);
    WriteFileBytes("lib/JQT.SRC", CrLfLines({"From the lib.", "*"}));
    WriteFileBytes("JQT.SRC", CrLfLines({"From here.", "*"}));
    WriteFileBytes("JQT.IN", CrLfLines({"Hi,", "#JQT"}));
    std::vector<std::string> environment;
    if (row.set) environment.push_back("JQT_LIBRARY=" + row.variable);

    ProgramRun compile;
    compile.program = JqtCompPath();
    compile.directory = dir.path();
    compile.environment = environment;
    ASSERT_EQ(RunProgram(compile).exitCode, 0);
    EXPECT_EQ(PathExists("lib/JQT.TAG"), row.set && !row.variable.empty());
    EXPECT_EQ(PathExists("JQT.TAG"), !(row.set && !row.variable.empty()));
    // Both libraries compiled, so that only the choice of JQT shows.
    ASSERT_EQ(RunProgram(JqtCompPath(), {"lib/"}, dir.path(), "", "").exitCode,
              0);
    ASSERT_EQ(RunProgram(JqtCompPath(), {}, dir.path(), "", "").exitCode, 0);

    ProgramRun jqt;
    jqt.program = JqtPath();
    jqt.arguments = row.jqtArguments;
    jqt.arguments.push_back("Q");
    jqt.directory = dir.path();
    jqt.environment = environment;
    ProgramResult result = RunProgram(jqt);
    EXPECT_EQ(result.exitCode, 0) << result.output;
    std::string tag =
        row.tagFrom == "lib" ? "JQT From the lib." : "JQT From here.";
    EXPECT_EQ(ReadFileBytes("JQT.IN"), CrLfLines({"Hi,", tag}));
  }
}

}  // namespace
}  // namespace jqt
