#include "edit/edit_settings.h"

namespace jqt {

const std::string_view kEditUsage =
    "usage: jqt-edit [-P library-dir] [-H] [-E] [-Q] [-n] [--] message-file\n";

const std::string_view kEditHelp =
    "usage: jqt-edit [-P library-dir] [-H] [-E] [-Q] [-n] [--] message-file\n"
    "Runs $VISUAL or $EDITOR on the file, then tags it with JQT.\n"
    "Library: -P, else $JQT_LIBRARY, else ~/.jqt. See jqt-edit(1).\n";

namespace {

EditSettings WrongCommandLine(const std::string& line) {
  EditSettings settings;
  settings.request = EditRequest::kWrongCommandLine;
  settings.complaint = line;
  return settings;
}

// Why JQT could not be handed @a library as the directory meant, or "".
std::string ComplaintAboutLibrary(const std::string& library) {
  // An empty path would name the root directory to JQT, and JQT reads a
  // "\" in it as a separator: neither names the directory meant.
  if (library.empty()) return "jqt-edit: the library path is empty\n";
  if (library.find('\\') != std::string::npos) {
    return "jqt-edit: " + library + ": JQT reads \\ in a path as /\n";
  }
  return "";
}

}  // namespace

EditSettings ReadEditCommandLine(const std::vector<std::string>& arguments,
                                 const EditEnvironment& environment) {
  EditSettings settings;
  settings.library =
      !environment.library.empty()
          ? environment.library
          : (environment.home.empty() ? "." : environment.home) + "/.jqt";
  settings.noWait = environment.noWait == "1";
  const std::string usage(kEditUsage);
  size_t at = 0;
  for (; at < arguments.size(); ++at) {
    const std::string& word = arguments[at];
    if (word == "-P") {
      if (at + 1 == arguments.size()) return WrongCommandLine(usage);
      settings.library = arguments[++at];
    } else if (word.starts_with("-P")) {
      settings.library = word.substr(2);
    } else if (word == "-H" || word == "-E" || word == "-Q") {
      settings.jqtOptions.push_back(word.substr(1));
    } else if (word == "-n") {
      settings.noWait = true;
    } else if (word == "-h" || word == "--help") {
      settings.request = EditRequest::kHelp;
      return settings;
    } else if (word == "--version") {
      settings.request = EditRequest::kVersion;
      return settings;
    } else if (word == "--") {
      ++at;
      break;
    } else if (word.size() > 1 && word[0] == '-') {
      return WrongCommandLine("jqt-edit: unknown option " + word + "\n" +
                              usage);
    } else {
      break;
    }
  }
  if (arguments.size() - at != 1) return WrongCommandLine(usage);
  std::string complaint = ComplaintAboutLibrary(settings.library);
  if (!complaint.empty()) return WrongCommandLine(complaint);
  settings.message = arguments[at];
  // An editor takes a name beginning with "-" or "+" for an option or a
  // command: "./" keeps it a file name.
  if (settings.message.starts_with('-') || settings.message.starts_with('+')) {
    settings.message = "./" + settings.message;
  }
  return settings;
}

namespace {

// EDITOR=jqt-edit or VISUAL=jqt-edit is how some clients are pointed
// here: jqt-edit never runs itself.
bool NamesJqtEdit(const std::string& editor) {
  return editor == "jqt-edit" || editor.starts_with("jqt-edit ") ||
         editor.ends_with("/jqt-edit") ||
         editor.find("/jqt-edit ") != std::string::npos;
}

}  // namespace

std::string ChooseEditor(const EditEnvironment& environment) {
  for (const std::string* editor : {&environment.visual, &environment.editor}) {
    if (!editor->empty() && !NamesJqtEdit(*editor)) return *editor;
  }
  return "vi";
}

}  // namespace jqt
