// The services the programs take from the operating system: files, the
// console, the keyboard, the clock and the process exit.
//
// The programs were designed for MS-DOS, so the interface speaks DOS:
// file names are DOS names (either separator, an optional drive letter,
// letter case ignored) and every failure is a DOS failure code. The core
// talks to nothing else, which keeps it free of POSIX headers and lets the
// tests put a fake in its place (tests/test_platform.h).
#ifndef JQT_PLATFORM_PLATFORM_H_
#define JQT_PLATFORM_PLATFORM_H_

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace jqt {

/// DOS failure codes the platform reports. 0 means success.
enum DosCode : int {
  kDosOk = 0,
  /// The file system cannot do what was asked (give a file a second name).
  kDosInvalidFunction = 1,
  kDosFileNotFound = 2,
  kDosPathNotFound = 3,
  kDosTooManyOpenFiles = 4,
  kDosAccessDenied = 5,
  kDosNotSameDevice = 17,
  kDosNoMoreFiles = 18,
  kDosReadError = 100,
  kDosWriteError = 101,
  kDosHardwareFailure = 162,
  /// Not a DOS code: the call was cut short by a break (Ctrl-C). The run
  /// ends as a break does.
  kDosBreak = 255,
};

/// What a platform call came to: its code and, when the system told why it
/// failed, the path it failed on and the system's reason, so that the
/// failure can be told as it happened, whatever calls come after it. A
/// bare code converts to one; nothing converts back but the code itself.
struct [[nodiscard]] IoResult {
  DosCode code = kDosOk;
  std::string path;
  std::string reason;

  IoResult() = default;
  IoResult(DosCode failure) : code(failure) {}  // NOLINT: a bare code
  IoResult(DosCode failure, std::string_view where, std::string_view why)
      : code(failure), path(where), reason(why) {}
  bool ok() const { return code == kDosOk; }
  bool operator==(DosCode other) const { return code == other; }
};

/// The file in a directory that holds the directory's lock (see
/// Platform::LockDirectoriesOf), in either program's runs, whatever the
/// mode. It stays once made: no program writes, replaces or removes it.
constexpr std::string_view kLockFileName = "JQT.LCK";

/// The names of the files the programs make for their own use are drawn
/// from a pattern (see Platform::CreateFreshFile): each mark in it stands
/// for one of these characters, drawn at random.
constexpr char kFreshNameMark = '?';
constexpr std::string_view kFreshNameCharacters =
    "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";

/// Whether @a leaf (a name without its directory) is one CreateFreshFile
/// could draw from @a pattern; with @a anyCase, letters in either case.
inline bool IsFreshName(std::string_view pattern, std::string_view leaf,
                        bool anyCase) {
  if (leaf.size() != pattern.size()) return false;
  for (size_t i = 0; i < leaf.size(); ++i) {
    char c = leaf[i];
    if (anyCase && c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    bool fits = pattern[i] == kFreshNameMark
                    ? kFreshNameCharacters.find(c) != std::string_view::npos
                    : c == pattern[i];
    if (!fits) return false;
  }
  return true;
}

/// Whether @a leaf (a name without its directory) is the lock file's name,
/// in any letter case: a name that a lookup without regard to case could
/// take for the lock file.
inline bool IsLockFileName(std::string_view leaf) {
  return IsFreshName(kLockFileName, leaf, true);
}

/// An open file, as handed out by the platform.
using FileId = int;
constexpr FileId kNoFile = -1;

/// How a name for a new file came about. The names the programs compose
/// themselves are cut to DOS's 8.3 form when the file is created; names the
/// user typed are used as they are. A work file is the composed name of the
/// scratch file the program makes for its own use under that fixed name:
/// whatever stands under it is removed (a link is never followed) and the
/// file is made anew, exclusively, so that no other file is ever written
/// through it.
enum class NameKind { kTyped, kComposed, kWorkFile };

/// What tells one state of a file from another: its size, its
/// modification and change times to the nanosecond, and the inode and
/// device that hold it. The change time is set by the system on every
/// change and cannot be put back (touch and cp -p set only the other
/// times), so an unchanged stamp means an unchanged file.
struct FileStamp {
  int64_t size = 0;
  int64_t modifiedSeconds = 0;
  int64_t modifiedNanoseconds = 0;
  int64_t changedSeconds = 0;
  int64_t changedNanoseconds = 0;
  uint64_t inode = 0;
  uint64_t device = 0;
  bool operator==(const FileStamp&) const = default;
};

/// Whether two stamps are of one file, in whatever state: the same inode
/// on the same device.
inline bool IsSameFileStamp(const FileStamp& first, const FileStamp& second) {
  return first.device == second.device && first.inode == second.inode;
}

struct TimeOfDay {
  int hour = 0;
  int minute = 0;
  int second = 0;
  int hundredths = 0;
};

/// Key codes ReadKey returns besides ordinary characters.
constexpr int kKeyEnter = 13;
constexpr int kKeyEscape = 27;
/// The first half of a two-part key (cursor and function keys).
constexpr int kKeyExtended = 0;

/// A directory entry a search found (Platform::FindAll).
struct FoundEntry {
  /// The entry's name alone, as stored.
  std::string name;
  /// A plain file under that very name, not a link, a directory or
  /// anything else.
  bool regularFile = false;
  /// When what the entry leads to was last modified (a link followed).
  int64_t modifiedSeconds = 0;
  int64_t modifiedNanoseconds = 0;
};

/// The name under which a file is stored, as the platform found it. The
/// file calls take it, as any name, but as naming exactly that entry, with
/// no second look-up of letter case, also once the entry is gone: a file
/// written under it can never land on another entry whose name differs
/// only in case. A type of its own, so that it is never taken for a name
/// typed or composed, nor joined with other text.
class StoredName {
 public:
  StoredName() = default;
  /// For the platforms: the text by which they know a stored name again
  /// (one that no name typed or composed can hold).
  static StoredName FromPlatformText(std::string text) {
    StoredName stored;
    stored.text_ = std::move(text);
    return stored;
  }
  /// The name as the file calls take it.
  operator std::string_view() const { return text_; }

 private:
  std::string text_;
};

/// What would keep a file from being replaced by a new one made beside it,
/// with a second name given to the old one elsewhere (see
/// Platform::FindReplaceBar).
enum class ReplaceBar {
  kNone,
  /// The second name would be on another file system (kDosNotSameDevice).
  kOtherFileSystem,
  /// The file's directory takes no new files from this user.
  kNoNewFiles,
  /// A sticky directory, and the file is another user's: it may not be
  /// replaced.
  kOthersFileInStickyDirectory,
};

class Platform {
 public:
  virtual ~Platform() = default;

  // Files. Every call returns an IoResult; on failure nothing is handed out.
  // Only regular files are opened: a directory, a FIFO, a socket or a
  // device fails with kDosAccessDenied.

  /// Whether a file that is not a directory stands under @a name and could
  /// be opened for reading: kDosOk, or the code of the failure. Nothing is
  /// read, so a FIFO, a socket or a device counts as present.
  virtual IoResult ProbeFile(std::string_view name) = 0;
  /// Opens an existing file with read access only.
  virtual IoResult OpenForReading(std::string_view name, FileId* file) = 0;
  /// Opens an existing file for reading and writing; a read-only file fails
  /// with kDosAccessDenied. A symbolic link is followed: the programs open
  /// files this way to read them (see RewriteFile to write over one).
  virtual IoResult OpenForUpdate(std::string_view name, FileId* file) = 0;
  /// Creates a file for reading and writing, emptying one that exists (which
  /// keeps its stored name). Fails with kDosAccessDenied over a read-only file
  /// or a symbolic link, which is never written through: whoever planted it
  /// would have the run write the file it leads to.
  virtual IoResult CreateFile(std::string_view name, NameKind kind,
                              FileId* file) = 0;
  /// Opens a file to be written anew from its start, as CreateFile does
  /// (the same checks, a symbolic link refused, creating it when missing),
  /// but without emptying it first: the bytes past what is written stay
  /// until CutFile. Some file systems make the one who empties a file wait
  /// for the disk.
  virtual IoResult RewriteFile(std::string_view name, NameKind kind,
                               FileId* file) = 0;
  /// Ends the file at the place the next write would go.
  virtual IoResult CutFile(FileId file) = 0;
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
  virtual IoResult CreateFreshFile(std::string_view beside,
                                   std::string_view pattern,
                                   std::string_view model, StoredName* made,
                                   FileId* file) = 0;
  /// CreateFreshFile with the owner, group and permission bits of the open
  /// file @a model: the very file the run has looked at, whatever may stand
  /// under its name by now.
  virtual IoResult CreateFreshFileLike(std::string_view beside,
                                       std::string_view pattern, FileId model,
                                       StoredName* made, FileId* file) = 0;
  /// Takes the file @a from over for the program's own use, to be written
  /// anew in place: gives it a name drawn from @a pattern in its directory,
  /// as CreateFreshFile draws one (the leftovers of killed runs going
  /// first), and opens it for reading and writing, its bytes kept until
  /// written over or cut; @a made is its stored name. Only a regular file
  /// of its own is taken: a link, a file with a second name, a read-only
  /// file or another user's file fails with kDosAccessDenied. On any
  /// failure the file stays as it was.
  virtual IoResult TakeOverFile(std::string_view from, std::string_view pattern,
                                StoredName* made, FileId* file) = 0;
  /// Reads up to @a size bytes; @a got is 0 at the end of the file.
  virtual IoResult ReadFile(FileId file, char* buffer, size_t size,
                            size_t* got) = 0;
  /// Writes all @a size bytes or fails.
  virtual IoResult WriteFile(FileId file, const char* data, size_t size) = 0;
  virtual IoResult SeekFile(FileId file, int64_t offset) = 0;
  virtual IoResult GetFileSize(FileId file, int64_t* size) = 0;
  /// The stamp of an open file.
  virtual IoResult GetFileStamp(FileId file, FileStamp* stamp) = 0;
  /// The stamp of the file stored under @a name, a symbolic link followed.
  virtual IoResult GetNameStamp(std::string_view name, FileStamp* stamp) = 0;
  /// Maps up to @a size bytes of the open file @a file for reading, from
  /// byte @a offset, so that they are read where the system keeps them
  /// rather than copied: @a data and @a mapped give them, at most as many
  /// as the file holds there (0 at its end). Fails with
  /// kDosInvalidFunction where the file cannot be mapped; its bytes are
  /// then to be read. One window at a time.
  virtual IoResult MapWindow(FileId file, int64_t offset, size_t size,
                             const char** data, size_t* mapped) = 0;
  /// Gives the window back. Should the file have shrunk while it was
  /// mapped, the bytes gone read as zeros rather than ending the process,
  /// and this fails with kDosReadError: what was read is not the file.
  virtual IoResult UnmapWindow(const char* data, size_t mapped) = 0;
  /// Tells the system that the bytes @a data to @a data + @a size of the
  /// window are read: the memory that holds them counts no more for the
  /// run, and they are read from the file anew should they be touched
  /// again. A hint, which changes nothing else and cannot fail.
  virtual void ReleaseWindowPart(const char* /*data*/, size_t /*size*/) {}
  /// The processors the run may use at once, at least 1: how many threads
  /// a window is worth scanning on.
  virtual size_t CountProcessors() { return 1; }
  /// Forces what was written to the disk.
  virtual IoResult SyncFile(FileId file) = 0;
  virtual IoResult CloseFile(FileId file) = 0;

  /// Whether a file made under a fresh name may take the place of @a name
  /// by ReplaceFile, looking only: kDosOk when nothing stands there, or a
  /// regular file with no other name that is not read-only and that the
  /// run may replace (in a sticky directory, only its own or the
  /// directory owner's); kDosAccessDenied for anything else (a symbolic
  /// link, a directory, a FIFO, socket or device, a read-only file, a file
  /// with a second name, another user's file in another user's sticky
  /// directory).
  virtual IoResult CheckReplaceable(std::string_view name) = 0;
  /// Renames @a from over @a to in one step, so that @a to is always either
  /// the old file or the new one. Fails with kDosAccessDenied when @a to is
  /// read-only.
  virtual IoResult ReplaceFile(std::string_view from, std::string_view to) = 0;
  /// ReplaceFile over a read-only file too: for a file the program means to
  /// replace whatever its attribute, the message the merge rewrites.
  virtual IoResult ReplaceEvenReadOnlyFile(std::string_view from,
                                           std::string_view to) = 0;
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
  virtual IoResult ReplaceWithHeldFile(FileId held, std::string_view from,
                                       std::string_view to,
                                       bool overReadOnly) = 0;
  /// Gives the file @a from the second name @a to, in the current directory
  /// or any other of the same file system. kDosNotSameDevice across file
  /// systems, kDosInvalidFunction where the file system has no second
  /// names, kDosAccessDenied when @a to exists or the system refuses a
  /// second name for this file (one the user may not write, where the
  /// kernel guards links).
  virtual IoResult LinkFile(std::string_view from, std::string_view to) = 0;
  /// Makes @a to a copy of the file @a from: created exclusively (it must
  /// not exist), never through a link, with the owner, group and permission
  /// bits of @a from where they can be given (its owner may always write
  /// it), written whole and forced to the disk. @a copy is the copy, open
  /// for reading and writing at its start: it is read through that, never
  /// by its name again, which someone else may give to another file
  /// meanwhile. On a failure no part of the copy is left.
  virtual IoResult CopyFile(std::string_view from, std::string_view to,
                            FileId* copy) = 0;
  /// Forces the directory entries of the directory holding @a name to the
  /// disk, so that a rename there outlives a power cut.
  virtual IoResult SyncDirectoryOf(std::string_view name) = 0;
  /// Erases a file; a read-only one fails with kDosAccessDenied.
  virtual IoResult EraseFile(std::string_view name) = 0;
  /// EraseFile for a file the run made itself: a read-only one too.
  virtual IoResult EraseEvenReadOnlyFile(std::string_view name) = 0;
  /// Whether a file could stand under @a name (of @a kind, so with the 8.3
  /// cut where it is composed) as far as the length of the name goes: the
  /// whole name within what the system takes as a name, each of its parts
  /// within what a directory takes. Otherwise the code of a name too long
  /// for the system, with the name and the reason. Looks at
  /// nothing else and changes nothing, so that a run can learn before it
  /// begins whether the names it will make can be made at all; a stored
  /// name from StoredNameBeside can be tried for a file not yet made there.
  virtual IoResult CheckNameFits(std::string_view name, NameKind kind) = 0;
  /// What, if anything, would keep the file stored under @a stored from
  /// being replaced as the merge does it: a new file made in its directory
  /// and renamed over it, the old file given the second name
  /// @a secondName (composed, in another directory). The first bar found
  /// is told in @a failure with the code its step would fail with. Looks
  /// and changes nothing, so that a run can stop before it begins.
  virtual ReplaceBar FindReplaceBar(const StoredName& /*stored*/,
                                    std::string_view /*secondName*/,
                                    IoResult* /*failure*/) {
    return ReplaceBar::kNone;
  }
  /// Whether @a name is a symbolic link itself, whether or not it leads to
  /// anything.
  virtual bool IsSymbolicLink(std::string_view name) = 0;
  /// Whether both names lead to one file, by any of its names (through
  /// links, second names or letter case); false when either is missing.
  virtual bool IsSameFileByAnyName(std::string_view first,
                                   std::string_view second) = 0;
  /// Whether both names, symbolic links followed, are one directory entry
  /// (one name of a file, not merely the same file under a second name).
  virtual bool IsSameDirectoryEntry(std::string_view first,
                                    std::string_view second) = 0;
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
  virtual IoResult LockDirectoriesOf(
      const std::vector<std::string>& names,
      const std::function<void()>& beforeWaiting) = 0;
  /// Finds the first directory entry of any kind matching a DOS wildcard
  /// pattern such as "C:\TAGS\JQTDUPES.*"; @a name is the entry's name alone,
  /// as stored. kDosNoMoreFiles when nothing matches.
  virtual IoResult FindFirst(std::string_view pattern, std::string* name) = 0;
  /// Every directory entry that FindFirst could find for @a pattern, in the
  /// order the directory returns them. kDosNoMoreFiles when nothing
  /// matches; a directory that cannot be read to its end fails with the
  /// code of the failure.
  virtual IoResult FindAll(std::string_view pattern,
                           std::vector<FoundEntry>* found) = 0;
  /// The name under which the file @a name is stored; a symbolic link is
  /// followed to the file it leads to.
  virtual IoResult ResolveName(std::string_view name,
                               StoredName* storedName) = 0;
  /// The entry's own name in a stored name, without its directory.
  virtual std::string LeafOf(const StoredName& storedName) = 0;
  /// The stored name of the entry @a leaf in the directory of the stored
  /// name @a beside (which may be gone), as ResolveName gives it.
  virtual StoredName StoredNameBeside(const StoredName& beside,
                                      std::string_view leaf) = 0;

  // Filter runs: the message comes on standard input and the result goes
  // to standard output, with the console on standard error.

  /// Makes a new private work directory the current one and, when
  /// @a spoolInput, copies standard input into the file "-" there: up to
  /// its end or a bound, and then, as a read of "-" comes to the end of
  /// what is there, further.
  /// From then on the end of the run removes the directory, and, unless
  /// SendToOutput has been called, sends standard input to standard output
  /// as it came (when @a spoolInput).
  virtual IoResult StartFilter(bool spoolInput) = 0;
  /// @a name as a full name, from the current directory; a name that is
  /// full already comes back as it is.
  virtual std::string FullName(std::string_view name) = 0;
  /// Writes the file @a name whole to standard output, its CR LF line ends
  /// turned into LF when @a lfLineEnds, and flushes it there.
  virtual IoResult SendToOutput(std::string_view name, bool lfLineEnds) = 0;
  /// Opens the message of a filter run for reading once more, as it came:
  /// what was spooled, then the rest of standard input as it is needed,
  /// kept in the spool while it may yet have to go out in place of the new
  /// message.
  virtual IoResult OpenFilterInput(FileId* file) = 0;
  /// Opens a file that stands for standard output, for the new message of
  /// a filter run. What is written to it is held back, up to a bound, and
  /// goes out past it; SyncFile sends the rest and forces standard output
  /// to the disk where it is a file: from then on the message is out.
  virtual IoResult OpenFilterOutput(FileId* file) = 0;
  /// Ends the output of a filter run whose new message is not out whole:
  /// standard input goes to standard output as it came (in place of what
  /// went out of the message, where standard output is a file; else what
  /// went out stays, and a diagnostic says so), and is flushed there.
  /// Does nothing in any other run, or once called.
  virtual IoResult SendInputToOutput() = 0;

  /// Writes a diagnostic line, "program: " and @a text, to standard error.
  virtual void WriteDiagnostic(std::string_view text) = 0;
  /// What went wrong: "name: the system's reason" for a failure the system
  /// told the reason of, else what its code means.
  virtual std::string DescribeFailure(const IoResult& failure) = 0;
  /// The path of the file @a name means, as the file system has it (the
  /// form the failure reports use), for naming the file on standard error.
  /// A composed name (@a kind) is shown cut as it is made.
  virtual std::string SystemName(std::string_view name, NameKind kind) = 0;

  // Console, keyboard, clock, process.

  /// Writes a piece of console text; "\n" ends a line.
  virtual void WriteConsole(std::string_view text) = 0;
  /// Writes a piece of a library's text (a tag line) to the console as it
  /// goes into the message. Only its look on a UTF-8 terminal may differ
  /// from WriteConsole's: text that is not UTF-8 shows in the legacy
  /// character set the user names (JQT_CHARSET) rather than in the
  /// program's own.
  virtual void WriteTagText(std::string_view text) { WriteConsole(text); }
  /// Marks where the console text begins that a terminal shows again when
  /// the run is stopped (Ctrl-Z) and resumed (fg) while it waits for the
  /// next key: from here to that key, such as a tag and its prompt, which
  /// the shell's own lines may have pushed away meanwhile.
  virtual void MarkRedrawStart() {}
  /// Shows the break mark ("^C" and a line end) unless the terminal has
  /// shown the caret itself.
  virtual void WriteBreakMark() = 0;
  /// Waits for one key without echo. A break while waiting returns at once
  /// (BreakRequested then says so); the end of input gives kKeyEscape.
  virtual int ReadKey() = 0;
  /// Whether the user has asked to break the run off (Ctrl-C).
  virtual bool BreakRequested() = 0;
  virtual TimeOfDay GetTimeOfDay() = 0;
  /// Waits about @a milliseconds, for a file system's clock to move on.
  virtual void Pause(int milliseconds) = 0;
  /// The program's arguments, without the program name.
  virtual std::vector<std::string> GetArguments() = 0;
  /// The value of the environment variable @a name; empty when unset.
  virtual std::string GetEnvironmentValue(std::string_view /*name*/) {
    return {};
  }
  /// Reads all of standard input into @a text: kDosBreak when a break
  /// cuts the read short.
  virtual IoResult ReadStandardInput(std::string* /*text*/) {
    return kDosInvalidFunction;
  }
  /// Ends this program by running the program @a name in its place, with
  /// @a arguments: the one beside this program, else the first on PATH.
  /// The console is flushed first; the directory locks go with this
  /// program, so that the program run can take them. Returns only when it
  /// cannot be run: kDosFileNotFound when there is none.
  virtual IoResult RunProgramInstead(
      std::string_view /*name*/,
      const std::vector<std::string>& /*arguments*/) {
    return kDosInvalidFunction;
  }
  /// The full path of the directory @a directory (empty: the current one),
  /// absolute, with every symbolic link resolved, as the system writes it.
  /// A platform without one fails, and the caller does without.
  virtual IoResult GetRealDirectory(std::string_view /*directory*/,
                                    std::string* /*path*/) {
    return kDosPathNotFound;
  }
  /// Makes the directory @a path (a full path) and each missing one above
  /// it, for the user alone; those that exist stay as they are.
  virtual IoResult MakePrivateDirectories(std::string_view /*path*/) {
    return kDosAccessDenied;
  }
  /// Flushes the console, restores the terminal and ends the process.
  [[noreturn]] virtual void Exit(int code) = 0;
};

}  // namespace jqt

#endif  // JQT_PLATFORM_PLATFORM_H_
