// The platform on Linux and other POSIX systems: the file system and the
// process in one class, on the terminal of posix_terminal.h. The two are
// one because filter mode's spool and output are files that both handle:
// the process makes them, the file system's reads, writes and syncs of
// them are the filter's. The whole contract of each call stands here,
// beside its declaration; the interfaces keep one line of it.
#ifndef JQT_PLATFORM_POSIX_PLATFORM_H_
#define JQT_PLATFORM_POSIX_PLATFORM_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/file_system.h"
#include "platform/posix_filter.h"
#include "platform/posix_terminal.h"
#include "platform/process.h"

namespace jqt {

/// What a failed POSIX call on @a path means in DOS terms. ENOENT is told
/// apart by whether the directory of @a path exists (file not found) or not
/// (path not found); EIO depends on whether the call was @a writing.
DosCode DosCodeForErrno(int err, std::string_view path, bool writing);

/// The POSIX path of the entry a name means: a stored name (ResolveName)
/// as it stands, any other name with its parts looked up without regard to
/// case. Composed names get the 8.3 cut first.
std::string PathFor(std::string_view name, NameKind kind = NameKind::kTyped);

/// DirectoryOf(PathFor(name)), with only the directory's parts looked up.
std::string DirectoryPathFor(std::string_view name);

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

class PosixPlatform : public FileSystem, public Process, public PosixTerminal {
 public:
  /// Takes the arguments as main received them; the program name is left
  /// out and so are empty arguments, which a DOS command line cannot hold.
  PosixPlatform(int argc, char** argv);

  // The file system's open files (OpenFiles). Every call returns an
  // IoResult; on failure nothing is handed out. Only regular files are
  // opened: a directory, a FIFO, a socket or a device fails with
  // kDosAccessDenied.

