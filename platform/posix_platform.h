// The platform on Linux and other POSIX systems.
#ifndef JQT_PLATFORM_POSIX_PLATFORM_H_
#define JQT_PLATFORM_POSIX_PLATFORM_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/console_text.h"
#include "platform/platform.h"
#include "platform/posix_filter.h"

struct termios;

namespace jqt {

/// What a failed POSIX call on @a path means in DOS terms. ENOENT is told
/// apart by whether the directory of @a path exists (file not found) or not
/// (path not found); EIO depends on whether the call was @a writing.
DosCode DosCodeForErrno(int err, std::string_view path, bool writing);

/// The POSIX path of the entry a name means: a stored name (ResolveName)
/// as it stands, any other name with its parts looked up without regard to
/// case. Composed names get the 8.3 cut first.
std::string PathFor(std::string_view name, NameKind kind = NameKind::kTyped);

/// Whether a break (Ctrl-C, SIGTERM, SIGHUP) has come, for the loops of the
/// platform that wait for input or output.
bool BreakFlagSet();

/// How long a run waits for a directory lock that others may hold too.
struct LockWait {
  int64_t milliseconds = 0;
  /// false: the setting was no number of seconds, and the default is used.
  bool understood = true;
};

/// The wait that JQT_LOCK_WAIT's value @a text sets: a number of seconds
/// in decimal, with a fraction if wanted ("0.5"), down to the millisecond;
/// 0 is no wait at all, anything above a day is a day. Empty (unset), 10
/// seconds; anything else (a sign, a unit, blanks) too, not understood.
LockWait LockWaitFrom(std::string_view text);

class PosixPlatform : public Platform {
 public:
  /// Takes the arguments as main received them; the program name is left
  /// out and so are empty arguments, which a DOS command line cannot hold.
  PosixPlatform(int argc, char** argv);

  /// Makes Ctrl-C, SIGTERM and SIGHUP set the break flag instead of ending
  /// the process, and looks at what kind of console the output goes to.
  /// Called once by main; the tests' platforms do without.
  void StartConsole();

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
  IoResult WriteFile(FileId file, const char* data, size_t size) override;
  IoResult SeekFile(FileId file, int64_t offset) override;
  IoResult GetFileSize(FileId file, int64_t* size) override;
  IoResult GetFileStamp(FileId file, FileStamp* stamp) override;
  IoResult GetNameStamp(std::string_view name, FileStamp* stamp) override;
  IoResult MapWindow(FileId file, int64_t offset, size_t size,
                     const char** data, size_t* mapped) override;
  IoResult UnmapWindow(const char* data, size_t mapped) override;
  void ReleaseWindowPart(const char* data, size_t size) override;
  size_t CountProcessors() override;
  IoResult SyncFile(FileId file) override;
  IoResult CloseFile(FileId file) override;
  IoResult CheckReplaceable(std::string_view name) override;
  IoResult ReplaceFile(std::string_view from, std::string_view to) override;
  IoResult ReplaceEvenReadOnlyFile(std::string_view from,
                                   std::string_view to) override;
  IoResult ReplaceWithHeldFile(FileId held, std::string_view from,
                               std::string_view to, bool overReadOnly) override;
  IoResult LinkFile(std::string_view from, std::string_view to) override;
  ReplaceBar FindReplaceBar(const StoredName& stored,
                            std::string_view secondName,
                            IoResult* failure) override;
  IoResult CopyFile(std::string_view from, std::string_view to,
                    FileId* copy) override;
  IoResult SyncDirectoryOf(std::string_view name) override;
  IoResult EraseFile(std::string_view name) override;
  IoResult EraseEvenReadOnlyFile(std::string_view name) override;
  IoResult CheckNameFits(std::string_view name, NameKind kind) override;
  bool IsSymbolicLink(std::string_view name) override;
  bool IsSameFileByAnyName(std::string_view first,
                           std::string_view second) override;
  bool IsSameDirectoryEntry(std::string_view first,
                            std::string_view second) override;
  IoResult LockDirectoriesOf(
      const std::vector<std::string>& names,
      const std::function<void()>& beforeWaiting) override;
  IoResult FindFirst(std::string_view pattern, std::string* name) override;
  IoResult FindAll(std::string_view pattern,
                   std::vector<FoundEntry>* found) override;
  IoResult ResolveName(std::string_view name, StoredName* storedName) override;
  std::string LeafOf(const StoredName& storedName) override;
  StoredName StoredNameBeside(const StoredName& beside,
                              std::string_view leaf) override;

  /// Makes this a filter run from the start: the console goes to standard
  /// error (to the terminal, or nowhere, when standard error is standard
  /// output) and keys come from the controlling terminal, /dev/tty (with
  /// none, the end of input). With @a passInput, standard input reaches
  /// standard output unchanged if the run ends before StartFilter has
  /// spooled it.
  void StartFilterConsole(bool passInput);

  IoResult StartFilter(bool spoolInput) override;
  std::string FullName(std::string_view name) override;
  IoResult SendToOutput(std::string_view name, bool lfLineEnds) override;
  IoResult OpenFilterInput(FileId* file) override;
  IoResult OpenFilterOutput(FileId* file) override;
  IoResult SendInputToOutput() override;
  void WriteDiagnostic(std::string_view text) override;
  std::string DescribeFailure(const IoResult& failure) override;
  std::string SystemName(std::string_view name, NameKind kind) override;

