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
  IoResult ResolvePath(const std::string& path, std::string* resolved) override;
  IoResult OpenDirectory(const std::string& path,
                         DirectoryId* directory) override;
  IoResult OpenFileIn(DirectoryId directory, const std::string& leaf,
                      FileId* file) override;
  IoResult CreateFileIn(DirectoryId directory, const std::string& leaf,
                        FileId* file) override;
  IoResult LookIn(DirectoryId directory, const std::string& leaf,
                  FileFacts* facts) override;
  IoResult GetFileFacts(FileId file, FileFacts* facts) override;
  IoResult OpenFile(const std::string& path, FileId* file) override;
  IoResult ListDirectory(DirectoryId directory,
                         std::vector<std::string>* names) override;
  IoResult ExchangeIn(DirectoryId directory, const std::string& first,
                      const std::string& second) override;
  IoResult RenameIn(DirectoryId directory, const std::string& from,
                    const std::string& to) override;
  IoResult RemoveIn(DirectoryId directory, const std::string& leaf) override;
  IoResult SyncDirectory(DirectoryId directory) override;
  IoResult CloseDirectory(DirectoryId directory) override;
  IoResult ReadFileAt(FileId file, int64_t offset, char* buffer, size_t size,
                      size_t* got) override;
  IoResult GiveOwnerAndMode(FileId file, const FileFacts& model) override;
  IoResult SyncFile(FileId file) override;
  IoResult CloseFile(FileId file) override;
  std::string FindProgram(const std::string& name) override;
  IoResult RunProgram(const std::vector<std::string>& command, FileId input,
                      FileId output, std::string* errors,
                      int* exitCode) override;
  int64_t ProcessId() override;
  bool IsProcessAlive(int64_t pid) override;
  uint32_t UserId() override;
  IoResult DrawCharacters(size_t count, std::string* drawn) override;
  void CatchSignals() override;
  int CaughtSignalCode() override;
  void WriteText(std::string_view text, bool toOutput) override;
  bool WaitForEnter(std::string_view text) override;
};

}  // namespace jqt

#endif  // JQT_PLATFORM_POSIX_EDIT_H_
