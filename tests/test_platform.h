// A platform for running the programs inside the test process.
//
// The real platform, with its files in the current directory (tests run in
// a temporary one), each file operation logged and any single one made to
// fail with a chosen code. The console is captured, keys come from a
// string, the clock is fixed, and Exit unwinds to the test by throwing
// ExitCalled. A call it does not override is the real platform's, so a new
// call needs nothing here unless a test counts or fails it.
#ifndef JQT_TESTS_TEST_PLATFORM_H_
#define JQT_TESTS_TEST_PLATFORM_H_

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "platform/file_system.h"
#include "platform/posix_platform.h"
#include "platform/process.h"
#include "platform/terminal.h"

namespace jqt {

/// Thrown by TestPlatform::Exit.
struct ExitCalled {
  int code;
};

class TestPlatform : public PosixPlatform {
 public:
  TestPlatform();

  // What the test sets up.
  std::vector<std::string> arguments;
  /// NAME=value settings the run sees as its environment.
  std::vector<std::string> environment;
  /// Keys for ReadKey, in order; after the last one, the end of input (Esc).
  std::string keys;
  TimeOfDay time{10, 20, 30, 57};
  /// The file operation with this number (counted from 0) fails with
  /// failCode; -1: none fails.
  int64_t failAt = -1;
  DosCode failCode = kDosWriteError;
  /// Of the operations whose entry begins with failOpStart, failOpCount
  /// pass (each counts it down) and the next fails with failCode: for an
  /// operation made on another thread, whose number among all of them
  /// varies from run to run. Empty: none fails this way.
  std::string failOpStart;
  int64_t failOpCount = 0;
  /// The most bytes one mapped window holds; 0 lets no file be mapped.
  size_t windowLimit = SIZE_MAX;
  /// Called once a window is mapped, before its bytes are read.
  std::function<void()> whileMapped;
  /// SyncFile and SyncDirectoryOf succeed without waiting for the disk: for
  /// a fixture that makes files before a test, whose runs then come as soon
  /// after the files are written as they always did.
  bool skipSyncs = false;
  /// Ctrl-C is pressed just before console write number breakAtWrite
  /// (counted from 0); -1: never.
  int64_t breakAtWrite = -1;
  /// Called with each file operation's entry just before it is made (a
  /// test may copy the files there, as a kill at that moment would leave
  /// them).
  std::function<void(const std::string& operation)> beforeFileOp;

  // What the test reads back.
  std::string console;
  /// What SendToOutput sent, and the diagnostic lines.
  std::string output;
  std::string diagnostics;
  /// One entry per file operation, such as "CreateFile JQT.!!!"; an
  /// operation on an open file names the file as it was opened, such as
  /// "SyncFile ./JQM?????.TMP" (a drawn name shows its pattern).
  std::vector<std::string> fileOps;
  bool breakMarkWritten = false;
  /// The files open now, each by the name it was opened under.
  std::vector<std::string> OpenFileNames() const;

  IoResult ProbeFile(std::string_view name) override;
  IoResult OpenForReading(std::string_view name, FileId* file) override;
  IoResult OpenForUpdate(std::string_view name, FileId* file) override;
  IoResult CreateFile(std::string_view name, NameKind kind,
                      FileId* file) override;
  IoResult RewriteFile(std::string_view name, NameKind kind,
                       FileId* file) override;
  IoResult CutFile(FileId file) override;
  IoResult CreateFreshFile(std::string_view beside, std::string_view pattern,
                           std::string_view model, StoredName* made,
                           FileId* file) override;
  IoResult CreateFreshFileLike(std::string_view beside,
                               std::string_view pattern, FileId model,
                               StoredName* made, FileId* file) override;
  IoResult TakeOverFile(std::string_view from, std::string_view pattern,
                        StoredName* made, FileId* file) override;
  IoResult ReadFile(FileId file, char* buffer, size_t size,
                    size_t* got) override;
  IoResult ReadFileAt(FileId file, int64_t offset, char* buffer, size_t size,
                      size_t* got) override;
  IoResult WriteFile(FileId file, const char* data, size_t size) override;
  IoResult SeekFile(FileId file, int64_t offset) override;
  IoResult GetFileSize(FileId file, int64_t* size) override;
  IoResult GetFileStamp(FileId file, FileStamp* stamp) override;
  IoResult GetNameStamp(std::string_view name, FileStamp* stamp) override;
  IoResult MapWindow(FileId file, int64_t offset, size_t size,
                     const char** data, size_t* mapped) override;
  IoResult UnmapWindow(const char* data, size_t mapped) override;
  IoResult SyncFile(FileId file) override;
  IoResult CloseFile(FileId file) override;
  IoResult CheckReplaceable(std::string_view name) override;
  IoResult ReplaceFile(std::string_view from, std::string_view to) override;
  IoResult ReplaceEvenReadOnlyFile(std::string_view from,
                                   std::string_view to) override;
  IoResult ReplaceWithHeldFile(FileId held, std::string_view from,
                               std::string_view to, bool overReadOnly) override;
  IoResult LinkFile(std::string_view from, std::string_view to) override;
  IoResult CopyFile(std::string_view from, std::string_view to,
                    FileId* copy) override;
  IoResult SyncDirectoryOf(std::string_view name) override;
  IoResult EraseFile(std::string_view name) override;
  IoResult EraseEvenReadOnlyFile(std::string_view name) override;
  IoResult LockDirectoriesOf(
      const std::vector<std::string>& names,
      const std::function<void()>& beforeWaiting) override;
  IoResult FindAll(std::string_view pattern,
                   std::vector<FoundEntry>* found) override;
  /// What every LinkFile fails with, as on a file system without second
  /// names (kDosInvalidFunction) or where the kernel refuses a second name
  /// to a file the user may not write (kDosAccessDenied); kDosOk: it works.
  DosCode linkFailCode = kDosOk;

