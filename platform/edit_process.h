// jqt-edit's process: finding and running programs, process numbers and
// the user, drawn characters, the signals that may come while programs
// run, and what it says to the user. The full contract of each call stands
// beside the real one (platform/posix_edit.h).
#ifndef JQT_PLATFORM_EDIT_PROCESS_H_
#define JQT_PLATFORM_EDIT_PROCESS_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/platform_types.h"

namespace jqt {

class EditProcess {
 public:
  virtual ~EditProcess() = default;

  /// The path of the program @a name (PATH, then beside this one), or "".
  virtual std::string FindProgram(const std::string& name) = 0;
  /// Runs @a command on @a input and @a output and waits for its end.
  virtual IoResult RunProgram(const std::vector<std::string>& command,
                              FileId input, FileId output, std::string* errors,
                              int* exitCode) = 0;
  /// This process's number.
  virtual int64_t ProcessId() = 0;
  /// Whether a process with the number @a pid exists (anyone's).
  virtual bool IsProcessAlive(int64_t pid) = 0;
  /// The user the program acts as.
  virtual uint32_t UserId() = 0;
  /// @a count characters of kFreshNameCharacters, drawn at random.
  virtual IoResult DrawCharacters(size_t count, std::string* drawn) = 0;

  /// Notes a hangup or termination request from now on; passes Ctrl-C over.
  virtual void CatchSignals() = 0;
  /// 128 and the number of a signal noted since CatchSignals, else 0.
  virtual int CaughtSignalCode() = 0;

  /// Writes @a text to standard error, or with @a toOutput to standard
  /// output.
  virtual void WriteText(std::string_view text, bool toOutput) = 0;
  /// Shows @a text on the terminal until Enter; false without a terminal.
  virtual bool WaitForEnter(std::string_view text) = 0;
};

}  // namespace jqt

#endif  // JQT_PLATFORM_EDIT_PROCESS_H_
