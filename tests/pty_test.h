// The fixture of the pseudo-terminal tests: a library of one-line tags
// compiled in a temporary directory, and the message beside it.
#ifndef JQT_TESTS_PTY_TEST_H_
#define JQT_TESTS_PTY_TEST_H_

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/program_runner.h"
#include "tests/pty_jqt.h"
#include "tests/test_platform.h"

namespace jqt {

class PtyTest : public ::testing::Test {
 protected:
  // Compiles a library of one-line @a tags here and puts the message
  // beside it.
  void MakeLibrary(const std::vector<std::string>& tags) {
    std::vector<std::string> lines;
    for (const std::string& tag : tags) {
      lines.push_back(tag);
      lines.push_back("*");
    }
    WriteFileBytes("JQT.SRC", CrLfLines(lines));
    ProgramResult compiled = RunProgram(JqtCompPath(), {}, dir_.path(), "", "");
    ASSERT_EQ(compiled.exitCode, 0) << compiled.output;
    WriteFileBytes("JQT.IN", kMessage);
  }

  // The message with @a tag merged in place of its marker line.
  static std::string MergedMessage(const std::string& tag) {
    return CrLfLines({"Dear reader,", "JQT " + tag, "Regards."});
  }

  const std::string kMessage = CrLfLines({"Dear reader,", "#JQT", "Regards."});
  const std::vector<std::string> kTags = {
      "Ducks fly south.", "Never trust a cat.", "Tea is a meal."};
  ScopedTempDir dir_;
};

}  // namespace jqt

#endif  // JQT_TESTS_PTY_TEST_H_
