/*
 * Checks how a request for help or the version is told from an ordinary command line, and what
 * answering it does. The classifier is tested alone with a table; the answering is run against a
 * test platform that supplies the arguments and collects the console text.
 */
#include "common/program_info.h"

#include <gtest/gtest.h>

#include "common/banner.h"
#include "tests/test_platform.h"

namespace jqt {
namespace {

TEST(ReadInfoRequestTest, OnlyALoneRequestCounts) {
  struct Case {
    std::vector<std::string> arguments;
    InfoRequest request;
  };
  const Case kCases[] = {
      {{"--help"}, InfoRequest::kHelp},
      {{"-h"}, InfoRequest::kHelp},
      {{"/?"}, InfoRequest::kHelp},
      {{"--version"}, InfoRequest::kVersion},
      {{}, InfoRequest::kNone},
      // Beside other words, or spelt otherwise, it is an ordinary argument
      // (a message file, a library path).
      {{"--help", "Q"}, InfoRequest::kNone},
      {{"Q", "--version"}, InfoRequest::kNone},
      {{"-H"}, InfoRequest::kNone},
      {{"--HELP"}, InfoRequest::kNone},
      {{"-help"}, InfoRequest::kNone},
      {{"/?x"}, InfoRequest::kNone},
      {{"-v"}, InfoRequest::kNone},
  };
  for (const Case& c : kCases) {
    std::string shown;
    // Brackets keep the word boundaries visible in a failure message: "--help" and "Q" show as
    // [--help][Q].
    for (const std::string& word : c.arguments) shown += "[" + word + "]";
    EXPECT_EQ(ReadInfoRequest(c.arguments), c.request) << shown;
  }
}

TEST(AnswerInfoRequestTest, PrintsTheAnswerAndEndsWithZero) {
  TestPlatform platform;
  Runtime runtime;
  UseWholePlatform(runtime, platform);
  platform.arguments = {"--version"};
  // The usage text is passed here as well, so the exact comparison below also proves that a
  // version request does not print it.
  EXPECT_EQ(RunToExit([&] { AnswerInfoRequest(runtime, "usage\n"); }), 0);
  // The banner as every run shows it, then the licence on a line of its own.
  EXPECT_EQ(platform.console,
            "JQT Tagline System " JQT_VERSION
            "\nCopyright (c) 2026 The JQT Tagline System authors; MIT "
            "License.\n");

  // The console text accumulates, so the first answer is cleared before the second is compared.
  platform.console.clear();
  platform.arguments = {"/?"};
  EXPECT_EQ(RunToExit([&] { AnswerInfoRequest(runtime, "usage\n"); }), 0);
  EXPECT_EQ(platform.console, "usage\n");
}

TEST(AnswerInfoRequestTest, ReturnsOnAnyOtherCommandLine) {
  TestPlatform platform;
  Runtime runtime;
  UseWholePlatform(runtime, platform);
  platform.arguments = {"--help", "E"};
  // Called without RunToExit because this command line must come back to the caller.
  AnswerInfoRequest(runtime, "usage\n");
  EXPECT_EQ(platform.console, "");
}

}  // namespace
}  // namespace jqt
