/*
 * Checks which names IsCopyName takes for a run's copy, the first test a file must pass before the
 * sweep of leftovers may remove it.
 */
#include "edit/jqt_edit.h"

#include <gtest/gtest.h>

namespace jqt {
namespace {

TEST(IsCopyNameTest, KnowsACopyByItsWholeForm) {
  struct Case {
    std::string leaf;
    bool copy;
    int64_t pid;
  };
  // The accepted rows have a decimal process id and six marks; an id of eleven digits is refused.
  const Case kCases[] = {
      {"jqt-edit.123.AB12CD", true, 123},
      {"jqt-edit.4194304.ZZZZZZ", true, 4194304},
      {"jqt-edit.123.ab12cd", false, 0},  // never drawn in lower case
      {"jqt-edit.123.AB12C", false, 0},
      {"jqt-edit.123.AB12CDE", false, 0},
      {"jqt-edit..AB12CD", false, 0},
      {"jqt-edit.12a.AB12CD", false, 0},
      {"jqt-edit.AB12CD", false, 0},  // the old script's form
      {"jqt-edit.12345678901.AB12CD", false, 0},
      {"xjqt-edit.1.AB12CD", false, 0},
      {"msg", false, 0},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.leaf);
    int64_t pid = 0;
    EXPECT_EQ(IsCopyName(c.leaf, &pid), c.copy);
    // The pid of a refused name is not compared.
    if (c.copy) {
      EXPECT_EQ(pid, c.pid);
    }
  }
}

}  // namespace
}  // namespace jqt
