#include "inserter/inserter.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>

#include "tests/inserter_fixture.h"

namespace jqt {
namespace {

class InserterTest : public InserterFixture {};

// The index is checked at start-up and once more just before the tags are
// counted: an index gone in between ends the run with its own message.
TEST_F(InserterTest, IndexGoneAfterTheStartupCheck) {
  struct Case {
    std::vector<std::string> arguments;
    std::string directory;
    TagMode mode;
    std::string index;  // as the run opens it
    std::string fatal;
  };
  const Case cases[] = {
      {{"Q"},
       "",
       TagMode::kTagline,
       ".\\JQT.TAG",
       "\a\a.\\JQT.* files not found! \a\a\n"},
      {{"Q", "H", "P=lib"},
       "lib/",
       TagMode::kHeader,
       "lib\\JQH.TAG",
       "\a\alib\\JQH.* files not found! \a\a\n"},
  };
  mkdir("lib", 0755);
  for (const Case& c : cases) {
    MakeLibrary({"Tag zero.", "*", "Tag one.", "*"}, c.directory, c.mode);
    WriteFileBytes("JQT.IN", CrLfLines({"#JQT", "#JQH"}));
    ResetRun();
    ASSERT_EQ(RunInserterWith(c.arguments), 0);
    // After the start-up probe of the index, its open is the re-check.
    std::vector<std::string> ops = platform_.fileOps;
    auto first = std::find(ops.begin(), ops.end(), "ProbeFile " + c.index);
    ASSERT_NE(first, ops.end());
    auto second = std::find(first + 1, ops.end(), "OpenForReading " + c.index);
    ASSERT_NE(second, ops.end());

    WriteFileBytes("JQT.IN", CrLfLines({"#JQT", "#JQH"}));
    ResetRun();
    platform_.failAt = second - ops.begin();
    platform_.failCode = kDosFileNotFound;
    EXPECT_EQ(RunInserterWith(c.arguments), 1) << c.index;
    std::string console = platform_.console;
    ASSERT_GE(console.size(), c.fatal.size());
    EXPECT_EQ(console.substr(console.size() - c.fatal.size()), c.fatal);
    EXPECT_EQ(console.find("Checking Taglines."), std::string::npos);
    EXPECT_EQ(ReadFileBytes("JQT.IN"), CrLfLines({"#JQT", "#JQH"}));
  }
}

}  // namespace
}  // namespace jqt