  IoResult StartFilter(bool spoolInput) override;
  IoResult SendToOutput(std::string_view name, bool lfLineEnds) override;
  /// The file "-", opened for reading.
  IoResult OpenFilterInput(FileId* file) override;
  /// A file in memory, logged as "<standard output>": what was written to
  /// it is added to @a output when it is synced.
  IoResult OpenFilterOutput(FileId* file) override;
  /// Sends the file "-" (the message stands there, as it came) once in a
  /// filter run that has sent nothing; recorded only then.
  IoResult SendInputToOutput() override;
  void WriteDiagnostic(std::string_view text) override;
  std::string DescribeFailure(const IoResult& failure) override;

  void WriteConsole(std::string_view text) override;
  /// Tag text is captured as any console text.
  void WriteTagText(std::string_view text) override { WriteConsole(text); }
  void MarkRedrawStart() override {}
  void WriteBreakMark() override;
  int ReadKey() override;
  bool BreakRequested() override;
  TimeOfDay GetTimeOfDay() override;
  std::vector<std::string> GetArguments() override;
  std::string GetEnvironmentValue(std::string_view name) override;
  [[noreturn]] void Exit(int code) override;
  /// As on a platform without them: no standard input, no program run
  /// instead, no real directory to be had and no private ones made.
  IoResult ReadStandardInput(std::string*) override {
    return kDosInvalidFunction;
  }
  IoResult RunProgramInstead(std::string_view,
                             const std::vector<std::string>&) override {
    return kDosInvalidFunction;
  }
  IoResult GetRealDirectory(std::string_view, std::string*) override {
    return kDosPathNotFound;
  }
  IoResult MakePrivateDirectories(std::string_view) override {
    return kDosAccessDenied;
  }

 private:
  // Logs the operation and tells whether it is the one to fail.
  bool Fails(const std::string& what);
  // Fails() for a file made under a fresh name, logged as the pattern
  // beside @a beside.
  bool FreshFileFails(std::string_view beside, std::string_view pattern);

  // Remembers under which name an open file was opened, for the log.
  IoResult Opened(IoResult result, std::string_view name, const FileId* file);
  std::string NameOf(FileId file) const;

  // A filter run: started, spooling, and whether anything has gone out.
  bool filterStarted_ = false;
  bool spooling_ = false;
  bool outputSent_ = false;
  FileId filterOutput_ = kNoFile;

  std::map<FileId, std::string> openNames_;
  size_t nextKey_ = 0;
  int64_t consoleWrites_ = 0;
};

/// Runs @a body, which must end through Process::Exit, and returns the
/// exit code (-1, with a test failure, when it returns instead).
int RunToExit(const std::function<void()>& body);

/// A fresh temporary directory, made the current one while the object
/// lives.
class ScopedTempDir {
 public:
  ScopedTempDir();
  ~ScopedTempDir();
  ScopedTempDir(const ScopedTempDir&) = delete;
  ScopedTempDir& operator=(const ScopedTempDir&) = delete;
  const std::string& path() const { return path_; }

 private:
  std::string path_;
  std::string previous_;
};

/// Whole-file helpers for fixtures.
void WriteFileBytes(const std::string& path, const std::string& bytes);
std::string ReadFileBytes(const std::string& path);
bool PathExists(const std::string& path);
/// The names in a directory, sorted. The directory's lock file
/// (kLockFileName), which the first run that locks a directory makes and
/// leaves for every later run, is left out: the lock tests look for it by
/// name.
std::vector<std::string> ListDirectory(const std::string& path);
/// What filter runs left in the $TMPDIR @a tmpDir: its entries, sorted,
/// with a user's directory of work directories ("jqt-<uid>", which stays)
/// standing for the entries it holds ("jqt-0/jqt-123-AbCdEf"), and the
/// directory a run keeps there for the next ("kept") for those it holds.
std::vector<std::string> ListFilterLeftovers(const std::string& tmpDir);
/// The names in a directory that the programs draw for their own files
/// (the merge's temporary, the new dupe list, the new offset file), sorted.
std::vector<std::string> ListWorkFiles(const std::string& path);
/// Clears or sets the owner's write bit.
void SetReadOnly(const std::string& path, bool readOnly);
/// Leaves a Unix socket bound at @a path (its descriptor closed, the entry
/// stays); false when it could not be made.
bool MakeSocket(const std::string& path);
/// Little-endian 32-bit records as bytes.
std::string Records(const std::vector<int32_t>& values);
/// Text lines joined with CR LF, each line ended.
std::string CrLfLines(const std::vector<std::string>& lines);

}  // namespace jqt

#endif  // JQT_TESTS_TEST_PLATFORM_H_