  /// Whether a file that is not a directory stands under @a name and could
  /// be opened for reading: kDosOk, or the code of the failure. Nothing is
  /// read, so a FIFO, a socket or a device counts as present.
  IoResult ProbeFile(std::string_view name) override;
  /// Opens an existing file with read access only.
  IoResult OpenForReading(std::string_view name, FileId* file) override;
  /// Opens an existing file for reading and writing; a read-only file fails
  /// with kDosAccessDenied. A symbolic link is followed: the programs open
  /// files this way to read them (see RewriteFile to write over one).
  IoResult OpenForUpdate(std::string_view name, FileId* file) override;
  /// Creates a file for reading and writing, emptying one that exists (which
  /// keeps its stored name). Fails with kDosAccessDenied over a read-only file
  /// or a symbolic link, which is never written through: whoever planted it
  /// would have the run write the file it leads to.
  IoResult CreateFile(std::string_view name, NameKind kind,
                      FileId* file) override;
  /// Opens a file to be written anew from its start, as CreateFile does
  /// (the same checks, a symbolic link refused, creating it when missing),
  /// but without emptying it first: the bytes past what is written stay
  /// until CutFile. Some file systems make the one who empties a file wait
  /// for the disk.
  IoResult RewriteFile(std::string_view name, NameKind kind,
                       FileId* file) override;
  /// Ends the file at the place the next write would go.
  IoResult CutFile(FileId file) override;
  /// Creates a file for the program's own use in the directory holding
  /// @a beside (which need not exist), under a name no entry has: the name
  /// @a pattern (8.3 already) with each mark a random character (see
  /// kFreshNameMark), drawn again while an entry has it; made exclusively,
  /// never through a link, and nothing is removed to make room; @a made is
  /// its stored name. First the files a killed run left in that directory
  /// under a name of the pattern go: only plain files with no other name,
  /// owned by the one running, the marks in upper case (the caller holds
  /// the directory's lock, so no run still going owns one). Unless @a model
  /// is empty, the file gets the owner, group and permission bits of
  /// @a model where they can be given (its owner may always write it), set
  /// on the open file, so that a file written to take the place of @a model
  /// keeps who may read and write it. kDosAccessDenied only when the
  /// directory takes no new files.
  IoResult CreateFreshFile(std::string_view beside, std::string_view pattern,
                           std::string_view model, StoredName* made,
                           FileId* file) override;
  /// CreateFreshFile with the owner, group and permission bits of the open
  /// file @a model: the very file the run has looked at, whatever may stand
  /// under its name by now.
  IoResult CreateFreshFileLike(std::string_view beside,
                               std::string_view pattern, FileId model,
                               StoredName* made, FileId* file) override;
  /// Takes the file @a from over for the program's own use, to be written
  /// anew in place: gives it a name drawn from @a pattern in its directory,
  /// as CreateFreshFile draws one (the leftovers of killed runs going
  /// first), and opens it for reading and writing, its bytes kept until
  /// written over or cut; @a made is its stored name. Only a regular file
  /// of its own is taken: a link, a file with a second name, a read-only
  /// file or another user's file fails with kDosAccessDenied. On any
  /// failure the file stays as it was.
  IoResult TakeOverFile(std::string_view from, std::string_view pattern,
                        StoredName* made, FileId* file) override;
  /// Reads up to @a size bytes; @a got is 0 at the end of the file.
  IoResult ReadFile(FileId file, char* buffer, size_t size,
                    size_t* got) override;
  /// Reads up to @a size bytes from byte @a offset of the file, as a seek
  /// and a read would, in one step: the place the next ReadFile reads from
  /// stays where it was. Only for files the run opened itself: filter
  /// mode's stand-ins for standard input fail with kDosInvalidFunction.
  IoResult ReadFileAt(FileId file, int64_t offset, char* buffer, size_t size,
                      size_t* got) override;
  /// Writes all @a size bytes or fails.
  IoResult WriteFile(FileId file, const char* data, size_t size) override;
  IoResult SeekFile(FileId file, int64_t offset) override;
  IoResult GetFileSize(FileId file, int64_t* size) override;
  /// The stamp of an open file.
  IoResult GetFileStamp(FileId file, FileStamp* stamp) override;
  /// The stamp of the file stored under @a name, a symbolic link followed.
  IoResult GetNameStamp(std::string_view name, FileStamp* stamp) override;
  /// Maps up to @a size bytes of the open file @a file for reading, from
  /// byte @a offset, so that they are read where the system keeps them
  /// rather than copied: @a data and @a mapped give them, at most as many
  /// as the file holds there (0 at its end). Fails with
  /// kDosInvalidFunction where the file cannot be mapped; its bytes are
  /// then to be read. One window at a time.
  IoResult MapWindow(FileId file, int64_t offset, size_t size,
                     const char** data, size_t* mapped) override;
  /// Gives the window back. Should the file have shrunk while it was
  /// mapped, the bytes gone read as zeros rather than ending the process,
  /// and this fails with kDosReadError: what was read is not the file.
  IoResult UnmapWindow(const char* data, size_t mapped) override;
  /// Tells the system that the bytes @a data to @a data + @a size of the
  /// window are read: the memory that holds them counts no more for the
  /// run, and they are read from the file anew should they be touched
  /// again. A hint, which changes nothing else and cannot fail.
  void ReleaseWindowPart(const char* data, size_t size) override;
  /// Forces what was written to the disk.
  IoResult SyncFile(FileId file) override;
  IoResult CloseFile(FileId file) override;

  // The file system's names and the locks of their directories (Names).

