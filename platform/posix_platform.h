// The platform on Linux and other POSIX systems.
#ifndef JQT_PLATFORM_POSIX_PLATFORM_H_
#define JQT_PLATFORM_POSIX_PLATFORM_H_

#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.h"

namespace jqt {

/// What a failed POSIX call on @a path means in DOS terms. ENOENT is told
/// apart by whether the directory of @a path exists (file not found) or not
/// (path not found); EIO depends on whether the call was @a writing.
int DosCodeForErrno(int err, std::string_view path, bool writing);

/// The POSIX path of the entry a name means: a stored name (ResolveName)
/// as it stands, any other name with its parts looked up without regard to
/// case. Composed names get the 8.3 cut first.
std::string PathFor(std::string_view name, NameKind kind = NameKind::kTyped);

class PosixPlatform : public Platform {
 public:
  /// Takes the arguments as main received them; the program name is left
  /// out and so are empty arguments, which a DOS command line cannot hold.
  PosixPlatform(int argc, char** argv);

  /// Makes Ctrl-C, SIGTERM and SIGHUP set the break flag instead of ending
  /// the process, and looks at what kind of console the output goes to.
  /// Called once by main; the tests' platforms do without.
  void StartConsole();

  int ProbeFile(std::string_view name) override;
  int OpenForReading(std::string_view name, FileId* file) override;
  int OpenForUpdate(std::string_view name, FileId* file) override;
  int CreateFile(std::string_view name, NameKind kind, FileId* file) override;
  int CreateFileLike(std::string_view name, std::string_view model,
                     FileId* file) override;
  int ReadFile(FileId file, char* buffer, size_t size, size_t* got) override;
  int WriteFile(FileId file, const char* data, size_t size) override;
  int SeekFile(FileId file, int64_t offset) override;
  int GetFileSize(FileId file, int64_t* size) override;
  int SyncFile(FileId file) override;
  int CloseFile(FileId file) override;
  int RenameFile(std::string_view from, std::string_view to) override;
  int ReplaceFile(std::string_view from, std::string_view to) override;
  int ReplaceAnyFile(std::string_view from, std::string_view to) override;
  int LinkFile(std::string_view from, std::string_view to) override;
  int SyncDirectoryOf(std::string_view name) override;
  int EraseFile(std::string_view name) override;
  int EraseOwnFile(std::string_view name) override;
  bool IsSameFile(std::string_view first, std::string_view second) override;
  bool IsSameEntry(std::string_view first, std::string_view second) override;
  int LockDirectoriesOf(const std::vector<std::string>& names,
                        const std::function<void()>& beforeWaiting) override;
  int FindFirst(std::string_view pattern, std::string* name) override;
  int ResolveName(std::string_view name, std::string* storedName) override;
  std::string StoredNameBeside(std::string_view beside,
                               std::string_view leaf) override;

  void WriteConsole(std::string_view text) override;
  void WriteBreakMark() override;
  int ReadKey() override;
  bool BreakRequested() override;
  TimeOfDay GetTimeOfDay() override;
  std::vector<std::string> GetArguments() override;
  [[noreturn]] void Exit(int code) override;

 private:
  void FlushConsole();
  int ReadTerminalKey();
  int ReadPipedKey();

  std::vector<std::string> arguments_;
  bool utf8Terminal_ = false;
  bool outputIsTerminal_ = false;
  std::string consoleBuffer_;
};

}  // namespace jqt

#endif  // JQT_PLATFORM_POSIX_PLATFORM_H_
