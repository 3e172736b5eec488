// JQTComp: compiles a tag library. Usage: JQTComp [H] [V] [number] [path]
#include "common/program_info.h"
#include "common/runtime.h"
#include "compiler/compiler.h"
#include "platform/posix_platform.h"

int main(int argc, char** argv) {
  jqt::PosixPlatform platform(argc, argv);
  platform.StartConsole();
  jqt::Runtime runtime;
  jqt::UseWholePlatform(runtime, platform);
  jqt::AnswerInfoRequest(runtime, jqt::kCompilerUsage);
  jqt::RunCompiler(runtime);
}