  /// Whether a file made under a fresh name may take the place of @a name
  /// by ReplaceFile, looking only: kDosOk when nothing stands there, or a
  /// regular file with no other name that is not read-only and that the
  /// run may replace (in a sticky directory, only its own or the
  /// directory owner's); kDosAccessDenied for anything else (a symbolic
  /// link, a directory, a FIFO, socket or device, a read-only file, a file
  /// with a second name, another user's file in another user's sticky
  /// directory).
  IoResult CheckReplaceable(std::string_view name) override;
  /// Renames @a from over @a to in one step, so that @a to is always either
  /// the old file or the new one. Fails with kDosAccessDenied when @a to is
  /// read-only.
  IoResult ReplaceFile(std::string_view from, std::string_view to) override;
  /// ReplaceFile over a read-only file too: for a file the program means to
  /// replace whatever its attribute, the message the merge rewrites.
  IoResult ReplaceEvenReadOnlyFile(std::string_view from,
                                   std::string_view to) override;
  /// ReplaceFile (ReplaceEvenReadOnlyFile when @a overReadOnly) for a file the
  /// program made for itself under a drawn name @a from (CreateFreshFile)
  /// and still holds open as @a held: renamed only while @a from is that
  /// very file, looked at without following a link, and through its
  /// directory as it was looked at, so that whoever may write the
  /// directory cannot have another file (a link to one of his) take @a to's
  /// place. kDosAccessDenied, nothing renamed, when @a from leads elsewhere;
  /// kDosAccessDenied too when, once renamed, @a to is not @a held (the
  /// name was swapped in the moment between): where the system swaps two
  /// names in one step, what @a to held is given its name back as far as
  /// it can be, else @a to has lost it.
  IoResult ReplaceWithHeldFile(FileId held, std::string_view from,
                               std::string_view to, bool overReadOnly) override;
  /// Gives the file @a from the second name @a to, in the current directory
  /// or any other of the same file system. kDosNotSameDevice across file
  /// systems, kDosInvalidFunction where the file system has no second
  /// names, kDosAccessDenied when @a to exists or the system refuses a
  /// second name for this file (one the user may not write, where the
  /// kernel guards links).
  IoResult LinkFile(std::string_view from, std::string_view to) override;
  /// What, if anything, would keep the file stored under @a stored from
  /// being replaced as the merge does it: a new file made in its directory
  /// and renamed over it, the old file given the second name
  /// @a secondName (composed, in another directory). The first bar found
  /// is told in @a failure with the code its step would fail with. Looks
  /// and changes nothing, so that a run can stop before it begins.
  ReplaceBar FindReplaceBar(const StoredName& stored,
                            std::string_view secondName,
                            IoResult* failure) override;
  /// Makes @a to a copy of the file @a from: created exclusively (it must
  /// not exist), never through a link, with the owner, group and permission
  /// bits of @a from where they can be given (its owner may always write
  /// it), written whole and forced to the disk. @a copy is the copy, open
  /// for reading and writing at its start: it is read through that, never
  /// by its name again, which someone else may give to another file
  /// meanwhile. On a failure no part of the copy is left.
  IoResult CopyFile(std::string_view from, std::string_view to,
                    FileId* copy) override;
  /// Forces the directory entries of the directory holding @a name to the
  /// disk, so that a rename there outlives a power cut.
  IoResult SyncDirectoryOf(std::string_view name) override;
  /// Erases a file; a read-only one fails with kDosAccessDenied.
  IoResult EraseFile(std::string_view name) override;
  /// EraseFile for a file the run made itself: a read-only one too.
  IoResult EraseEvenReadOnlyFile(std::string_view name) override;
  /// Whether a file could stand under @a name (of @a kind, so with the 8.3
  /// cut where it is composed) as far as the length of the name goes: the
  /// whole name within what the system takes as a name, each of its parts
  /// within what a directory takes. Otherwise the code of a name too long
  /// for the system, with the name and the reason. Looks at
  /// nothing else and changes nothing, so that a run can learn before it
  /// begins whether the names it will make can be made at all; a stored
  /// name from StoredNameBeside can be tried for a file not yet made there.
  IoResult CheckNameFits(std::string_view name, NameKind kind) override;
  /// Whether @a name is a symbolic link itself, whether or not it leads to
  /// anything.
  bool IsSymbolicLink(std::string_view name) override;
  /// Whether both names lead to one file, by any of its names (through
  /// links, second names or letter case); false when either is missing.
  bool IsSameFileByAnyName(std::string_view first,
                           std::string_view second) override;
  /// Whether both names, symbolic links followed, are one directory entry
  /// (one name of a file, not merely the same file under a second name).
  bool IsSameDirectoryEntry(std::string_view first,
                            std::string_view second) override;
  /// Takes an exclusive lock on the directory holding each named file, held
  /// until the process ends (a killed process leaves none behind). A
  /// directory named twice is locked once; all are taken in one order
  /// fixed by the file system, so that two runs never wait for each other.
  /// When another process holds one, @a beforeWaiting is called once and
  /// the call waits. kDosBreak when a break ends the wait. A directory
  /// that cannot be reached at all is passed over (the run fails at its
  /// first file there); any other that cannot be locked fails the call.
  /// The lock is one that only those who may change the directory's files
  /// can hold (kLockFileName there), and the wait has no end; where none
  /// such can be had, a lock that others may hold too is waited for only
  /// so long (JQT_LOCK_WAIT) and then fails the call with kDosAccessDenied.
  IoResult LockDirectoriesOf(
      const std::vector<std::string>& names,
      const std::function<void()>& beforeWaiting) override;
  /// Every directory entry of any kind matching a DOS wildcard pattern
  /// such as "C:\TAGS\JQTDUPES.*", in the order the directory returns
  /// them; each entry's name alone, as stored. kDosNoMoreFiles when
  /// nothing matches; a directory that cannot be read to its end fails
  /// with the code of the failure.
  IoResult FindAll(std::string_view pattern,
                   std::vector<FoundEntry>* found) override;
  /// The name under which the file @a name is stored; a symbolic link is
  /// followed to the file it leads to.
  IoResult ResolveName(std::string_view name, StoredName* storedName) override;
  /// The entry's own name in a stored name, without its directory.
  std::string LeafOf(const StoredName& storedName) override;
  /// The stored name of the entry @a leaf in the directory of the stored
  /// name @a beside (which may be gone), as ResolveName gives it.
  StoredName StoredNameBeside(const StoredName& beside,
                              std::string_view leaf) override;
  /// @a name as a full name, from the current directory; a name that is
  /// full already comes back as it is.
  std::string FullName(std::string_view name) override;
  /// The path of the file @a name means, as the file system has it (the
  /// form the failure reports use), for naming the file on standard error.
  /// A composed name (@a kind) is shown cut as it is made.
  std::string SystemName(std::string_view name, NameKind kind) override;
  /// The full path of the directory @a directory (empty: the current one),
  /// absolute, with every symbolic link resolved, as the system writes it.
  /// A platform without one fails, and the caller does without.
  IoResult GetRealDirectory(std::string_view directory,
                            std::string* path) override;
  /// Makes the directory @a path (a full path) and each missing one above
  /// it, for the user alone; those that exist stay as they are.
  IoResult MakePrivateDirectories(std::string_view path) override;

