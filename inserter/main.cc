// JQT: puts a random tag from a tag library into a message.
// Usage: JQT [E] [O] [Q] [H] [P=library-directory] [message-file]
#include "common/program_info.h"
#include "inserter/inserter.h"
#include "inserter/run.h"
#include "platform/posix_platform.h"

int main(int argc, char** argv) {
  jqt::PosixPlatform platform(argc, argv);
  platform.StartConsole();
  jqt::Run run;
  run.runtime.platform = &platform;
  jqt::AnswerInfoRequest(run.runtime, jqt::kInserterUsage);
  jqt::RunInserter(run);
}
