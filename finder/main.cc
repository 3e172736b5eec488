// jqt-find: prints the tags of a library that match a pattern.
// Usage: jqt-find [-i] [-c] [-H] [-P library-dir] [--] pattern
#include "common/library_files.h"
#include "common/program_info.h"
#include "common/runtime.h"
#include "finder/find_settings.h"
#include "finder/finder.h"
#include "platform/posix_platform.h"

int main(int argc, char** argv) {
  jqt::PosixPlatform platform(argc, argv);
  platform.StartConsole();
  jqt::Runtime runtime;
  jqt::UseWholePlatform(runtime, platform);
  jqt::AnswerInfoRequest(runtime, jqt::kFinderUsage);
  jqt::RunFinder(
      runtime,
      jqt::ParseFindArgs(platform.GetArguments(),
                         platform.GetEnvironmentValue(jqt::kLibraryVariable)));
}