  // The process (Process), and the start of a filter run that main makes.

  /// Makes this a filter run from the start: the console goes to standard
  /// error (to the terminal, or nowhere, when standard error is standard
  /// output) and keys come from the controlling terminal, /dev/tty (with
  /// none, the end of input). With @a passInput, standard input reaches
  /// standard output unchanged if the run ends before StartFilter has
  /// spooled it.
  void StartFilterConsole(bool passInput);

  // Filter runs: the message comes on standard input and the result goes
  // to standard output, with the console on standard error.

  /// Makes a new private work directory the current one and, when
  /// @a spoolInput, copies standard input into the file "-" there: up to
  /// its end or a bound, and then, as a read of "-" comes to the end of
  /// what is there, further.
  /// From then on the end of the run removes the directory, and, unless
  /// SendToOutput has been called, sends standard input to standard output
  /// as it came (when @a spoolInput).
  IoResult StartFilter(bool spoolInput) override;
  /// Writes the file @a name whole to standard output, its CR LF line ends
  /// turned into LF when @a lfLineEnds, and flushes it there.
  IoResult SendToOutput(std::string_view name, bool lfLineEnds) override;
  /// Opens the message of a filter run for reading once more, as it came:
  /// what was spooled, then the rest of standard input as it is needed,
  /// kept in the spool while it may yet have to go out in place of the new
  /// message.
  IoResult OpenFilterInput(FileId* file) override;
  /// Opens a file that stands for standard output, for the new message of
  /// a filter run. What is written to it is held back, up to a bound, and
  /// goes out past it; SyncFile sends the rest and forces standard output
  /// to the disk where it is a file: from then on the message is out.
  IoResult OpenFilterOutput(FileId* file) override;
  /// Ends the output of a filter run whose new message is not out whole:
  /// standard input goes to standard output as it came (in place of what
  /// went out of the message, where standard output is a file; else what
  /// went out stays, and a diagnostic says so), and is flushed there.
  /// Does nothing in any other run, or once called.
  IoResult SendInputToOutput() override;
  /// Writes a diagnostic line, "program: " and @a text, to standard error.
  void WriteDiagnostic(std::string_view text) override;
  /// What went wrong: "name: the system's reason" for a failure the system
  /// told the reason of, else what its code means.
  std::string DescribeFailure(const IoResult& failure) override;