  void WriteConsole(std::string_view text) override;
  void WriteTagText(std::string_view text) override;
  void MarkRedrawStart() override;
  void WriteBreakMark() override;
  int ReadKey() override;
  bool BreakRequested() override;
  TimeOfDay GetTimeOfDay() override;
  void Pause(int milliseconds) override;
  std::vector<std::string> GetArguments() override;
  std::string GetEnvironmentValue(std::string_view name) override;
  IoResult GetRealDirectory(std::string_view directory,
                            std::string* path) override;
  IoResult MakePrivateDirectories(std::string_view path) override;
  [[noreturn]] void Exit(int code) override;
  IoResult ReadStandardInput(std::string* text) override;
  IoResult RunProgramInstead(
      std::string_view name,
      const std::vector<std::string>& arguments) override;

 private:
  void FlushConsole();
  // Adds @a text to the console's buffer, on a UTF-8 terminal as UTF-8
  // (text that is not shows in @a charset), and sends it at a line end.
  void BufferConsoleText(std::string_view text, LegacyCharset charset);
  int ReadTerminalKey();
  // The bytes of one key, read in the key mode @a raw; the terminal goes
  // back to @a saved while a Ctrl-Z stops the process. Empty on a break or
  // at the end of input.
  std::string ReadTerminalKeyBytes(const struct termios& saved,
                                   const struct termios& raw);
  int ReadPipedKey();

  std::vector<std::string> arguments_;
  bool utf8Terminal_ = false;
  bool outputIsTerminal_ = false;
  // The character set JQT_CHARSET names for tag text, and its value when
  // it names none, until the warning about that is given.
  LegacyCharset tagCharset_ = LegacyCharset::kCp437;
  std::string unknownCharset_;
  // Sends standard input on, unless sent already, and removes the work
  // directory, at the end of a filter run; the code of the sending.
  IoResult EndFilter();
  // Copies standard input into the spool, up to its end, @a limit bytes
  // in all, or a failure.
  IoResult SpoolInput(uint64_t limit);
  // Copies one block of standard input into the spool; *got is 0 at the
  // input's end.
  IoResult SpoolBlock(size_t* got);
  // Whether @a file is open on the spool.
  bool IsSpool(FileId file);
  // Notes whether standard input is a regular file, to be read again
  // where it lies rather than spooled, and how it stands now.
  void NoteInputInPlace();
  // Whether standard input, read where it lies, is not as it was noted.
  bool InputChanged();
  // A read of the message from standard input where it lies, past the
  // spool.
  IoResult ReadInputInPlace(char* buffer, size_t size, size_t* got);
  // A read of the stand-in for the message (OpenFilterInput).
  IoResult ReadFilterInput(char* buffer, size_t size, size_t* got);
  // Sends the input to standard output as it came; *sent counts the bytes.
  IoResult SendInput(uint64_t* sent);
  // The file operations on the stand-in for standard output
  // (OpenFilterOutput): a write is held back or goes out, a sync sends
  // the rest and forces it to the disk.
  IoResult WriteFilterOutput(const char* data, size_t size);
  IoResult FinishFilterOutput();
  IoResult SendHeldOutput();
  IoResult SendMessageBytes(std::string_view bytes);
  // Takes back what went out of an unfinished message, where standard
  // output is a file: it ends where it began again.
  IoResult TakeBackMessage();

  std::string programName_;
  std::string consoleBuffer_;
  /// What a resumed terminal shows again (MarkRedrawStart), as written.
  std::string redrawText_;
  bool redrawMarked_ = false;
  int consoleFd_ = 1;
  // A filter run: its work directory (none before StartFilter), the
  // spooled input (-1: none) with the bytes that went into it and those
  // read that failed to, and whether the result has gone out.
  bool filter_ = false;
  bool passInput_ = false;
  WorkDirectory work_;
  int spoolFd_ = -1;
  uint64_t spooledBytes_ = 0;
  std::string unspooledInput_;
  bool inputSpooled_ = false;
  bool outputSent_ = false;
  // The new message of a filter run: its stand-in for standard output
  // (-1: none), what is held back of it, whether it goes out as it comes
  // (past the bound), the bytes that went, where a standard output that
  // is a regular file began (-1: not one), whether standard output may
  // wait, and whether the message is out whole.
  int filterOutputFd_ = -1;
  // The message read once more (-1: not yet), how far it is read, and
  // whether input has been read that the spool does not keep (once the
  // message goes out to a pipe, nothing can take its place any more).
  int filterInputFd_ = -1;
  uint64_t filterInputAt_ = 0;
  bool inputLeftBehind_ = false;
  // Standard input a regular file, read where it lies past the spool:
  // where the message begins in it, and how it stood then.
  bool inputInPlace_ = false;
  int64_t inputStart_ = 0;
  FileStamp inputStamp_;
  uint64_t spoolDevice_ = 0;
  uint64_t spoolInode_ = 0;
  std::string heldOutput_;
  bool outputStreaming_ = false;
  uint64_t messageBytesSent_ = 0;
  int64_t outputStart_ = -1;
  bool outputMayWait_ = false;
  bool messageOut_ = false;
  // Where keys are read from; -1: nowhere, the end of input.
  int keyFd_ = 0;
  // A byte read after a key that begins the next one, or -1.
  int pendingKeyByte_ = -1;
};

}  // namespace jqt

#endif  // JQT_PLATFORM_POSIX_PLATFORM_H_
