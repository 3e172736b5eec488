// jqt-edit's run: the editor on the message, then JQT as a filter from the
// message to a copy made beside it, and the copy renamed over the message.
#ifndef JQT_EDIT_JQT_EDIT_H_
#define JQT_EDIT_JQT_EDIT_H_

#include <cstdint>
#include <string>
#include <string_view>

#include "edit/edit_settings.h"
#include "platform/edit_platform.h"

namespace jqt {

/// The copies are named "jqt-edit." + the run's process number + "." +
/// this many characters drawn at random.
constexpr size_t kCopyNameMarks = 6;
constexpr std::string_view kCopyNamePrefix = "jqt-edit.";

/// Whether @a leaf has the form of a copy's name; @a pid is then the
/// number of the run that made it.
bool IsCopyName(std::string_view leaf, int64_t* pid);

/// Runs jqt-edit with @a settings (a run, not a request for help) and the
/// editor command line @a editor; returns the exit code.
int RunJqtEdit(EditPlatform& platform, const EditSettings& settings,
               const std::string& editor);

}  // namespace jqt

#endif  // JQT_EDIT_JQT_EDIT_H_
