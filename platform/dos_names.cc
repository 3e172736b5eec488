#include "platform/dos_names.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <unordered_map>
#include <utility>
#include <vector>

namespace jqt {

namespace {

char LowerAscii(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool IsSeparator(char c) { return c == '/' || c == '\\'; }

bool IsDriveLetter(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// Matches one part of a DOS name (before or after the point) against the
// same part of a pattern, with "*" for any run and "?" for one character.
bool MatchesPart(std::string_view pattern, std::string_view text) {
  size_t p = 0;
  size_t t = 0;
  size_t starPattern = std::string_view::npos;
  size_t starText = 0;
  while (t < text.size()) {
    // A "*" is a wildcard even where the name holds a "*" too, as Linux
    // names may.
    if (p < pattern.size() && pattern[p] == '*') {
      starPattern = p++;
      starText = t;
    } else if (p < pattern.size() &&
               (pattern[p] == '?' ||
                LowerAscii(pattern[p]) == LowerAscii(text[t]))) {
      ++p;
      ++t;
    } else if (starPattern != std::string_view::npos) {
      p = starPattern + 1;
      t = ++starText;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

// Whether an entry stands at @a path, and whether it is a symbolic link.
bool EntryExists(const std::string& path, bool* link) {
  struct stat st;
  if (lstat(path.c_str(), &st) != 0) return false;
  *link = S_ISLNK(st.st_mode);
  return true;
}

// Atomic: a write on another thread (the compiler's record writer) ends
// the moment too.
std::atomic<uint64_t>& Moment() {
  static std::atomic<uint64_t> moment{1};
  return moment;
}

// The entries of a directory as one scan found them, with what the
// directory's own status said just before: any entry made, renamed or
// removed in it since changes its change time (a system that tells such
// times apart only to the tick of its clock may miss another process's
// change in the same tick; the run's own changes drop every listing).
struct DirectoryListing {
  std::string directory;
  dev_t device = 0;
  ino_t inode = 0;
  struct timespec changed = {};
  struct timespec modified = {};
  std::vector<std::string> names;
  // The kind of entry each name is, as the directory told it (d_type;
  // DT_UNKNOWN where it did not).
  std::vector<unsigned char> types;
  // The inode each name leads to, as the directory told it (d_ino).
  std::vector<uint64_t> inodes;
  // The moment in which the directory was last seen with this status.
  uint64_t seenIn = 0;
  // Which look read the entries (NextLook).
  uint64_t readIn = 0;
};

// A directory the run holds open for reading (its lock), by its path.
struct OpenDirectory {
  std::string path;
  int fd = -1;
  struct stat status = {};
  uint64_t seenIn = 0;  // the moment status was seen in
  bool read = false;    // its entries have been read through fd
};

std::vector<OpenDirectory>& OpenDirectories() {
  static std::vector<OpenDirectory> directories;
  return directories;
}

OpenDirectory* OpenDirectoryAt(const std::string& path) {
  for (OpenDirectory& open : OpenDirectories()) {
    if (open.path == path) return &open;
  }
  return nullptr;
}

// The status of the directory @a path: as seen in this moment where it is
// held open, else looked at now.
bool StatusOf(const std::string& path, struct stat* st) {
  OpenDirectory* open = OpenDirectoryAt(path);
  if (open == nullptr) return stat(path.c_str(), st) == 0;
  if (open->seenIn != Moment()) {
    if (fstat(open->fd, &open->status) != 0) return false;
    open->seenIn = Moment();
  }
  *st = open->status;
  return true;
}

bool SameTime(const struct timespec& a, const struct timespec& b) {
  return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

bool Describes(const DirectoryListing& listing, const struct stat& st) {
  return listing.device == st.st_dev && listing.inode == st.st_ino &&
         SameTime(listing.changed, st.st_ctim) &&
         SameTime(listing.modified, st.st_mtim);
}

// The listings kept: a run looks names up in a directory or two, and a
// missing name (the scratch file, a message yet to be made) would cost a
// whole scan each time.
std::vector<DirectoryListing>& KeptListings() {
  static std::vector<DirectoryListing> listings;
  return listings;
}

constexpr size_t kMaxKeptListings = 4;

#if defined(__linux__)
// Reads every entry of the directory held open as @a open into @a listing,
// through its descriptor: false, errno set, where it cannot be read whole.
bool ReadOpenDirectory(OpenDirectory& open, DirectoryListing* listing) {
  if (open.read && lseek(open.fd, 0, SEEK_SET) != 0) return false;
  open.read = true;
  alignas(struct dirent64) char block[32 * 1024];
  for (;;) {
    ssize_t got = getdents64(open.fd, block, sizeof block);
    if (got < 0) return false;
    if (got == 0) return true;
    for (ssize_t at = 0; at < got;) {
      const auto* entry = reinterpret_cast<const struct dirent64*>(block + at);
      listing->names.emplace_back(entry->d_name);
      listing->types.push_back(entry->d_type);
      listing->inodes.push_back(entry->d_ino);
      at += entry->d_reclen;
    }
  }
}
#endif

// Reads every entry of the directory @a path into @a listing: false, errno
// set, where it cannot be read whole.
bool ReadEntries(const std::string& path, DirectoryListing* listing) {
  listing->readIn = NextLook();
#if defined(__linux__)
  if (OpenDirectory* open = OpenDirectoryAt(path)) {
    return ReadOpenDirectory(*open, listing);
  }
#endif
  DIR* dir = opendir(path.c_str());
  if (dir == nullptr) return false;
  for (;;) {
    errno = 0;
    struct dirent* entry = readdir(dir);
    if (entry == nullptr) break;
    listing->names.emplace_back(entry->d_name);
    listing->types.push_back(entry->d_type);
    listing->inodes.push_back(entry->d_ino);
  }
  int err = errno;
  closedir(dir);
  errno = err;
  return err == 0;
}

// The listing of @a directory ("" for the current one) as it stands now:
// the kept one while the directory still has the status it had (seen in
// this moment, or looked at again), else a new scan. Null where the
// directory cannot be read.
const DirectoryListing* ListingOf(const std::string& directory) {
  // "" and "." are one directory, and share one listing.
  const std::string path = directory.empty() ? "." : directory;
  std::vector<DirectoryListing>& kept = KeptListings();
  for (DirectoryListing& listing : kept) {
    if (listing.directory == path && listing.seenIn == Moment()) {
      return &listing;
    }
  }
  struct stat st;
  if (!StatusOf(path, &st)) return nullptr;
  for (DirectoryListing& listing : kept) {
    if (listing.directory == path && Describes(listing, st)) {
      listing.seenIn = Moment();
      return &listing;
    }
  }
  std::erase_if(kept, [&](const DirectoryListing& listing) {
    return listing.directory == path;
  });
  DirectoryListing listing;
  listing.directory = path;
  // The status taken before the entries are read: a change made while
  // they are read, or a directory put in its place, shows in the next look.
  listing.device = st.st_dev;
  listing.inode = st.st_ino;
  listing.changed = st.st_ctim;
  listing.modified = st.st_mtim;
  listing.seenIn = Moment();
  // Only a listing read whole is kept: the search for matching files
  // takes it for the whole directory.
  if (!ReadEntries(path, &listing)) return nullptr;
  if (kept.size() >= kMaxKeptListings) kept.erase(kept.begin());
  kept.push_back(std::move(listing));
  return &kept.back();
}

// The listing of @a directory where one is to be had without looking at
// the directory again: kept and seen in this moment, or read through the
// directory held open, whose status is of this moment. Else null.
const DirectoryListing* ListingAtHand(const std::string& directory) {
  const std::string path = directory.empty() ? "." : directory;
  for (const DirectoryListing& listing : KeptListings()) {
    if (listing.directory == path && listing.seenIn == Moment()) {
      return &listing;
    }
  }
#if defined(__linux__)
  const OpenDirectory* open = OpenDirectoryAt(path);
  if (open != nullptr && open->seenIn == Moment()) return ListingOf(directory);
#endif
  return nullptr;
}

// What a lookup of one part of a name found: the entry it means, and
// whether that entry is there. A missing one is kept with the status its
// directory had, and answered from it only while the directory still has
// that status (another process may make the entry meanwhile); an entry
// found is kept until the run changes a name, as the open that follows
// looks at it anyway and fails should it be gone by then.
struct KeptLookup {
  std::string entry;
  bool exists = false;
  DirectoryListing status;  // only its device, inode and times
  // Only in the answer to the lookup that made it, never in what is kept:
  // what the look at the entry under its own name found just now.
  LastPartSeen seen;
  // What another look at the entry under its own name saw (KeepSeenEntry),
  // and in which moment: the next lookup answered from what is kept takes
  // it as its own look, in that moment only.
  LastPartSeen unclaimed;
  uint64_t unclaimedIn = 0;
};

std::unordered_map<std::string, KeptLookup>& KeptLookups() {
  static std::unordered_map<std::string, KeptLookup> lookups;
  return lookups;
}

// A run looks up a handful of names; a program that looks up many more
// starts afresh now and then rather than keep them all.
constexpr size_t kMaxKeptLookups = 256;

std::string LookupKey(const std::string& directory, const std::string& part) {
  std::string key = directory;
  key += '\0';
  key += part;
  return key;
}

// Whether @a directory ("" for the current one) still has the status that
// @a kept was taken with: seen so in this moment, or looked at again.
bool StillMissing(const std::string& directory, KeptLookup& kept) {
  if (kept.status.seenIn == Moment()) return true;
  struct stat st;
  if (!StatusOf(directory.empty() ? "." : directory, &st) ||
      !Describes(kept.status, st)) {
    return false;
  }
  kept.status.seenIn = Moment();
  return true;
}

// What @a listing tells of @a part: the entry of exactly that name, else
// the first that equals it without regard to case, else that it is
// missing, for as long as the directory keeps the listing's status.
KeptLookup AnswerFrom(const DirectoryListing& listing, const std::string& part,
                      bool exactLooked) {
  if (!exactLooked) {
    for (size_t i = 0; i < listing.names.size(); ++i) {
      if (listing.names[i] != part) continue;
      KeptLookup found = {part, true, {}, {}, {}, 0};
      // Seen in this moment, as a look at the name would have seen it,
      // where the directory told its kind.
      if (listing.types[i] != DT_UNKNOWN) {
        found.seen = {true, listing.types[i] == DT_LNK};
      }
      return found;
    }
  }
  for (const std::string& name : listing.names) {
    if (EqualsIgnoringCase(name, part)) return {name, true, {}, {}, {}, 0};
  }
  KeptLookup missing = {part, false, {}, {}, {}, 0};
  missing.status.device = listing.device;
  missing.status.inode = listing.inode;
  missing.status.changed = listing.changed;
  missing.status.modified = listing.modified;
  missing.status.seenIn = listing.seenIn;
  return missing;
}

// Looks @a part up in @a directory on disk: itself when such an entry
// exists, else the first entry that equals it without regard to case.
// @a keep tells whether the answer may be kept (a directory that could not
// be read tells nothing to keep).
KeptLookup LookUpEntry(const std::string& directory, const std::string& part,
                       bool* keep) {
  *keep = true;
  // A listing at hand answers for every name in the directory.
  if (const DirectoryListing* listing = ListingAtHand(directory)) {
    return AnswerFrom(*listing, part, false);
  }
  std::string prefix = directory.empty() ? "" : directory;
  if (!prefix.empty() && prefix.back() != '/') prefix += '/';
  bool link = false;
  if (EntryExists(prefix + part, &link)) {
    KeptLookup found = {part, true, {}, {}, {}, 0};
    found.seen = {true, link};
    return found;
  }
  const DirectoryListing* listing = ListingOf(directory);
  if (listing == nullptr) {
    *keep = false;
    return {part, false, {}, {}, {}, 0};
  }
  return AnswerFrom(*listing, part, true);
}

// The entry in @a directory that @a part means, as LookUpEntry finds it,
// from what an earlier lookup kept where that still holds.
KeptLookup FindEntry(const std::string& directory, const std::string& part) {
  std::unordered_map<std::string, KeptLookup>& kept = KeptLookups();
  std::string key = LookupKey(directory, part);
  auto found = kept.find(key);
  if (found != kept.end()) {
    if (found->second.exists || StillMissing(directory, found->second)) {
      KeptLookup answer = found->second;
      if (answer.unclaimedIn == Moment()) answer.seen = answer.unclaimed;
      found->second.unclaimedIn = 0;
      return answer;
    }
    kept.erase(found);
  }
  bool keep = false;
  KeptLookup lookup = LookUpEntry(directory, part, &keep);
  if (keep) {
    if (kept.size() >= kMaxKeptLookups) kept.clear();
    KeptLookup& stored =
        kept.insert_or_assign(std::move(key), lookup).first->second;
    stored.seen = {};
  }
  return lookup;
}

}  // namespace

std::string DosNameToPath(std::string_view dosName) {
  std::string_view name = dosName;
  if (name.size() >= 2 && IsDriveLetter(name[0]) && name[1] == ':') {
    name.remove_prefix(2);
  }
  std::string path(name);
  for (char& c : path) {
    if (c == '\\') c = '/';
  }
  return path;
}

std::string CutToShortName(std::string_view path) {
  size_t slash = path.find_last_of('/');
  size_t start = slash == std::string_view::npos ? 0 : slash + 1;
  std::string_view last = path.substr(start);
  size_t point = last.find('.');
  std::string shortName(last.substr(0, std::min<size_t>(point, 8)));
  if (point != std::string_view::npos) {
    shortName += '.';
    shortName += last.substr(point + 1, 3);
  }
  return std::string(path.substr(0, start)) + shortName;
}

bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (LowerAscii(a[i]) != LowerAscii(b[i])) return false;
  }
  return true;
}

bool MatchesDosPattern(std::string_view pattern, std::string_view name) {
  size_t patternPoint = pattern.find('.');
  size_t namePoint = name.find('.');
  std::string_view patternBase = pattern.substr(0, patternPoint);
  std::string_view nameBase = name.substr(0, namePoint);
  std::string_view patternExt = patternPoint == std::string_view::npos
                                    ? std::string_view()
                                    : pattern.substr(patternPoint + 1);
  std::string_view nameExt = namePoint == std::string_view::npos
                                 ? std::string_view()
                                 : name.substr(namePoint + 1);
  return MatchesPart(patternBase, nameBase) && MatchesPart(patternExt, nameExt);
}

std::string ResolvePath(std::string_view path) {
  return ResolvePath(path, nullptr);
}

std::string ResolvePath(std::string_view path, bool* whole) {
  return ResolvePath(path, whole, nullptr);
}

std::string ResolvePath(std::string_view path, bool* whole,
                        LastPartSeen* last) {
  if (last != nullptr) *last = {};
  std::string resolved;
  size_t pos = 0;
  if (!path.empty() && path[0] == '/') {
    resolved.assign(1, '/');
    pos = 1;
  }
  bool beyondMissing = false;
  while (pos < path.size()) {
    size_t end = path.find('/', pos);
    if (end == std::string_view::npos) end = path.size();
    std::string part(path.substr(pos, end - pos));
    if (!part.empty()) {
      // Below an entry that is not there nothing is: the rest stays as
      // given, unlooked at.
      bool lookedUp = false;
      if (part != "." && part != ".." && !beyondMissing) {
        KeptLookup lookup = FindEntry(resolved, part);
        part = lookup.entry;
        beyondMissing = !lookup.exists;
        if (last != nullptr) *last = lookup.seen;
        lookedUp = true;
      }
      if (!lookedUp && last != nullptr) *last = {};
      if (!resolved.empty() && resolved.back() != '/') resolved += '/';
      resolved += part;
    }
    pos = end + 1;
  }
  // A name that ends in a separator names a directory; keep that.
  if (!path.empty() && IsSeparator(path.back()) && !resolved.empty() &&
      resolved.back() != '/') {
    resolved += '/';
  }
  if (whole != nullptr) *whole = !beyondMissing;
  return resolved;
}

void KeepFoundEntry(const std::string& directory, const std::string& name) {
  std::unordered_map<std::string, KeptLookup>& kept = KeptLookups();
  if (kept.size() >= kMaxKeptLookups) kept.clear();
  kept.insert_or_assign(LookupKey(directory, name),
                        KeptLookup{name, true, {}, {}, {}, 0});
}

void KeepSeenEntry(const std::string& directory, const std::string& name,
                   bool link) {
  KeepFoundEntry(directory, name);
  KeptLookup& kept = KeptLookups()[LookupKey(directory, name)];
  kept.unclaimed = {true, link};
  kept.unclaimedIn = Moment();
}

bool KeptNamesOf(const std::string& directory, std::vector<std::string>* names,
                 std::vector<unsigned char>* types) {
  const std::string path = directory.empty() ? "." : directory;
  const std::vector<DirectoryListing>& kept = KeptListings();
  bool listed = std::any_of(
      kept.begin(), kept.end(),
      [&](const DirectoryListing& l) { return l.directory == path; });
  // A directory held open is read through its descriptor: no dearer than
  // opening it to read it.
  if (!listed && OpenDirectoryAt(path) == nullptr) return false;
  const DirectoryListing* listing = ListingOf(directory);
  if (listing == nullptr) return false;
  *names = listing->names;
  *types = listing->types;
  return true;
}

void ForgetNameLookups() {
  KeptListings().clear();
  KeptLookups().clear();
  EndMoment();
}

uint64_t CurrentMoment() { return Moment(); }

uint64_t NextLook() {
  static std::atomic<uint64_t> looks{0};
  return ++looks;
}

bool FindListedEntry(const std::string& directory, const std::string& name,
                     uint64_t since, uint64_t* inode, uint64_t* device) {
  const std::string path = directory.empty() ? "." : directory;
  for (const DirectoryListing& listing : KeptListings()) {
    if (listing.directory != path || listing.seenIn != Moment() ||
        listing.readIn <= since) {
      continue;
    }
    for (size_t i = 0; i < listing.names.size(); ++i) {
      if (listing.names[i] != name) continue;
      *inode = listing.inodes[i];
      *device = static_cast<uint64_t>(listing.device);
      return true;
    }
  }
  return false;
}

void EndMoment() { ++Moment(); }

void KeepOpenDirectory(const std::string& path, int fd, const struct stat& st,
                       uint64_t moment) {
  if (path != "." || OpenDirectoryAt(path) != nullptr) return;
  OpenDirectories().push_back({path, fd, st, moment, false});
}

std::string DirectoryOf(std::string_view path) {
  size_t slash = path.find_last_of('/');
  if (slash == std::string_view::npos) return "";
  if (slash == 0) return "/";
  return std::string(path.substr(0, slash));
}

}  // namespace jqt
