/*
 * Acts as a small DOS-like machine in memory, with files, directories, console, keys and a clock.
 * A name goes through PathOf and KeyOf to a key in entries_ or directories_. An entry shares its
 * MemoryFile with other names, open handles and the mapped window, so the bytes outlive an erased
 * or replaced name while something still holds them. File operations count themselves through
 * Fails, which makes one chosen call return failCode, while use of a handle that is not open
 * aborts in Misuse. Writes and cuts reach the window through ShowInWindow.
 */
#include "fuzz/memory_platform.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common/dos_strings.h"
#include "common/file_rules.h"
#include "platform/dos_names.h"

namespace jqt {

namespace {

// Stored names (from ResolveName) begin with this byte and hold a key.
constexpr char kStoredMark = '\0';

// A call no correct program makes: the fuzzer is to see it as a crash.
[[noreturn]] void Misuse(const char* what) {
  std::fprintf(stderr, "memory platform misused: %s\n", what);
  std::abort();
}

// A key without a slash has the empty parent, which stands for the root throughout.
std::string ParentOf(const std::string& key) {
  size_t slash = key.find_last_of('/');
  return slash == std::string::npos ? std::string() : key.substr(0, slash);
}

std::string LeafOfPath(std::string_view path) {
  size_t slash = path.find_last_of('/');
  return std::string(slash == std::string_view::npos ? path
                                                     : path.substr(slash + 1));
}

}  // namespace

// Counts the call and tells whether it is the one to fail. failAt is a zero-based index over all
// counted calls: with 2, the third one fails. The caller must then return failCode, and failedOp
// keeps the operation's name for the report.
bool MemoryPlatform::Fails(const char* operation) {
  if (fileOps++ != failAt) return false;
  failedOp = operation;
  return true;
}

// Turns a name into the normal path used inside. A stored name is already such a path and loses
// just its mark; running it through the DOS conversion again could change it. Other names are
// converted, and cut to short names unless typed.
std::string MemoryPlatform::PathOf(std::string_view name, NameKind kind) const {
  if (!name.empty() && name[0] == kStoredMark) {
    return std::string(name.substr(1));
  }
  std::string path = DosNameToPath(name);
  if (kind != NameKind::kTyped) path = CutToShortName(path);
  std::string normal;
  size_t pos = 0;
  // Joins the parts again without empty ones and single dots, so A//./B and /A/B both become A/B.
  // The loop runs while pos equals the size too, which lets an empty path pass once and stay
  // empty.
  while (pos <= path.size()) {
    size_t end = std::min(path.find('/', pos), path.size());
    std::string_view part = std::string_view(path).substr(pos, end - pos);
    if (!part.empty() && part != ".") {
      if (!normal.empty()) normal += '/';
      normal += part;
    }
    pos = end + 1;
  }
  return normal;
}

// The path in upper case, under which entries_ and directories_ are searched. Spellings that
// differ in letter case thus meet in one entry, while the entry keeps the spelling for display.
std::string MemoryPlatform::KeyOf(std::string_view name, NameKind kind) const {
  std::string key = PathOf(name, kind);
  UpcaseString(key);
  return key;
}

// Looks at the nearest parent alone: A/B/C needs A/B in directories_, and A is not asked for. The
// root needs no entry.
DosCode MemoryPlatform::CheckDirectoryOf(const std::string& key) const {
  std::string parent = ParentOf(key);
  if (parent.empty() || directories_.count(parent) != 0) return kDosOk;
  return kDosPathNotFound;
}

// On success points entry into entries_, so the pointer must not be used once that entry is
// erased. On any other code it is left as it was. A directory gives access denied, an empty name
// file not found.
DosCode MemoryPlatform::FindEntry(std::string_view name, Entry** entry) {
  std::string key = KeyOf(name);
  if (key.empty() || directories_.count(key) != 0) {
    return key.empty() ? kDosFileNotFound : kDosAccessDenied;
  }
  // The condition holds for any code other than zero, so kDosOk lets the search go on.
  if (DosCode code = CheckDirectoryOf(key)) return code;
  auto found = entries_.find(key);
  if (found == entries_.end()) return kDosFileNotFound;
  *entry = &found->second;
  return kDosOk;
}

MemoryPlatform::OpenFile& MemoryPlatform::Handle(FileId file) {
  auto found = open_.find(file);
  if (found == open_.end()) Misuse("a file that is not open");
  return found->second;
}

// Each open gets its own position, starting at 0, over shared bytes. Ids count up and are not
// handed out again, so a closed id is caught by Handle instead of reaching a later file.
FileId MemoryPlatform::Open(std::shared_ptr<MemoryFile> file, bool writable) {
  FileId id = nextFile_++;
  open_[id] = OpenFile{std::move(file), 0, writable};
  return id;
}

// Sets up a file outside the counted operations. An entry under the same key is replaced by a new
// MemoryFile, while handles on the old one keep the old bytes. The parent directory is not checked
// or made.
void MemoryPlatform::PutFile(std::string_view name, std::string bytes,
                             bool readOnly) {
  std::string key = KeyOf(name);
  auto file = std::make_shared<MemoryFile>();
  file->bytes = std::move(bytes);
  file->readOnly = readOnly;
  entries_[key] = Entry{LeafOfPath(PathOf(name)), file};
}

// Adds this one directory and none of its parents; the value kept is the leaf as spelt, which
// searches return.
void MemoryPlatform::MakeDirectory(std::string_view name) {
  std::string key = KeyOf(name);
  directories_[key] = LeafOfPath(PathOf(name));
}

const MemoryFile* MemoryPlatform::FindFile(std::string_view name) const {
  auto found = entries_.find(KeyOf(name));
  return found == entries_.end() ? nullptr : found->second.file.get();
}

// Parents come from the key and so are in upper case, while the leaf keeps its stored spelling:
// key DIR/READ.TXT with the name Read.txt is listed as DIR/Read.txt. Sorting afterwards gives an
// order that depends on these texts and not on the keys.
std::vector<std::string> MemoryPlatform::ListFiles() const {
  std::vector<std::string> names;
  for (const auto& [key, entry] : entries_) {
    std::string parent = ParentOf(key);
    names.push_back(parent.empty() ? entry.name : parent + "/" + entry.name);
  }
  std::sort(names.begin(), names.end());
  return names;
}

IoResult MemoryPlatform::ProbeFile(std::string_view name) {
  if (Fails("ProbeFile")) return failCode;
  Entry* entry = nullptr;
  return FindEntry(name, &entry);
}

IoResult MemoryPlatform::OpenForReading(std::string_view name, FileId* file) {
  if (Fails("OpenForReading")) return failCode;
  Entry* entry = nullptr;
  if (DosCode code = FindEntry(name, &entry)) return code;
  *file = Open(entry->file, false);
  return kDosOk;
}

IoResult MemoryPlatform::OpenForUpdate(std::string_view name, FileId* file) {
  if (Fails("OpenForUpdate")) return failCode;
  Entry* entry = nullptr;
  if (DosCode code = FindEntry(name, &entry)) return code;
  if (entry->file->readOnly) return kDosAccessDenied;
  *file = Open(entry->file, true);
  return kDosOk;
}

IoResult MemoryPlatform::CreateFile(std::string_view name, NameKind kind,
                                    FileId* file) {
  if (Fails("CreateFile")) return failCode;
  return OpenToWrite(name, kind, true, file);
}

// Opens with the old bytes still in place and the position at 0. Bytes past the last write remain
// until CutFile removes them: 4 bytes written over 10 leave 10, and a cut then leaves 4.
IoResult MemoryPlatform::RewriteFile(std::string_view name, NameKind kind,
                                     FileId* file) {
  if (Fails("RewriteFile")) return failCode;
  return OpenToWrite(name, kind, false, file);
}

IoResult MemoryPlatform::CutFile(FileId file) {
  OpenFile& open = Handle(file);
  if (!open.writable) Misuse("a cut of a file opened for reading");
  if (Fails("CutFile")) return failCode;
  // Cuts at the handle's position; a position past the end makes the file longer, filled with zero
  // bytes.
  open.file->bytes.resize(open.pos, '\0');
  ++open.file->changes;
  ShowInWindow(*open.file);
  return kDosOk;
}

// Shared by CreateFile and RewriteFile, which differ in whether an existing file is emptied. Here
// an empty name is access denied, unlike in FindEntry, and a missing file is made.
DosCode MemoryPlatform::OpenToWrite(std::string_view name, NameKind kind,
                                    bool emptied, FileId* file) {
  std::string key = KeyOf(name, kind);
  if (key.empty() || directories_.count(key) != 0) return kDosAccessDenied;
  if (DosCode code = CheckDirectoryOf(key)) return code;
  auto found = entries_.find(key);
  std::string leaf = LeafOfPath(PathOf(name, kind));
  // A work file gets a fresh MemoryFile, so other names and open handles of the old one keep their
  // bytes. With the entry gone, the checks for read-only and linked files below do not apply to
  // it.
  if (kind == NameKind::kWorkFile && found != entries_.end()) {
    leaf = found->second.name;  // made anew under the entry's own name
    entries_.erase(found);
    found = entries_.end();
  }
  if (found != entries_.end()) {
    // Written in place, a file with a second name would change under both.
    if (found->second.file->readOnly || LinkCount(found->second.file) > 1) {
      return kDosAccessDenied;
    }
    if (emptied) {
      found->second.file->bytes.clear();
      ShowInWindow(*found->second.file);
    }
    *file = Open(found->second.file, true);
    return kDosOk;
  }
  auto made = std::make_shared<MemoryFile>();
  entries_[key] = Entry{leaf, made};
  *file = Open(made, true);
  return kDosOk;
}

// Gives a stored name, mark included, that no file or directory has yet. It makes no entry, so the
// caller must add one before the name counts as taken.
std::string MemoryPlatform::DrawFreshName(std::string_view beside,
                                          std::string_view pattern) {
  // The names are drawn from a counter: fixed, so that a run can be
  // repeated.
  std::string directory = ParentOf(PathOf(beside));
  for (;;) {
    std::string leaf(pattern);
    uint32_t draw = freshNames_++;
    // Writes the draw as a number in base n, the count of fresh characters, from the last mark to
    // the first. With two marks, draw n + 1 puts the second character in both places.
    for (size_t i = leaf.size(); i-- > 0;) {
      if (leaf[i] != kFreshNameMark) continue;
      leaf[i] = kFreshNameCharacters[draw % kFreshNameCharacters.size()];
      draw /= kFreshNameCharacters.size();
    }
    std::string path = directory.empty() ? leaf : directory + "/" + leaf;
    // The mark is a NUL, so it is added by count; a plain literal would end before it.
    std::string stored = std::string(1, kStoredMark) + path;
    // The test is made on the upper-case key, since two spellings that differ in case would share
    // an entry.
    std::string key = KeyOf(stored);
    if (entries_.count(key) == 0 && directories_.count(key) == 0) {
      return stored;
    }
  }
}

size_t MemoryPlatform::LinkCount(
    const std::shared_ptr<MemoryFile>& file) const {
  // Open files share it too, so the entries are counted.
  return static_cast<size_t>(std::count_if(
      entries_.begin(), entries_.end(),
      [&](const auto& entry) { return entry.second.file == file; }));
}

// Drops entries in the directory of beside that IsLeftoverFreshFile accepts for the pattern. An
// open handle on such a file keeps its bytes, and only the name goes.
void MemoryPlatform::SweepLeftovers(std::string_view beside,
                                    std::string_view pattern) {
  std::string directory = ParentOf(KeyOf(beside));
  std::erase_if(entries_, [&](const auto& entry) {
    // Every file in memory is a plain one of the runner's own.
    EntryFacts facts;
    facts.type = EntryFacts::Type::kFile;
    facts.ownedByUser = true;
    facts.links = LinkCount(entry.second.file);
    // Read-only is shown as missing write bits, the one permission this platform knows.
    facts.permissions = entry.second.file->readOnly ? 0444 : 0644;
    return ParentOf(entry.first) == directory &&
           IsLeftoverFreshFile(pattern, entry.second.name, facts);
  });
}

// Sweeps old leftovers first, so that their names are free again for the draw. A missing directory
// is noticed after the draw, which by then has moved the counter on.
IoResult MemoryPlatform::CreateFreshFile(std::string_view beside,
                                         std::string_view pattern,
                                         std::string_view /*model*/,
                                         StoredName* made, FileId* file) {
  // Owners and permissions are not kept in memory.
  if (Fails("CreateFreshFile")) return failCode;
  SweepLeftovers(beside, pattern);
  std::string stored = DrawFreshName(beside, pattern);
  std::string key = KeyOf(stored);
  if (DosCode code = CheckDirectoryOf(key)) return code;
  auto fresh = std::make_shared<MemoryFile>();
  // Skips the mark byte, so that the entry's name is the bare leaf.
  entries_[key] = Entry{LeafOfPath(std::string_view(stored).substr(1)), fresh};
  *file = Open(fresh, true);
  *made = StoredName::FromPlatformText(stored);
  return kDosOk;
}

IoResult MemoryPlatform::CreateFreshFileLike(std::string_view beside,
                                             std::string_view pattern,
                                             FileId model, StoredName* made,
                                             FileId* file) {
  Handle(model);  // the model must be open, though nothing is taken from it
  // Counted once, under the name CreateFreshFile, because the failure check is left to that
  // method.
  return CreateFreshFile(beside, pattern, "", made, file);
}

// Renames an existing file to a fresh name and opens it for writing from position 0, with its
// bytes kept. Read-only files and files with a second name are refused, as the writes would change
// what that other name shows.
IoResult MemoryPlatform::TakeOverFile(std::string_view from,
                                      std::string_view pattern,
                                      StoredName* made, FileId* file) {
  if (Fails("TakeOverFile")) return failCode;
  Entry* entry = nullptr;
  if (DosCode code = FindEntry(from, &entry)) return code;
  if (entry->file->readOnly || LinkCount(entry->file) > 1) {
    return kDosAccessDenied;
  }
  // Held before the sweep, which may erase this very entry if its name fits the pattern; entry
  // would then point at nothing.
  std::shared_ptr<MemoryFile> taken = entry->file;
  std::string fromKey = KeyOf(from);
  SweepLeftovers(from, pattern);
  // Drawn while the old entry still stands, unless it was swept, so the new name cannot be the old
  // one.
  std::string stored = DrawFreshName(from, pattern);
  std::string leaf = LeafOfPath(std::string_view(stored).substr(1));
  entries_.erase(fromKey);
  entries_[KeyOf(stored)] = Entry{leaf, taken};
  *file = Open(taken, true);
  *made = StoredName::FromPlatformText(stored);
  return kDosOk;
}

IoResult MemoryPlatform::ReadFile(FileId file, char* buffer, size_t size,
                                  size_t* got) {
  OpenFile& open = Handle(file);
  if (Fails("ReadFile")) return failCode;
  const std::string& bytes = open.file->bytes;
  // A position past the end counts as nothing left; the plain difference would wrap to a huge
  // size.
  size_t left = open.pos < bytes.size() ? bytes.size() - open.pos : 0;
  // readLimit forces short reads, so callers must loop until got is 0. It counts as at least 1,
  // because a limit of 0 would make every read look like the end of the file.
  size_t count = std::min({size, left, std::max<size_t>(readLimit, 1)});
  if (count != 0) std::memcpy(buffer, bytes.data() + open.pos, count);
  open.pos += count;
  *got = count;
  return kDosOk;
}

// Reads at an offset under the same limit as ReadFile, so this can be short too.
IoResult MemoryPlatform::ReadFileAt(FileId file, int64_t offset, char* buffer,
                                    size_t size, size_t* got) {
  OpenFile& open = Handle(file);
  if (offset < 0) Misuse("a read before the start");
  if (Fails("ReadFileAt")) return failCode;
  // As a seek and a read would, but the place of ReadFile stays.
  const std::string& bytes = open.file->bytes;
  size_t at = static_cast<size_t>(offset);
  size_t left = at < bytes.size() ? bytes.size() - at : 0;
  size_t count = std::min({size, left, std::max<size_t>(readLimit, 1)});
  if (count != 0) std::memcpy(buffer, bytes.data() + at, count);
  *got = count;
  return kDosOk;
}

IoResult MemoryPlatform::WriteFile(FileId file, const char* data, size_t size) {
  OpenFile& open = Handle(file);
  if (!open.writable) Misuse("a write to a file opened for reading");
  if (Fails("WriteFile")) return failCode;
  std::string& bytes = open.file->bytes;
  // A write after a seek past the end fills the gap with zero bytes first; it also keeps the
  // subtraction below from wrapping.
  if (bytes.size() < open.pos) bytes.resize(open.pos, '\0');
  // Replaces what lies under the data and lets the rest lengthen the file: XY written at position
  // 3 of abcd replaces one byte and gives abcXY, with the position then at 5.
  bytes.replace(open.pos, std::min(size, bytes.size() - open.pos), data, size);
  open.pos += size;
  ++open.file->changes;
  ShowInWindow(*open.file);
  return kDosOk;
}

// The position may lie past the end. The file does not grow by this; reads there get 0 bytes, and
// a later write or cut fills the gap.
IoResult MemoryPlatform::SeekFile(FileId file, int64_t offset) {
  OpenFile& open = Handle(file);
  if (offset < 0) Misuse("a seek before the start");
  if (Fails("SeekFile")) return failCode;
  open.pos = static_cast<size_t>(offset);
  return kDosOk;
}

IoResult MemoryPlatform::GetFileSize(FileId file, int64_t* size) {
  OpenFile& open = Handle(file);
  if (Fails("GetFileSize")) return failCode;
  *size = static_cast<int64_t>(open.file->bytes.size());
  return kDosOk;
}

IoResult MemoryPlatform::GetFileStamp(FileId file, FileStamp* stamp) {
  OpenFile& open = Handle(file);
  if (Fails("GetFileStamp")) return failCode;
  *stamp = FileStamp();
  stamp->size = static_cast<int64_t>(open.file->bytes.size());
  // The count of writes and cuts stands in for a clock, so each change alters the stamp, and equal
  // runs give equal counts.
  stamp->changedSeconds = open.file->changes;
  // The address of the shared file serves as its identity: two linked names give the same inode,
  // and a move keeps it.
  stamp->inode = reinterpret_cast<uintptr_t>(open.file.get());
  return kDosOk;
}

IoResult MemoryPlatform::GetNameStamp(std::string_view name, FileStamp* stamp) {
  if (Fails("GetNameStamp")) return failCode;
  Entry* entry = nullptr;
  if (DosCode code = FindEntry(name, &entry)) return code;
  *stamp = FileStamp();
  stamp->size = static_cast<int64_t>(entry->file->bytes.size());
  stamp->changedSeconds = entry->file->changes;
  stamp->inode = reinterpret_cast<uintptr_t>(entry->file.get());
  return kDosOk;
}

// Maps a range by copying it into window_. Just one window can be open, and a second request is
// refused until UnmapWindow. readLimit shortens a window as it does a read, so the caller must go
// by mapped.
IoResult MemoryPlatform::MapWindow(FileId file, int64_t offset, size_t size,
                                   const char** data, size_t* mapped) {
  OpenFile& open = Handle(file);
  if (Fails("MapWindow")) return failCode;
  if (window_.file != nullptr) return kDosInvalidFunction;
  const std::string& bytes = open.file->bytes;
  size_t at = static_cast<size_t>(offset);
  size_t left = at < bytes.size() ? bytes.size() - at : 0;
  *mapped = std::min({size, left, std::max<size_t>(readLimit, 1)});
  // data is left unset here, and no window is held.
  if (*mapped == 0) return kDosOk;  // nothing mapped, as on the real one
  // A copy is kept because a growing file may move its bytes in memory, which would leave the
  // caller's pointer dangling. The window shares the file, so closing or erasing it does not end
  // the mapping.
  window_ = Window{open.file, at, bytes.substr(at, *mapped)};
  *data = window_.bytes.data();
  return kDosOk;
}

// Releases the window before asking Fails, so a failed unmapping leaves none behind. Data that is
// not the open window's releases nothing.
IoResult MemoryPlatform::UnmapWindow(const char* data, size_t /*mapped*/) {
  bool shrank = false;
  if (window_.file != nullptr && data == window_.bytes.data()) {
    // A window at offset 4 with 6 bytes needs a file of 10; if it has 9 by now, the caller may
    // have seen filler zeros and gets a read error.
    shrank = window_.file->bytes.size() < window_.offset + window_.bytes.size();
    window_ = Window();
  }
  if (Fails("UnmapWindow")) return failCode;
  return shrank ? kDosReadError : kDosOk;
}

// Copies the file's present bytes into the window, if this file is the mapped one. Bytes past the
// new end become zero, and the window's length stays, so the caller's pointer remains good.
void MemoryPlatform::ShowInWindow(const MemoryFile& file) {
  if (window_.file.get() != &file) return;
  for (size_t i = 0; i < window_.bytes.size(); ++i) {
    size_t at = window_.offset + i;
    window_.bytes[i] = at < file.bytes.size() ? file.bytes[at] : '\0';
  }
}

IoResult MemoryPlatform::SyncFile(FileId file) {
  Handle(file);
  return Fails("SyncFile") ? failCode : kDosOk;
}

IoResult MemoryPlatform::CloseFile(FileId file) {
  Handle(file);
  open_.erase(file);
  // Closed even when the close reports a failure, as on POSIX.
  return Fails("CloseFile") ? failCode : kDosOk;
}

// Moves an entry to another key under the failure name MoveEntry, whichever public method asked.
// The file itself is not copied, so open handles follow it to the new name.
DosCode MemoryPlatform::MoveEntry(std::string_view from, std::string_view to,
                                  bool overTo, bool overReadOnly) {
  if (Fails("MoveEntry")) return failCode;
  Entry* source = nullptr;
  if (DosCode code = FindEntry(from, &source)) return code;
  std::string toKey = KeyOf(to);
  if (toKey.empty() || directories_.count(toKey) != 0) return kDosAccessDenied;
  if (DosCode code = CheckDirectoryOf(toKey)) return code;
  std::string fromKey = KeyOf(from);
  auto target = entries_.find(toKey);
  std::string toName = LeafOfPath(PathOf(to));
  // The same key on both sides is a change of spelling and not a replacement, so the target checks
  // are passed over and the new spelling is taken.
  if (target != entries_.end() && fromKey != toKey) {
    if (!overTo) return kDosAccessDenied;
    if (target->second.file->readOnly && !overReadOnly) {
      return kDosAccessDenied;
    }
    toName = target->second.name;  // the entry keeps its stored name
  }
  // Built before the erase, because source points into the entry that goes.
  Entry moved{toName, source->file};
  entries_.erase(fromKey);
  entries_[toKey] = moved;
  return kDosOk;
}

// Tells whether some parent in the key is really a file: for A/B/C it looks up A/B, then A.
bool MemoryPlatform::PassesThroughFile(const std::string& key) const {
  for (std::string above = ParentOf(key); !above.empty();
       above = ParentOf(above)) {
    if (entries_.count(above) != 0) return true;
  }
  return false;
}

IoResult MemoryPlatform::CheckReplaceable(std::string_view name) {
  if (Fails("CheckReplaceable")) return failCode;
  Entry* entry = nullptr;
  DosCode code = FindEntry(name, &entry);
  // Nothing stands there, unless a file is taken for a directory.
  if (code == kDosFileNotFound) return kDosOk;
  // A directory that is merely missing is no obstacle here, but a file in a directory's place is,
  // and its path-not-found code goes back to the caller.
  if (code == kDosPathNotFound && !PassesThroughFile(KeyOf(name))) {
    return kDosOk;
  }
  if (code != kDosOk) return code;
  if (entry->file->readOnly || LinkCount(entry->file) > 1) {
    return kDosAccessDenied;
  }
  return kDosOk;
}

IoResult MemoryPlatform::ReplaceFile(std::string_view from,
                                     std::string_view to) {
  return MoveEntry(from, to, true, false);
}

IoResult MemoryPlatform::ReplaceEvenReadOnlyFile(std::string_view from,
                                                 std::string_view to) {
  return MoveEntry(from, to, true, true);
}

// Moves from over to, provided from still names the file that held has open. The lookup here is
// not counted by Fails; the move is.
IoResult MemoryPlatform::ReplaceWithHeldFile(FileId held, std::string_view from,
                                             std::string_view to,
                                             bool overReadOnly) {
  OpenFile& open = Handle(held);
  Entry* source = nullptr;
  DosCode code = FindEntry(from, &source);
  if (code == kDosPathNotFound) return code;
  // The code is tested first, since source is still null when the lookup failed.
  if (code != kDosOk || source->file != open.file) {
    return kDosAccessDenied;  // gone, or not the file the program made
  }
  return MoveEntry(from, to, true, overReadOnly);
}

// Common checks of LinkFile and CopyFile: the source must exist and the target must not, as a file
// or as a directory. Unlike MoveEntry, nothing is overwritten.
DosCode MemoryPlatform::FindSourceAndFreeKey(std::string_view from,
                                             std::string_view to,
                                             Entry** source,
                                             std::string* toKey) {
  if (DosCode code = FindEntry(from, source)) return code;
  *toKey = KeyOf(to);
  if (DosCode code = CheckDirectoryOf(*toKey)) return code;
  if (entries_.count(*toKey) != 0 || directories_.count(*toKey) != 0) {
    return kDosAccessDenied;
  }
  return kDosOk;
}

IoResult MemoryPlatform::LinkFile(std::string_view from, std::string_view to) {
  if (Fails("LinkFile")) return failCode;
  Entry* source = nullptr;
  std::string toKey;
  if (DosCode code = FindSourceAndFreeKey(from, to, &source, &toKey))
    return code;
  std::shared_ptr<MemoryFile> file = source->file;
  // Both names now share one MemoryFile, so LinkCount gives at least 2, and writing in place
  // through OpenToWrite is refused.
  entries_[toKey] = Entry{LeafOfPath(PathOf(to)), file};
  return kDosOk;
}

IoResult MemoryPlatform::CopyFile(std::string_view from, std::string_view to,
                                  FileId* copy) {
  if (Fails("CopyFile")) return failCode;
  Entry* source = nullptr;
  std::string toKey;
  if (DosCode code = FindSourceAndFreeKey(from, to, &source, &toKey))
    return code;
  auto copied = std::make_shared<MemoryFile>();
  // Takes the bytes alone, so the read-only mark and the count of changes do not follow. The
  // handle returned stands at the start of these bytes.
  copied->bytes = source->file->bytes;
  entries_[toKey] = Entry{LeafOfPath(PathOf(to)), copied};
  *copy = Open(copied, true);
  return kDosOk;
}

IoResult MemoryPlatform::SyncDirectoryOf(std::string_view /*name*/) {
  return Fails("SyncDirectoryOf") ? failCode : kDosOk;
}

IoResult MemoryPlatform::EraseFile(std::string_view name) {
  if (Fails("EraseFile")) return failCode;
  Entry* entry = nullptr;
  if (DosCode code = FindEntry(name, &entry)) return code;
  if (entry->file->readOnly) return kDosAccessDenied;
  // Removes this name only; other links and open handles keep the file.
  entries_.erase(KeyOf(name));
  return kDosOk;
}

IoResult MemoryPlatform::EraseEvenReadOnlyFile(std::string_view name) {
  if (Fails("EraseEvenReadOnlyFile")) return failCode;
  Entry* entry = nullptr;
  if (DosCode code = FindEntry(name, &entry)) return code;
  entries_.erase(KeyOf(name));
  return kDosOk;
}

// Compares the shared files, so two linked names are the same file. A name without an entry gives
// false, even when compared with itself.
bool MemoryPlatform::IsSameFileByAnyName(std::string_view first,
                                         std::string_view second) {
  auto a = entries_.find(KeyOf(first));
  auto b = entries_.find(KeyOf(second));
  return a != entries_.end() && b != entries_.end() &&
         a->second.file == b->second.file;
}

// Names in memory have no length limit; the check can still be made to
// fail, as for a name the system would not take.
IoResult MemoryPlatform::CheckNameFits(std::string_view /*name*/,
                                       NameKind /*kind*/) {
  if (Fails("CheckNameFits")) return failCode;
  return kDosOk;
}

// Nothing in memory is a link.
bool MemoryPlatform::IsSymbolicLink(std::string_view /*name*/) { return false; }

// Linked names are two entries here and give false, unlike in IsSameFileByAnyName. Without an
// entry, paths that differ in letter case count as different.
bool MemoryPlatform::IsSameDirectoryEntry(std::string_view first,
                                          std::string_view second) {
  // No links here: one entry is one key. A name with no entry yet is the
  // one it would make, as it is spelt.
  if (entries_.count(KeyOf(first)) == 0) return PathOf(first) == PathOf(second);
  return KeyOf(first) == KeyOf(second);
}

IoResult MemoryPlatform::LockDirectoriesOf(
    const std::vector<std::string>& /*names*/,
    const std::function<void()>& /*beforeWaiting*/) {
  return kDosOk;  // one run at a time in memory
}

IoResult MemoryPlatform::FindAll(std::string_view pattern,
                                 std::vector<FoundEntry>* found) {
  if (Fails("FindAll")) return failCode;
  return ListMatches(pattern, found);
}

DosCode MemoryPlatform::ListMatches(std::string_view pattern,
                                    std::vector<FoundEntry>* found) {
  found->clear();
  std::string path = DosNameToPath(pattern);
  std::string leafPattern = LeafOfPath(path);
  // The added X gives a pattern ending in a slash a leaf: DIR/ becomes DIR/X with the parent DIR.
  // Without it, PathOf would drop the slash and the root would be searched.
  std::string directory = ParentOf(KeyOf(path + "X"));
  if (!directory.empty() && directories_.count(directory) == 0) {
    return kDosPathNotFound;
  }
  auto matches = [&](const std::string& key, const std::string& stored) {
    return ParentOf(key) == directory && MatchesDosPattern(leafPattern, stored);
  };
  // Directories first, then files: the order a search here returns them.
  for (const auto& [key, stored] : directories_) {
    if (matches(key, stored)) found->push_back(FoundEntry{stored});
  }
  for (const auto& [key, entry] : entries_) {
    if (matches(key, entry.name)) {
      // A file's writes stand for its modification time.
      found->push_back(FoundEntry{entry.name, true, entry.file->changes, 0});
    }
  }
  // An existing directory without a match is reported as no more files, apart from the missing
  // directory above.
  return found->empty() ? kDosNoMoreFiles : kDosOk;
}

IoResult MemoryPlatform::ResolveName(std::string_view name,
                                     StoredName* storedName) {
  // The entry's own name where there is one, as the disk keeps it.
  std::string path = PathOf(name);
  // The lookup ignores letter case, but the directory part stays as the caller spelt it; just the
  // leaf is taken from the entry.
  auto found = entries_.find(KeyOf(name));
  if (found != entries_.end()) {
    std::string parent = ParentOf(path);
    path =
        parent.empty() ? found->second.name : parent + "/" + found->second.name;
  }
  *storedName =
      StoredName::FromPlatformText(std::string(1, kStoredMark) + path);
  return kDosOk;
}

std::string MemoryPlatform::LeafOf(const StoredName& storedName) {
  return LeafOfPath(PathOf(storedName));
}

// Joins the directory of beside and the given leaf into a stored name. The leaf is normalised by
// PathOf before the join, and neither the directory nor the file has to exist.
StoredName MemoryPlatform::StoredNameBeside(const StoredName& beside,
                                            std::string_view leaf) {
  std::string directory = ParentOf(PathOf(beside));
  std::string path = PathOf(leaf);
  if (!directory.empty()) path = directory + "/" + path;
  // An entry there keeps its own name, as ResolveName gives it.
  auto found = entries_.find(KeyOf(path));
  if (found != entries_.end()) {
    path = ParentOf(path).empty() ? found->second.name
                                  : ParentOf(path) + "/" + found->second.name;
  }
  return StoredName::FromPlatformText(std::string(1, kStoredMark) + path);
}

void MemoryPlatform::WriteDiagnostic(std::string_view text) {
  diagnostics += text;
  diagnostics += '\n';
}

std::string MemoryPlatform::SystemName(std::string_view name, NameKind kind) {
  return PathOf(name, kind);
}

// Counts calls and not characters, and BreakRequested goes by this count.
void MemoryPlatform::WriteConsole(std::string_view text) {
  ++consoleWrites;
  console += text;
}

void MemoryPlatform::WriteBreakMark() { console += "^C\n"; }

int MemoryPlatform::ReadKey() {
  // Once the prepared keys run out, each call gives Escape, so a program that waits for a key is
  // not left waiting.
  if (nextKey_ >= keys.size()) return kKeyEscape;
  // The cast keeps bytes above 7F from becoming negative key codes.
  return static_cast<unsigned char>(keys[nextKey_++]);
}

bool MemoryPlatform::BreakRequested() {
  // A negative breakAtWrite means no break; 0 asks for one before any output. Once reached, the
  // request stays on, as the count does not go down here.
  return breakAtWrite >= 0 && consoleWrites >= breakAtWrite;
}

TimeOfDay MemoryPlatform::GetTimeOfDay() { return time; }

std::vector<std::string> MemoryPlatform::GetArguments() { return arguments; }

// Throws instead of ending the process, so whoever runs the program in memory can catch
// MemoryExit, read the code and start another run. Code in between must let the exception pass.
void MemoryPlatform::Exit(int code) { throw MemoryExit{code}; }

}  // namespace jqt
