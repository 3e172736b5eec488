#include "common/file_rules.h"

#include <gtest/gtest.h>

#include <string>

namespace jqt {
namespace {

using Type = EntryFacts::Type;

EntryFacts Facts(Type type, bool own, uint64_t links, uint32_t permissions) {
  EntryFacts facts;
  facts.type = type;
  facts.ownedByUser = own;
  facts.links = links;
  facts.permissions = permissions;
  return facts;
}

TEST(FileRulesTest, ReadOnlyIsTheOwnersWriteBitAlone) {
  struct Case {
    uint32_t permissions;
    bool readOnly;
  };
  const Case cases[] = {
      {0644, false}, {0200, false}, {0444, true},   {0466, true},
      {0022, true},  {0000, true},  {04755, false}, {07577, true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(IsReadOnly(c.permissions), c.readOnly)
        << std::oct << c.permissions;
  }
}

// The three kinds of leftover, each with what keeps an entry from being
// one: every row differs from a leftover in one fact only.
TEST(FileRulesTest, LeftoversOfKilledRuns) {
  const EntryFacts plain = Facts(Type::kFile, true, 1, 0644);
  const EntryFacts privateDir = Facts(Type::kDirectory, true, 2, 0700);
  struct Case {
    const char* what;
    EntryFacts facts;
    bool freshFile;      // under a drawn name, "JQTAB12C.TMP"
    bool copy;           // under a copy's name, its process gone
    bool workDirectory;  // under a work directory's name, process gone
  };
  const Case cases[] = {
      {"a plain file of one's own", plain, true, true, false},
      {"read-only", Facts(Type::kFile, true, 1, 0444), true, true, false},
      {"another user's", Facts(Type::kFile, false, 1, 0644), false, false,
       false},
      {"with a second name", Facts(Type::kFile, true, 2, 0644), false, false,
       false},
      {"a symbolic link", Facts(Type::kSymbolicLink, true, 1, 0777), false,
       false, false},
      {"a FIFO or device", Facts(Type::kOther, true, 1, 0644), false, false,
       false},
      {"a private directory", privateDir, false, false, true},
      {"a directory others may enter", Facts(Type::kDirectory, true, 2, 0701),
       false, false, false},
      {"a directory of the group", Facts(Type::kDirectory, true, 2, 0770),
       false, false, false},
      {"another user's directory", Facts(Type::kDirectory, false, 2, 0700),
       false, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(IsLeftoverFreshFile("JQT?????.TMP", "JQTAB12C.TMP", c.facts),
              c.freshFile);
    EXPECT_EQ(IsLeftoverCopy(c.facts, false, false), c.copy);
    EXPECT_EQ(IsLeftoverWorkDirectory(c.facts, false, false), c.workDirectory);
    // A live process keeps its copy and its work directory, and a held
    // claim its directory.
    EXPECT_FALSE(IsLeftoverCopy(c.facts, false, true));
    EXPECT_FALSE(IsLeftoverWorkDirectory(c.facts, true, false));
    EXPECT_FALSE(IsLeftoverWorkDirectory(c.facts, false, true));
  }
  // A copy under this process's own number is an earlier process's.
  EXPECT_TRUE(IsLeftoverCopy(plain, true, false));
  EXPECT_TRUE(IsLeftoverCopy(plain, true, true));
}

TEST(FileRulesTest, DrawnNamesAreLeftoversOnlyAsDrawn) {
  const EntryFacts plain = Facts(Type::kFile, true, 1, 0644);
  struct Case {
    const char* leaf;
    bool leftover;
  };
  const Case cases[] = {
      {"JQTAB12C.TMP", true},   {"JQT00000.TMP", true},
      {"JQTab12c.TMP", false},  // marks are drawn in upper case
      {"jqtAB12C.tmp", false},  {"JQTAB12.TMP", false},
      {"JQTAB12CD.TMP", false}, {"JQTAB-2C.TMP", false},
      {"JQMAB12C.TMP", false},  // another file's pattern
  };
  for (const Case& c : cases) {
    EXPECT_EQ(IsLeftoverFreshFile("JQT?????.TMP", c.leaf, plain), c.leftover)
        << c.leaf;
  }
}

}  // namespace
}  // namespace jqt
