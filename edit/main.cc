// jqt-edit: lets you edit a message, then puts a tag into it with JQT.
// Made to be a mail or news client's editor: set editor="jqt-edit" in mutt.
// Usage: jqt-edit [-P library-dir] [-H] [-E] [-Q] [-n] [--] message-file
#include <cstdlib>
#include <string>
#include <vector>

#include "common/banner.h"
#include "edit/edit_settings.h"
#include "edit/jqt_edit.h"
#include "platform/posix_edit.h"

namespace {

std::string Setting(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? value : "";
}

}  // namespace

int main(int argc, char** argv) {
  jqt::EditEnvironment environment;
  environment.library = Setting("JQT_LIBRARY");
  environment.home = Setting("HOME");
  environment.visual = Setting("VISUAL");
  environment.editor = Setting("EDITOR");
  environment.noWait = Setting("JQT_EDIT_NOWAIT");
  std::vector<std::string> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
  jqt::EditSettings settings = jqt::ReadEditCommandLine(arguments, environment);
  jqt::PosixEditPlatform platform;
  switch (settings.request) {
    case jqt::EditRequest::kHelp:
      platform.WriteText(jqt::kEditHelp, true);
      return 0;
    case jqt::EditRequest::kVersion:
      platform.WriteText(jqt::VersionText(), true);
      return 0;
    case jqt::EditRequest::kWrongCommandLine:
      platform.WriteText(settings.complaint, false);
      return 2;
    case jqt::EditRequest::kRun:
      break;
  }
  return jqt::RunJqtEdit(platform, platform, settings,
                         jqt::ChooseEditor(environment));
}
