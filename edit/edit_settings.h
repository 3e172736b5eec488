// jqt-edit's command line and the environment settings it reads.
#ifndef JQT_EDIT_EDIT_SETTINGS_H_
#define JQT_EDIT_EDIT_SETTINGS_H_

#include <string>
#include <string_view>
#include <vector>

namespace jqt {

/// What the command line asks for.
enum class EditRequest { kRun, kHelp, kVersion, kWrongCommandLine };

struct EditSettings {
  EditRequest request = EditRequest::kRun;
  /// For a wrong command line: the lines to show on standard error.
  std::string complaint;
  /// The library directory, as given.
  std::string library;
  /// JQT's options ("H", "E", "Q"), in the order given.
  std::vector<std::string> jqtOptions;
  /// The message file, as it is handed to the editor.
  std::string message;
  /// Whether a message left untagged is told without waiting for Enter
  /// (-n, or JQT_EDIT_NOWAIT=1).
  bool noWait = false;
};

/// What the settings of the environment say; empty when unset.
struct EditEnvironment {
  std::string library;  // JQT_LIBRARY
  std::string home;     // HOME
  std::string visual;   // VISUAL
  std::string editor;   // EDITOR
  std::string noWait;   // JQT_EDIT_NOWAIT
};

extern const std::string_view kEditUsage;
extern const std::string_view kEditHelp;

/// Reads the command line (without the program name) in @a arguments.
/// The library is -P's directory, else $JQT_LIBRARY, else ~/.jqt.
EditSettings ReadEditCommandLine(const std::vector<std::string>& arguments,
                                 const EditEnvironment& environment);

/// The editor's command line: $VISUAL, else $EDITOR, else vi, passing
/// over a setting that names jqt-edit itself.
std::string ChooseEditor(const EditEnvironment& environment);

}  // namespace jqt

#endif  // JQT_EDIT_EDIT_SETTINGS_H_
