/*
 * Checks the DOS name helpers with tables of cases, each row pairing an input with the expected
 * result. Three of the tests work on text alone: separators and drives, the 8.3 cut and wildcard
 * matching. The last one builds a small tree on disk and resolves names against it, so its files
 * must exist before the first lookup.
 */
#include "platform/dos_names.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "tests/test_platform.h"

namespace jqt {
namespace {

TEST(DosNameToPathTest, Table) {
  struct Case {
    std::string dosName;
    std::string path;
  };
  const Case cases[] = {
      {".\\JQT.TAG", "./JQT.TAG"},
      {"C:\\TAGS\\JQT.SRC", "/TAGS/JQT.SRC"},
      {"C:JQT.SRC", "JQT.SRC"},
      {"c:\\", "/"},
      {"\\JQT.TAG", "/JQT.TAG"},
      {"tags/sub\\JQT.SRC", "tags/sub/JQT.SRC"},
      {"JQT.IN", "JQT.IN"},
      {"", ""},
      // Used whole, however long.
      {std::string(300, 'a'), std::string(300, 'a')},
      {"C:\\" + std::string(90, 'b') + "\\JQT.IN",
       "/" + std::string(90, 'b') + "/JQT.IN"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(DosNameToPath(c.dosName), c.path) << c.dosName;
  }
}

TEST(CutToShortNameTest, Table) {
  struct Case {
    std::string path;
    std::string cut;
  };
  // Only the last part is cut: in "a.b/JQT.TAG" the point in the directory name must not be taken
  // for the start of an extension.
  const Case cases[] = {
      {"JQTDUPES.1997", "JQTDUPES.199"},
      {"JQTDUPES.65535", "JQTDUPES.655"},
      {"JQTDUPES.999", "JQTDUPES.999"},
      {"./tags/LONGNAMEFILE.TEXT", "./tags/LONGNAME.TEX"},
      {"NOEXTENSIONNAME", "NOEXTENS"},
      {"JQT.!!!", "JQT.!!!"},
      {"a.b/JQT.TAG", "a.b/JQT.TAG"},
  };
  for (const Case& c : cases) EXPECT_EQ(CutToShortName(c.path), c.cut);
}

TEST(MatchesDosPatternTest, Table) {
  struct Case {
    const char* pattern;
    const char* name;
    bool matches;
  };
  // In the last row the pattern's star takes "*X" from the name, leaving "B" to match "B" and the
  // final star to match "1".
  const Case cases[] = {
      {"JQTDUPES.*", "JQTDUPES.999", true},
      {"JQTDUPES.*", "jqtdupes.7", true},
      {"JQTDUPES.*", "JQTDUPES", true},  // no point at all
      {"JQTDUPES.*", "JQTDUPES.", true},
      {"JQTDUPES.*", "JQTDUPES.BAK", true},
      {"JQTDUPES.*", "JQTDUPE.NEW", false},
      {"JQTDUPES.*", "JQHDUPES.999", false},
      {"JQTDUPES.*", "XJQTDUPES.999", false},
      {"JQTDUPES.*", "JQTDUPESX.999", false},
      {"A?C.*", "abc.d", true},
      {"*.TAG", "JQT.TAG", true},
      {"*.TAG", "JQT.SRC", false},
      // A star in the name is an ordinary character there.
      {"JQTDUPES.*", "JQTDUPES.*5", true},
      {"A*B.*", "A*XB.1", true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(MatchesDosPattern(c.pattern, c.name), c.matches)
        << c.pattern << " " << c.name;
  }
}

TEST(ResolvePathTest, FindsEntriesWithoutRegardToCase) {
  ScopedTempDir dir;
  mkdir("tags", 0755);
  mkdir("tags/Sub", 0755);
  WriteFileBytes("tags/Sub/jqt.src", "x");
  WriteFileBytes("tags/JQT.SRC", "y");
  // Differs from the file above only in case, so the test needs a file system that tells the two
  // apart.
  WriteFileBytes("tags/jqt.src", "z");
  struct Case {
    std::string path;
    std::string resolved;
  };
  // No row asks for a mixed-case name directly in tags, where the answer would depend on which of
  // the two files the directory lists first.
  const Case cases[] = {
      {"./TAGS/SUB/JQT.SRC", "./tags/Sub/jqt.src"},
      {"TAGS/sub/Jqt.Src", "tags/Sub/jqt.src"},
      {"tags/JQT.SRC", "tags/JQT.SRC"},  // the exact name wins
      {"tags/jqt.src", "tags/jqt.src"},
      {"TAGS/NEW.TAG", "tags/NEW.TAG"},  // not there: kept as given
      {"NOWHERE/JQT.SRC", "NOWHERE/JQT.SRC"},
      {"TAGS/../TAGS/sub", "tags/../tags/Sub"},
      {"TAGS/", "tags/"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ResolvePath(c.path), c.resolved) << c.path;
  }
}

}  // namespace
}  // namespace jqt
