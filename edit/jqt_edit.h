// jqt-edit's run: the editor on the message, then JQT as a filter from the
// message to a copy made beside it, and the copy renamed over the message.
#ifndef JQT_EDIT_JQT_EDIT_H_
#define JQT_EDIT_JQT_EDIT_H_

#include <cstdint>
#include <string>
#include <string_view>

// The form of a copy's name (IsCopyName) and what counts as a killed
// run's copy.
#include "common/file_rules.h"
#include "edit/edit_settings.h"
#include "platform/edit_files.h"
#include "platform/edit_process.h"

namespace jqt {

/// Runs jqt-edit with @a settings (a run, not a request for help) and the
/// editor command line @a editor on @a files and @a process; returns the
/// exit code.
int RunJqtEdit(EditFiles& files, EditProcess& process,
               const EditSettings& settings, const std::string& editor);

}  // namespace jqt

#endif  // JQT_EDIT_JQT_EDIT_H_
