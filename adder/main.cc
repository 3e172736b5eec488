// jqt-add: adds tags to a tag library and compiles it again.
// Usage: jqt-add [-H] [-P library-dir] [--from message-file | [--] line...]
#include <string>
#include <vector>

#include "adder/add_settings.h"
#include "adder/adder.h"
#include "common/library_files.h"
#include "common/program_info.h"
#include "common/runtime.h"
#include "platform/posix_platform.h"

int main(int argc, char** argv) {
  jqt::PosixPlatform platform(argc, argv);
  platform.StartConsole();
  jqt::Runtime runtime;
  jqt::UseWholePlatform(runtime, platform);
  jqt::AnswerInfoRequest(runtime, jqt::kAdderUsage);
  // The arguments as given: an empty one is an empty line of the tag.
  std::vector<std::string> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
  jqt::RunAdder(runtime,
                jqt::ParseAddArgs(arguments, platform.GetEnvironmentValue(
                                                 jqt::kLibraryVariable)));
}