  TimeOfDay GetTimeOfDay() override;
  /// Waits about @a milliseconds, for a file system's clock to move on.
  void Pause(int milliseconds) override;
  /// The program's arguments, without the program name.
  std::vector<std::string> GetArguments() override;
  /// The value of the environment variable @a name; empty when unset.
  std::string GetEnvironmentValue(std::string_view name) override;
  /// The processors the run may use at once, at least 1: how many threads
  /// a window is worth scanning on.
  size_t CountProcessors() override;
  /// Flushes the console, restores the terminal and ends the process.
  [[noreturn]] void Exit(int code) override;
  /// Reads all of standard input into @a text: kDosBreak when a break
  /// cuts the read short.
  IoResult ReadStandardInput(std::string* text) override;
  /// Ends this program by running the program @a name in its place, with
  /// @a arguments: the one beside this program, else the first on PATH.
  /// The console is flushed first; the directory locks go with this
  /// program, so that the program run can take them. Returns only when it
  /// cannot be run: kDosFileNotFound when there is none.
  IoResult RunProgramInstead(
      std::string_view name,
      const std::vector<std::string>& arguments) override;

 protected:
  void WarnAboutSetting(std::string_view text) override {
    WriteDiagnostic(text);
  }

 private:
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
  // Notes what standard input and standard output are, once a filter run
  // begins, and how standard input stands now.
  void NoteStandardStreams();
  // Whether the standard stream @a fd is a regular file.
  bool IsRegularStream(int fd);
  // Notes whether standard input is to be read again where it lies rather
  // than spooled.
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

  // The program's name and its arguments, as main received them.
  std::string programName_;
  std::vector<std::string> arguments_;
  // A filter run: its work directory (none before StartFilter), the
  // spooled input (-1: none) and the file that holds it, with the bytes
  // that went into it and those read that failed to, and whether the
  // result has gone out.
  bool filter_ = false;
  bool passInput_ = false;
  WorkDirectory work_;
  int spoolFd_ = -1;
  uint64_t spoolDevice_ = 0;
  uint64_t spoolInode_ = 0;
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
  std::string heldOutput_;
  bool outputStreaming_ = false;
  uint64_t messageBytesSent_ = 0;
  int64_t outputStart_ = -1;
  bool outputMayWait_ = false;
  bool messageOut_ = false;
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
  // Standard input the very file standard output is.
  bool inputIsOutput_ = false;
  // Whether a filter run's standard input and output are regular files,
  // and one file, as StartFilter found them: what an open descriptor
  // refers to is the same file for as long as it is open.
  bool streamsKnown_ = false;
  bool inputRegular_ = false;
  bool outputRegular_ = false;
  bool streamsSameFile_ = false;
};

}  // namespace jqt

#endif  // JQT_PLATFORM_POSIX_PLATFORM_H_
