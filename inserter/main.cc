// JQT: puts a random tag from a tag library into a message.
// Usage: JQT [E] [O] [Q] [H] [P=library-directory] [message-file | -]
#include "common/program_info.h"
#include "inserter/inserter.h"
#include "inserter/run.h"
#include "inserter/run_settings.h"
#include "platform/posix_platform.h"

int main(int argc, char** argv) {
  jqt::PosixPlatform platform(argc, argv);
  platform.StartConsole();
  jqt::Run run;
  jqt::UseWholePlatform(run.runtime, platform);
  run.settings = jqt::ReadCommandLine(platform);
  // A filter run's standard output is the message, so the console must go
  // elsewhere before the first line of it.
  if (run.settings.filter) {
    platform.StartFilterConsole(!run.settings.outputOnly);
  }
  // The console of a filter run is someone else's screen: it shows the tag
  // and the prompt, and what goes wrong, but none of the progress lines.
  run.runtime.progressHidden = run.settings.filter;
  jqt::AnswerInfoRequest(run.runtime, jqt::kInserterUsage);
  jqt::RunInserter(run);
}
