// jqt-edit's services on Linux and other POSIX systems.
#ifndef JQT_PLATFORM_POSIX_EDIT_H_
#define JQT_PLATFORM_POSIX_EDIT_H_

#include <string>

#include "platform/edit_platform.h"

namespace jqt {

/// The path of the program @a name: with @a besideFirst the one beside
/// this program, else the first on PATH; without it the other way round.
/// Empty when there is none.
std::string FindProgramPath(const std::string& name, bool besideFirst);

class PosixEditPlatform : public EditPlatform {
 public:
  int ResolvePath(const std::string& path, std::string* resolved) override;
  int OpenDirectory(const std::string& path, DirectoryId* directory) override;
  int OpenFileIn(DirectoryId directory, const std::string& leaf,
                 FileId* file) override;
  int CreateFileIn(DirectoryId directory, const std::string& leaf,
                   FileId* file) override;
  int LookIn(DirectoryId directory, const std::string& leaf,
             FileFacts* facts) override;
  int GetFileFacts(FileId file, FileFacts* facts) override;
  int OpenFile(const std::string& path, FileId* file) override;
  int ListDirectory(DirectoryId directory,
                    std::vector<std::string>* names) override;
  int ExchangeIn(DirectoryId directory, const std::string& first,
                 const std::string& second) override;
  int RenameIn(DirectoryId directory, const std::string& from,
               const std::string& to) override;
  int RemoveIn(DirectoryId directory, const std::string& leaf) override;
  int SyncDirectory(DirectoryId directory) override;
  int CloseDirectory(DirectoryId directory) override;
  int ReadFileAt(FileId file, int64_t offset, char* buffer, size_t size,
                 size_t* got) override;
  int GiveOwnerAndMode(FileId file, const FileFacts& model) override;
  int SyncFile(FileId file) override;
  int CloseFile(FileId file) override;
  std::string FindProgram(const std::string& name) override;
  int RunProgram(const std::vector<std::string>& command, FileId input,
                 FileId output, std::string* errors, int* exitCode) override;
  int64_t ProcessId() override;
  bool IsProcessAlive(int64_t pid) override;
  uint32_t UserId() override;
  int DrawCharacters(size_t count, std::string* drawn) override;
  void CatchSignals() override;
  int CaughtSignalCode() override;
  void WriteText(std::string_view text, bool toOutput) override;
  bool WaitForEnter(std::string_view text) override;
  std::string DescribeFailure() override;

 private:
  // Notes the failure of a call on @a path (errno) and returns its code.
  int Failed(const std::string& path, bool writing);

  std::string failure_;
};

}  // namespace jqt

#endif  // JQT_PLATFORM_POSIX_EDIT_H_
