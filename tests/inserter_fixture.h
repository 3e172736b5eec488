// A temporary directory with a tag library, and the inserter run inside
// the test process on a TestPlatform.
#ifndef JQT_TESTS_INSERTER_FIXTURE_H_
#define JQT_TESTS_INSERTER_FIXTURE_H_

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "inserter/render.h"
#include "inserter/run.h"
#include "tests/test_platform.h"

namespace jqt {

class InserterFixture : public ::testing::Test {
 protected:
  InserterFixture();

  /// Writes the tag source from @a lines (CR LF) into @a directory (with
  /// its trailing separator) and compiles it there, as JQTComp does.
  void MakeLibrary(const std::vector<std::string>& lines,
                   const std::string& directory = "",
                   TagMode mode = TagMode::kTagline);

  /// Runs the whole inserter with these arguments and keys; returns the
  /// exit code.
  int RunInserterWith(const std::vector<std::string>& arguments,
                      const std::string& keys = "");

  /// Writes the scratch tag file with @a bytes as the rendering would, and
  /// keeps it open in accepted_, so that the merge takes it for the one
  /// this run made.
  void WriteScratchTag(const std::string& bytes);

  /// A fresh run and platform, for a second run in the same test.
  void ResetRun();

  ScopedTempDir dir_;
  TestPlatform platform_;
  jqt::Run run_;
  /// The tag a merge puts in: what the rendering to the scratch tag file
  /// returned.
  RenderedTag accepted_;
};

}  // namespace jqt

#endif  // JQT_TESTS_INSERTER_FIXTURE_H_
