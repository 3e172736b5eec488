/*
 * Runs the program's file, console, clock and exit calls against the real file system while a test
 * watches and steers them. File operations go through one gate that logs a line and decides
 * whether to simulate a failure, and otherwise pass on to the POSIX base class. Names of open
 * descriptors are kept in a map, so operations that get only a descriptor can still be logged by
 * name. Filter output, console text and diagnostics gather in strings, and exit becomes an
 * exception that RunToExit turns back into a code. The free functions at the end prepare and
 * inspect the files tests work on.
 */
#include "tests/test_platform.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <mutex>
#include <sstream>

#include "common/library_files.h"
#include "common/record_file.h"

namespace jqt {

namespace {

// An argument list with nothing in it, for the base class; a test's arguments come from
// GetArguments instead.
char* kNoArgv[] = {nullptr};

// Stored names begin with a NUL byte; the log shows the path after it.
// A name drawn for a work file shows as the pattern it was drawn from
// ("./JQM?????.TMP"), so that the log is the same on every run.
std::string Shown(std::string_view name) {
  if (!name.empty() && name[0] == '\0') name.remove_prefix(1);
  std::string shown(name);
  size_t leaf = shown.find_last_of("/\\") + 1;  // npos + 1 is 0
  std::string_view pattern = WorkFilePatternOf(shown.substr(leaf));
  // Only the marked positions are overwritten, counted from the start of the leaf. In
  // "./JQM12345.TMP" the leaf starts at 2, so the marks at 3 to 7 of the pattern land on 5 to 9 of
  // the path. A name drawn from no pattern gives an empty one and stays as it is.
  for (size_t i = 0; i < pattern.size(); ++i) {
    if (pattern[i] == kFreshNameMark) shown[leaf + i] = kFreshNameMark;
  }
  return shown;
}

}  // namespace

TestPlatform::TestPlatform() : PosixPlatform(0, kNoArgv) {}

// Takes a pointer rather than the descriptor's value because callers nest the opening call in the
// argument list: the value is read here, after that call has filled it in. After a failure it is
// not read at all.
IoResult TestPlatform::Opened(IoResult result, std::string_view name,
                              const FileId* file) {
  if (result == kDosOk) openNames_[*file] = Shown(name);
  return result;
}

// Gives "?" for a descriptor that was not recorded by an open or has been closed since, so logging
// such an operation does not itself fail.
std::string TestPlatform::NameOf(FileId file) const {
  auto it = openNames_.find(file);
  return it == openNames_.end() ? std::string("?") : it->second;
}

std::vector<std::string> TestPlatform::OpenFileNames() const {
  std::vector<std::string> names;
  for (const auto& [file, name] : openNames_) names.push_back(name);
  return names;
}

// Logs the operation, failed or not, and tells the caller whether to return failCode instead of
// doing it. The text matters: tests match on its start, so a changed wording changes which
// operations they hit.
bool TestPlatform::Fails(const std::string& what) {
  // Called before the lock is taken, so the hook may itself use the platform; the mutex is not
  // recursive and would deadlock on a nested operation.
  if (beforeFileOp) beforeFileOp(what);
  // The log is kept by whichever thread makes an operation.
  static std::mutex mutex;
  std::lock_guard lock(mutex);
  // The size before the entry is added, so numbers start at 0: failAt 0 fails the first operation,
  // and a negative failAt none.
  int64_t number = static_cast<int64_t>(fileOps.size());
  fileOps.push_back(what);
  // The count falls only on operations that match. With failOpStart "WriteFile" and failOpCount 2,
  // two writes pass, the third fails, and the count then goes below zero so later ones pass again.
  // It is a plain prefix: "ReadFile" matches "ReadFileAt" too, unless a blank follows it.
  if (!failOpStart.empty() && what.rfind(failOpStart, 0) == 0 &&
      failOpCount-- == 0) {
    return true;
  }
  return number == failAt;
}

IoResult TestPlatform::ProbeFile(std::string_view name) {
  if (Fails("ProbeFile " + Shown(name))) return failCode;
  return PosixPlatform::ProbeFile(name);
}

IoResult TestPlatform::OpenForReading(std::string_view name, FileId* file) {
  if (Fails("OpenForReading " + Shown(name))) return failCode;
  return Opened(PosixPlatform::OpenForReading(name, file), name, file);
}

IoResult TestPlatform::OpenForUpdate(std::string_view name, FileId* file) {
  if (Fails("OpenForUpdate " + Shown(name))) return failCode;
  return Opened(PosixPlatform::OpenForUpdate(name, file), name, file);
}

IoResult TestPlatform::CreateFile(std::string_view name, NameKind kind,
                                  FileId* file) {
  if (Fails("CreateFile " + Shown(name))) return failCode;
  return Opened(PosixPlatform::CreateFile(name, kind, file), name, file);
}

IoResult TestPlatform::RewriteFile(std::string_view name, NameKind kind,
                                   FileId* file) {
  if (Fails("RewriteFile " + Shown(name))) return failCode;
  return Opened(PosixPlatform::RewriteFile(name, kind, file), name, file);
}

IoResult TestPlatform::TakeOverFile(std::string_view from,
                                    std::string_view pattern, StoredName* made,
                                    FileId* file) {
  if (Fails("TakeOverFile " + Shown(from))) return failCode;
  // Kept apart from the call to Opened: the order in which arguments are evaluated is not fixed,
  // so *made could be read there before it was filled in.
  IoResult result = PosixPlatform::TakeOverFile(from, pattern, made, file);
  return Opened(result, *made, file);
}

IoResult TestPlatform::CutFile(FileId file) {
  if (Fails("CutFile " + NameOf(file))) return failCode;
  return PosixPlatform::CutFile(file);
}

// Both ways of making a fresh file are logged through here as "CreateFile" with the pattern in
// place of the drawn name. The drawn name does not exist yet at this point, and the log line is
// the same for each run.
bool TestPlatform::FreshFileFails(std::string_view beside,
                                  std::string_view pattern) {
  StoredName where;
  (void)PosixPlatform::ResolveName(beside, &where);
  return Fails("CreateFile " +
               Shown(PosixPlatform::StoredNameBeside(where, pattern)));
}

IoResult TestPlatform::CreateFreshFile(std::string_view beside,
                                       std::string_view pattern,
                                       std::string_view model, StoredName* made,
                                       FileId* file) {
  if (FreshFileFails(beside, pattern)) return failCode;
  IoResult result =
      PosixPlatform::CreateFreshFile(beside, pattern, model, made, file);
  return Opened(result, *made, file);
}

IoResult TestPlatform::CreateFreshFileLike(std::string_view beside,
                                           std::string_view pattern,
                                           FileId model, StoredName* made,
                                           FileId* file) {
  if (FreshFileFails(beside, pattern)) return failCode;
  IoResult result =
      PosixPlatform::CreateFreshFileLike(beside, pattern, model, made, file);
  return Opened(result, *made, file);
}

IoResult TestPlatform::ReadFile(FileId file, char* buffer, size_t size,
                                size_t* got) {
  if (Fails("ReadFile " + NameOf(file))) return failCode;
  return PosixPlatform::ReadFile(file, buffer, size, got);
}

IoResult TestPlatform::ReadFileAt(FileId file, int64_t offset, char* buffer,
                                  size_t size, size_t* got) {
  if (Fails("ReadFileAt " + NameOf(file))) return failCode;
  return PosixPlatform::ReadFileAt(file, offset, buffer, size, got);
}

IoResult TestPlatform::WriteFile(FileId file, const char* data, size_t size) {
  if (Fails("WriteFile " + NameOf(file))) return failCode;
  return PosixPlatform::WriteFile(file, data, size);
}

IoResult TestPlatform::SeekFile(FileId file, int64_t offset) {
  if (Fails("SeekFile " + NameOf(file))) return failCode;
  return PosixPlatform::SeekFile(file, offset);
}

IoResult TestPlatform::GetFileSize(FileId file, int64_t* size) {
  if (Fails("GetFileSize " + NameOf(file))) return failCode;
  return PosixPlatform::GetFileSize(file, size);
}

IoResult TestPlatform::GetFileStamp(FileId file, FileStamp* stamp) {
  if (Fails("GetFileStamp " + NameOf(file))) return failCode;
  return PosixPlatform::GetFileStamp(file, stamp);
}

IoResult TestPlatform::GetNameStamp(std::string_view name, FileStamp* stamp) {
  if (Fails("GetNameStamp " + Shown(name))) return failCode;
  return PosixPlatform::GetNameStamp(name, stamp);
}

IoResult TestPlatform::MapWindow(FileId file, int64_t offset, size_t size,
                                 const char** data, size_t* mapped) {
  if (Fails("MapWindow " + NameOf(file))) return failCode;
  // A limit of 0 makes mapping fail with a code of its own, so a test can drive callers down the
  // path they take without a mapping. The attempt is logged all the same.
  if (windowLimit == 0) return kDosInvalidFunction;
  // The limit cuts the request short: 10000 bytes under a limit of 4096 ask for 4096. Callers must
  // go by *mapped, not by the size they asked for.
  IoResult code = PosixPlatform::MapWindow(
      file, offset, std::min(size, windowLimit), data, mapped);
  // Runs after the mapping is made and before the caller reads it, which lets a test change the
  // file beneath a live window.
  if (code == kDosOk && whileMapped) whileMapped();
  return code;
}

IoResult TestPlatform::UnmapWindow(const char* data, size_t mapped) {
  // The window is released even when a failure is simulated, so the test process does not pile up
  // mappings.
  if (Fails("UnmapWindow")) {
    (void)PosixPlatform::UnmapWindow(data, mapped);
    return failCode;
  }
  return PosixPlatform::UnmapWindow(data, mapped);
}

IoResult TestPlatform::SyncFile(FileId file) {
  if (Fails("SyncFile " + NameOf(file))) return failCode;
  // What was written to the filter's output reaches the output string here, at the first sync.
  // Opening the descriptor's /proc entry reads from the start, wherever the write position stands.
  // The flag keeps a second sync from adding the text twice.
  if (file == filterOutput_ && !outputSent_) {
    outputSent_ = true;
    output += ReadFileBytes("/proc/self/fd/" + std::to_string(file));
  }
  return skipSyncs ? kDosOk : PosixPlatform::SyncFile(file);
}

IoResult TestPlatform::CloseFile(FileId file) {
  // A failed close still releases the descriptor, as close(2) does.
  IoResult result = PosixPlatform::CloseFile(file);
  // Looked up before the entry is erased, since the log line needs it. The entry has to go because
  // the system hands the same number out again for a later file; filterOutput_ is reset for the
  // same reason, or SyncFile would take that file for the output.
  std::string name = NameOf(file);
  openNames_.erase(file);
  if (file == filterOutput_) filterOutput_ = kNoFile;
  if (Fails("CloseFile " + name)) return failCode;
  return result;
}

IoResult TestPlatform::CheckReplaceable(std::string_view name) {
  if (Fails("CheckReplaceable " + Shown(name))) return failCode;
  return PosixPlatform::CheckReplaceable(name);
}

IoResult TestPlatform::ReplaceFile(std::string_view from, std::string_view to) {
  if (Fails("ReplaceFile " + Shown(from) + " " + Shown(to))) {
    return failCode;
  }
  return PosixPlatform::ReplaceFile(from, to);
}

IoResult TestPlatform::ReplaceEvenReadOnlyFile(std::string_view from,
                                               std::string_view to) {
  if (Fails("ReplaceEvenReadOnlyFile " + Shown(from) + " " + Shown(to))) {
    return failCode;
  }
  return PosixPlatform::ReplaceEvenReadOnlyFile(from, to);
}

// The log line names neither the held descriptor nor overReadOnly, so calls differing only in
// those look alike in it.
IoResult TestPlatform::ReplaceWithHeldFile(FileId held, std::string_view from,
                                           std::string_view to,
                                           bool overReadOnly) {
  if (Fails("ReplaceWithHeldFile " + Shown(from) + " " + Shown(to))) {
    return failCode;
  }
  return PosixPlatform::ReplaceWithHeldFile(held, from, to, overReadOnly);
}

IoResult TestPlatform::LinkFile(std::string_view from, std::string_view to) {
  if (Fails("LinkFile " + Shown(from) + " " + Shown(to))) return failCode;
  // Unlike the one-off failures above, this code is returned for every link as long as it is set.
  if (linkFailCode != kDosOk) return linkFailCode;
  return PosixPlatform::LinkFile(from, to);
}

IoResult TestPlatform::CopyFile(std::string_view from, std::string_view to,
                                FileId* copy) {
  if (Fails("CopyFile " + Shown(from) + " " + Shown(to))) return failCode;
  return Opened(PosixPlatform::CopyFile(from, to, copy), to, copy);
}

IoResult TestPlatform::SyncDirectoryOf(std::string_view name) {
  if (Fails("SyncDirectoryOf " + Shown(name))) return failCode;
  return skipSyncs ? kDosOk : PosixPlatform::SyncDirectoryOf(name);
}

IoResult TestPlatform::EraseEvenReadOnlyFile(std::string_view name) {
  if (Fails("EraseEvenReadOnlyFile " + Shown(name))) return failCode;
  return PosixPlatform::EraseEvenReadOnlyFile(name);
}

// Only learns about a name: no file operation, so never logged or failed.

// The tests run in one process, where locks would only meet themselves;
// taking turns is tested with the built programs.
IoResult TestPlatform::LockDirectoriesOf(const std::vector<std::string>&,
                                         const std::function<void()>&) {
  // Left out of the log, so locking does not shift the operation numbers failAt counts by.
  return kDosOk;
}

IoResult TestPlatform::EraseFile(std::string_view name) {
  if (Fails("EraseFile " + Shown(name))) return failCode;
  return PosixPlatform::EraseFile(name);
}

IoResult TestPlatform::FindAll(std::string_view pattern,
                               std::vector<FoundEntry>* found) {
  if (Fails("FindAll " + Shown(pattern))) return failCode;
  return PosixPlatform::FindAll(pattern, found);
}

IoResult TestPlatform::StartFilter(bool spoolInput) {
  if (Fails(spoolInput ? "StartFilter spooling" : "StartFilter")) {
    return failCode;
  }
  // Set only on success: after a failed start SendInputToOutput has nothing to do and returns
  // kDosOk.
  filterStarted_ = true;
  spooling_ = spoolInput;
  return kDosOk;
}

IoResult TestPlatform::SendToOutput(std::string_view name, bool lfLineEnds) {
  // Set before the failure check, so even a send that fails keeps SendInputToOutput from adding
  // the input afterwards.
  outputSent_ = true;
  if (Fails("SendToOutput " + Shown(name))) return failCode;
  std::string text = ReadFileBytes(PathFor(name));
  if (lfLineEnds) {
    // Only a CR directly before an LF is dropped. The search starts over from the front after each
    // one, so CR CR LF ends as a bare LF.
    for (size_t at; (at = text.find("\r\n")) != std::string::npos;) {
      text.erase(at, 1);
    }
  }
  output += text;
  return kDosOk;
}

IoResult TestPlatform::OpenFilterInput(FileId* file) {
  if (Fails("OpenFilterInput")) return failCode;
  return Opened(PosixPlatform::OpenForReading("-", file), "-", file);
}

IoResult TestPlatform::OpenFilterOutput(FileId* file) {
  if (Fails("OpenFilterOutput")) return failCode;
  // An anonymous file in memory stands in for standard output; the text is only a label. Its
  // contents are collected by SyncFile, so output written but not synced does not show up in the
  // output string.
  int fd = memfd_create("standard output", MFD_CLOEXEC);
  if (fd < 0) return kDosWriteError;
  *file = filterOutput_ = fd;
  openNames_[fd] = "<standard output>";
  return kDosOk;
}

IoResult TestPlatform::SendInputToOutput() {
  // Passes the input through unchanged only when a spooling filter run has sent nothing yet. In
  // the other cases it succeeds without a log entry.
  if (!filterStarted_ || !spooling_ || outputSent_) return kDosOk;
  outputSent_ = true;
  if (Fails("SendInputToOutput")) return failCode;
  output += ReadFileBytes(PathFor("-"));
  return kDosOk;
}

void TestPlatform::WriteDiagnostic(std::string_view text) {
  diagnostics += std::string(text) + "\n";
}

std::string TestPlatform::DescribeFailure(const IoResult& failure) {
  return "failure " + std::to_string(failure.code);
}

void TestPlatform::WriteConsole(std::string_view text) {
  // Counts calls, not characters; BreakRequested measures by this. The break mark is not counted.
  ++consoleWrites_;
  console += text;
}

void TestPlatform::WriteBreakMark() {
  breakMarkWritten = true;
  console += "^C\n";
}

int TestPlatform::ReadKey() {
  // Once the scripted keys run out, Escape is returned without end, so a run that asks for more
  // keys than planned does not hang. The cast below keeps high bytes positive: 0xE9 gives 233, not
  // -23.
  if (nextKey_ >= keys.size()) return kKeyEscape;
  return static_cast<unsigned char>(keys[nextKey_++]);
}

bool TestPlatform::BreakRequested() {
  // With breakAtWrite 2 this turns true at the second console write and stays true; 0 asks for a
  // break from the start, a negative value never.
  return breakAtWrite >= 0 && consoleWrites_ >= breakAtWrite;
}

TimeOfDay TestPlatform::GetTimeOfDay() { return time; }

std::vector<std::string> TestPlatform::GetArguments() { return arguments; }

// Throwing keeps the code after the call from running, as a real exit would, but unwinds the
// stack, so destructors on the way do run.
void TestPlatform::Exit(int code) { throw ExitCalled{code}; }

int RunToExit(const std::function<void()>& body) {
  try {
    body();
  } catch (const ExitCalled& exit) {
    return exit.code;
  }
  ADD_FAILURE() << "the run returned instead of ending the program";
  return -1;
}

std::string TestPlatform::GetEnvironmentValue(std::string_view name) {
  // The "=" belongs to the prefix, so asking for TMP does not find "TMPDIR=/x". The first match
  // wins, and an unset name gives the same empty string as an empty setting.
  std::string prefix = std::string(name) + "=";
  for (const std::string& setting : environment) {
    if (setting.starts_with(prefix)) return setting.substr(prefix.size());
  }
  return {};
}

// Makes a new directory and moves the whole process into it, so relative names in tests land
// there. Nested ones must end in reverse order, as scopes do, for each to return to the right
// place.
ScopedTempDir::ScopedTempDir() {
  char current[4096];
  if (getcwd(current, sizeof current) != nullptr) previous_ = current;
  const char* base = getenv("TMPDIR");
  std::string pattern = std::string(base ? base : "/tmp") + "/jqt-test-XXXXXX";
  // mkdtemp writes the drawn name into its argument, so it needs a writable, NUL-terminated copy.
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back('\0');
  if (mkdtemp(buffer.data()) == nullptr) {
    ADD_FAILURE() << "mkdtemp failed";
    return;
  }
  path_ = buffer.data();
  if (chdir(path_.c_str()) != 0) ADD_FAILURE() << "chdir failed";
}

ScopedTempDir::~ScopedTempDir() {
  if (!previous_.empty() && chdir(previous_.c_str()) != 0) {
    ADD_FAILURE() << "chdir back failed";
  }
  // Empty when mkdtemp failed; there is then nothing to remove.
  if (!path_.empty()) {
    // Read-only entries must be writable again for rm to take them as any
    // user; chmod -R does that.
    std::string command =
        "chmod -R u+w '" + path_ + "' && rm -rf '" + path_ + "'";
    if (system(command.c_str()) != 0) ADD_FAILURE() << "cleanup failed";
  }
}

void WriteFileBytes(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
  if (!out) ADD_FAILURE() << "cannot write " << path;
}

// A missing file reads as an empty string without a test failure; PathExists tells the two apart.
std::string ReadFileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

bool PathExists(const std::string& path) {
  struct stat st;
  // lstat does not follow links, so a link whose target is gone still counts as existing.
  return lstat(path.c_str(), &st) == 0;
}

std::vector<std::string> ListDirectory(const std::string& path) {
  std::vector<std::string> names;
  if (DIR* dir = opendir(path.c_str())) {
    while (struct dirent* entry = readdir(dir)) {
      std::string name = entry->d_name;
      if (name != "." && name != ".." && name != kLockFileName) {
        names.push_back(name);
      }
    }
    closedir(dir);
  }
  // readdir promises no order; sorting lets tests compare against a fixed list.
  std::sort(names.begin(), names.end());
  return names;
}

// Lists what filter runs left in a temporary directory. A directory named "jqt-" and digits is not
// reported itself, only its entries, and a "kept" directory inside is replaced by its own: an
// empty jqt-1000 adds nothing, a file in it adds "jqt-1000/name".
std::vector<std::string> ListFilterLeftovers(const std::string& tmpDir) {
  std::vector<std::string> left;
  for (const std::string& name : ListDirectory(tmpDir)) {
    // substr throws when the start lies past the end, hence the cap for names shorter than four
    // characters.
    std::string digits = name.substr(std::min<size_t>(name.size(), 4));
    struct stat st;
    bool userDirectory =
        name.starts_with("jqt-") && !digits.empty() &&
        digits.find_first_not_of("0123456789") == std::string::npos &&
        lstat((tmpDir + "/" + name).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
    if (!userDirectory) {
      left.push_back(name);
      continue;
    }
    for (const std::string& inner : ListDirectory(tmpDir + "/" + name)) {
      // The directory a run keeps for the next stands for its entries.
      std::string path = tmpDir + "/" + name + "/" + inner;
      bool kept = inner == "kept" && lstat(path.c_str(), &st) == 0 &&
                  S_ISDIR(st.st_mode);
      if (!kept) {
        left.push_back(name + "/" + inner);
        continue;
      }
      for (const std::string& held : ListDirectory(path)) {
        left.push_back(name + "/kept/" + held);
      }
    }
  }
  return left;
}

std::vector<std::string> ListWorkFiles(const std::string& path) {
  std::vector<std::string> names = ListDirectory(path);
  std::erase_if(names, [](const std::string& name) {
    return WorkFilePatternOf(name).empty();
  });
  return names;
}

void SetReadOnly(const std::string& path, bool readOnly) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0) {
    ADD_FAILURE() << "no " << path;
    return;
  }
  // Only the owner's write bit changes: 0644 becomes 0444 and back.
  mode_t mode = readOnly ? (st.st_mode & ~S_IWUSR) : (st.st_mode | S_IWUSR);
  chmod(path.c_str(), mode);
}

bool MakeSocket(const std::string& path) {
  struct sockaddr_un address = {};
  address.sun_family = AF_UNIX;
  // The path must leave room for the closing NUL, which the zeroed address supplies.
  if (path.size() >= sizeof address.sun_path) return false;
  path.copy(address.sun_path, path.size());
  int fd = socket(AF_UNIX, SOCK_STREAM, 0);
  if (fd < 0) return false;
  bool bound = bind(fd, reinterpret_cast<const struct sockaddr*>(&address),
                    sizeof address) == 0;
  // Closing the descriptor leaves the socket's name in the directory, which is what the caller is
  // after.
  close(fd);
  return bound;
}

std::string Records(const std::vector<int32_t>& values) {
  std::string bytes;
  for (int32_t value : values) {
    char record[kRecordSize];
    EncodeRecord(value, record);
    // Appended by size because a record may contain zero bytes and has no terminator.
    bytes.append(record, kRecordSize);
  }
  return bytes;
}

// The last line gets its line end too: {"a", "b"} gives six bytes, and an empty list an empty
// string.
std::string CrLfLines(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\r\n";
  return text;
}

}  // namespace jqt
