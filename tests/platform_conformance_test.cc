// One table of file-system cases, run against the real platform in a
// temporary directory and against the in-memory one the fuzz targets run
// the programs on. A fuzz target is only as good as its platform: where
// the two answer a call differently, a program could pass in memory and
// fail on disk. A case the in-memory platform cannot model says why in the
// table, and its memory run is skipped with that reason.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "fuzz/memory_platform.h"
#include "platform/dos_names.h"
#include "platform/posix_platform.h"
#include "tests/test_platform.h"

namespace jqt {
namespace {

constexpr std::string_view kPattern = "JQT?????.TMP";

// What a case sets up and looks at behind the platform's back, so that
// what it checks is the file system itself rather than the platform's
// own account of it.
class Bench {
 public:
  virtual ~Bench() = default;
  virtual FileSystem& fileSystem() = 0;
  /// @a path uses "/" and is relative to the case's directory.
  virtual void MakeDirectory(const std::string& path) = 0;
  virtual void PutFile(const std::string& path, const std::string& bytes,
                       bool readOnly = false) = 0;
  /// The names of the files in @a directory ("" for the case's own), as
  /// stored, sorted; directories left out.
  virtual std::vector<std::string> FilesIn(const std::string& directory) = 0;
};

// What the bench sets up comes as from another process while the run
// waits: the platform takes what it saw in the moment before as old.
class PosixBench : public Bench {
 public:
  PosixBench() : platform_(0, noArguments_) {}
  FileSystem& fileSystem() override { return platform_; }
  void MakeDirectory(const std::string& path) override {
    EndMoment();
    ASSERT_EQ(mkdir(path.c_str(), 0755), 0) << path;
  }
  void PutFile(const std::string& path, const std::string& bytes,
               bool readOnly) override {
    EndMoment();
    WriteFileBytes(path, bytes);
    if (readOnly) SetReadOnly(path, true);
  }
  std::vector<std::string> FilesIn(const std::string& directory) override {
    std::vector<std::string> files;
    for (const std::string& name :
         ListDirectory(directory.empty() ? "." : directory)) {
      std::string path = directory.empty() ? name : directory + "/" + name;
      struct stat st;
      if (lstat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode)) {
        files.push_back(name);
      }
    }
    return files;
  }

 private:
  ScopedTempDir dir_;
  char* noArguments_[1] = {nullptr};
  PosixPlatform platform_;
};

class MemoryBench : public Bench {
 public:
  FileSystem& fileSystem() override { return platform_; }
  void MakeDirectory(const std::string& path) override {
    platform_.MakeDirectory(path);
  }
  void PutFile(const std::string& path, const std::string& bytes,
               bool readOnly) override {
    platform_.PutFile(path, bytes, readOnly);
  }
  std::vector<std::string> FilesIn(const std::string& directory) override {
    // The listing spells directories by their key, in upper case.
    std::string prefix = directory;
    std::transform(prefix.begin(), prefix.end(), prefix.begin(),
                   [](unsigned char c) { return std::toupper(c); });
    if (!prefix.empty()) prefix += '/';
    std::vector<std::string> files;
    for (const std::string& path : platform_.ListFiles()) {
      if (path.compare(0, prefix.size(), prefix) != 0) continue;
      std::string rest = path.substr(prefix.size());
      if (rest.find('/') == std::string::npos) files.push_back(rest);
    }
    std::sort(files.begin(), files.end());
    return files;
  }

 private:
  MemoryPlatform platform_;
};

using Names = std::vector<std::string>;

std::string ReadWhole(FileSystem& fileSystem, std::string_view name) {
  FileId file = kNoFile;
  DosCode code = fileSystem.OpenForReading(name, &file).code;
  EXPECT_EQ(code, kDosOk) << name;
  if (code != kDosOk) return "";
  std::string bytes;
  char buffer[4096];
  size_t got = 0;
  do {
    EXPECT_EQ(fileSystem.ReadFile(file, buffer, sizeof buffer, &got), kDosOk);
    bytes.append(buffer, got);
  } while (got != 0);
  EXPECT_EQ(fileSystem.CloseFile(file), kDosOk);
  return bytes;
}

// Opens @a name for reading and closes it again: the code of the open.
DosCode OpenCode(FileSystem& fileSystem, std::string_view name) {
  FileId file = kNoFile;
  DosCode code = fileSystem.OpenForReading(name, &file).code;
  if (code == kDosOk) (void)fileSystem.CloseFile(file);
  return code;
}

DosCode UpdateCode(FileSystem& fileSystem, std::string_view name) {
  FileId file = kNoFile;
  DosCode code = fileSystem.OpenForUpdate(name, &file).code;
  if (code == kDosOk) (void)fileSystem.CloseFile(file);
  return code;
}

// Writes @a bytes as a file made (CreateFile) or rewritten (RewriteFile,
// when @a rewrite) under @a name: the code of the open.
DosCode WriteAs(FileSystem& fileSystem, std::string_view name, NameKind kind,
                std::string_view bytes, bool rewrite = false) {
  FileId file = kNoFile;
  DosCode code = rewrite ? fileSystem.RewriteFile(name, kind, &file).code
                         : fileSystem.CreateFile(name, kind, &file).code;
  if (code != kDosOk) return code;
  EXPECT_EQ(fileSystem.WriteFile(file, bytes.data(), bytes.size()), kDosOk);
  if (rewrite) {
    EXPECT_EQ(fileSystem.CutFile(file), kDosOk);
  }
  EXPECT_EQ(fileSystem.CloseFile(file), kDosOk);
  return kDosOk;
}

std::string ReadFrom(FileSystem& fileSystem, FileId file, size_t size) {
  std::string bytes(size, '\0');
  size_t got = 0;
  EXPECT_EQ(fileSystem.ReadFile(file, bytes.data(), size, &got), kDosOk);
  bytes.resize(got);
  return bytes;
}

void WriteTo(FileSystem& fileSystem, FileId file, std::string_view bytes) {
  EXPECT_EQ(fileSystem.WriteFile(file, bytes.data(), bytes.size()), kDosOk);
}

// A file made under a name drawn from kPattern beside @a beside, held open.
struct Fresh {
  StoredName name;
  FileId file = kNoFile;
};

Fresh MakeFresh(FileSystem& fileSystem, std::string_view beside) {
  Fresh fresh;
  EXPECT_EQ(fileSystem.CreateFreshFile(beside, kPattern, "", &fresh.name,
                                       &fresh.file),
            kDosOk);
  return fresh;
}

// --- The cases -------------------------------------------------------------

void OpenMissingFileOrPath(Bench& bench) {
  FileSystem& fileSystem = bench.fileSystem();
  bench.MakeDirectory("dir");
  bench.PutFile("file.txt", "x");
  struct Row {
    const char* name;
    DosCode code;
  };
  const Row rows[] = {
      {"missing.txt", kDosFileNotFound},
      {"dir\\missing.txt", kDosFileNotFound},
      {"nodir\\missing.txt", kDosPathNotFound},
      {"nodir/deeper/missing.txt", kDosPathNotFound},
      {"file.txt\\x", kDosPathNotFound},  // a file taken for a directory
      {"dir", kDosAccessDenied},          // a directory taken for a file
      {"", kDosFileNotFound},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(OpenCode(fileSystem, row.name), row.code);
    EXPECT_EQ(UpdateCode(fileSystem, row.name), row.code);
    EXPECT_EQ(fileSystem.ProbeFile(row.name), row.code);
    EXPECT_EQ(fileSystem.EraseFile(row.name), row.code);
  }
  EXPECT_EQ(WriteAs(fileSystem, "nodir\\new.txt", NameKind::kTyped, ""),
            kDosPathNotFound);
  EXPECT_EQ(WriteAs(fileSystem, "file.txt\\new.txt", NameKind::kTyped, ""),
            kDosPathNotFound);
  EXPECT_EQ(WriteAs(fileSystem, "dir", NameKind::kTyped, ""), kDosAccessDenied);
  FileStamp stamp;
  EXPECT_EQ(fileSystem.GetNameStamp("missing.txt", &stamp), kDosFileNotFound);
  EXPECT_EQ(fileSystem.GetNameStamp("nodir\\x", &stamp), kDosPathNotFound);
  EXPECT_EQ(bench.FilesIn(""), Names{"file.txt"});
}

void CreateReadWriteSeekSizeAndCut(Bench& bench) {
  FileSystem& fileSystem = bench.fileSystem();
  FileId file = kNoFile;
  ASSERT_EQ(fileSystem.CreateFile("new.txt", NameKind::kTyped, &file), kDosOk);
  WriteTo(fileSystem, file, "hello world");
  int64_t size = 0;
  EXPECT_EQ(fileSystem.GetFileSize(file, &size), kDosOk);
  EXPECT_EQ(size, 11);
  EXPECT_EQ(fileSystem.SeekFile(file, 6), kDosOk);
  EXPECT_EQ(ReadFrom(fileSystem, file, 100), "world");
  EXPECT_EQ(ReadFrom(fileSystem, file, 100), "");  // the end
  // A read at a place leaves the place of the next read where it was.
  EXPECT_EQ(fileSystem.SeekFile(file, 2), kDosOk);
  char at[8] = {};
  size_t got = 0;
  EXPECT_EQ(fileSystem.ReadFileAt(file, 6, at, 3, &got), kDosOk);
  EXPECT_EQ(std::string(at, got), "wor");
  EXPECT_EQ(fileSystem.ReadFileAt(file, 11, at, 3, &got), kDosOk);
  EXPECT_EQ(got, 0u);  // the end
  EXPECT_EQ(ReadFrom(fileSystem, file, 3), "llo");
  EXPECT_EQ(fileSystem.SeekFile(file, 5), kDosOk);
  EXPECT_EQ(fileSystem.CutFile(file), kDosOk);
  EXPECT_EQ(fileSystem.GetFileSize(file, &size), kDosOk);
  EXPECT_EQ(size, 5);
  // A write past the end fills the gap with zeros.
  EXPECT_EQ(fileSystem.SeekFile(file, 8), kDosOk);
  WriteTo(fileSystem, file, "!");
  EXPECT_EQ(fileSystem.SyncFile(file), kDosOk);
  EXPECT_EQ(fileSystem.CloseFile(file), kDosOk);
  EXPECT_EQ(ReadWhole(fileSystem, "NEW.TXT"), std::string("hello\0\0\0!", 9));

  // Made again under a name of another case: the same entry, emptied,
  // keeping its stored name.
  bench.PutFile("Old.Txt", "old bytes");
  ASSERT_EQ(fileSystem.CreateFile("OLD.TXT", NameKind::kTyped, &file), kDosOk);
  EXPECT_EQ(fileSystem.GetFileSize(file, &size), kDosOk);
  EXPECT_EQ(size, 0);
  WriteTo(fileSystem, file, "made");
  EXPECT_EQ(fileSystem.CloseFile(file), kDosOk);
  // Rewritten, the bytes past the write stay until cut.
  ASSERT_EQ(fileSystem.RewriteFile("old.txt", NameKind::kTyped, &file), kDosOk);
  WriteTo(fileSystem, file, "MA");
  EXPECT_EQ(fileSystem.CloseFile(file), kDosOk);
  EXPECT_EQ(ReadWhole(fileSystem, "old.txt"), "MAde");
  EXPECT_EQ(WriteAs(fileSystem, "old.txt", NameKind::kTyped, "x", true),
            kDosOk);
  EXPECT_EQ(ReadWhole(fileSystem, "old.txt"), "x");
  EXPECT_EQ(bench.FilesIn(""), (Names{"Old.Txt", "new.txt"}));
}

void ReadOnlyFileRefusedForUpdateAndReplace(Bench& bench) {
  FileSystem& fileSystem = bench.fileSystem();
  bench.PutFile("ro.txt", "old", true);
  bench.PutFile("new.txt", "new");
  EXPECT_EQ(OpenCode(fileSystem, "ro.txt"), kDosOk);
  EXPECT_EQ(UpdateCode(fileSystem, "ro.txt"), kDosAccessDenied);
  for (NameKind kind : {NameKind::kTyped, NameKind::kComposed}) {
    EXPECT_EQ(WriteAs(fileSystem, "ro.txt", kind, "x"), kDosAccessDenied);
    EXPECT_EQ(WriteAs(fileSystem, "ro.txt", kind, "x", true), kDosAccessDenied);
  }
  EXPECT_EQ(fileSystem.CheckReplaceable("ro.txt"), kDosAccessDenied);
  EXPECT_EQ(fileSystem.EraseFile("ro.txt"), kDosAccessDenied);
  EXPECT_EQ(fileSystem.ReplaceFile("new.txt", "ro.txt"), kDosAccessDenied);
  StoredName made;
  FileId file = kNoFile;
  EXPECT_EQ(fileSystem.TakeOverFile("ro.txt", kPattern, &made, &file),
            kDosAccessDenied);
  EXPECT_EQ(ReadWhole(fileSystem, "ro.txt"), "old");
  EXPECT_EQ(bench.FilesIn(""), (Names{"new.txt", "ro.txt"}));
  // The message the merge rewrites is replaced whatever its attribute, and
  // a file the run made is erased whatever its attribute.
  EXPECT_EQ(fileSystem.ReplaceEvenReadOnlyFile("new.txt", "ro.txt"), kDosOk);
  EXPECT_EQ(ReadWhole(fileSystem, "ro.txt"), "new");
  bench.PutFile("own.tmp", "", true);
  EXPECT_EQ(fileSystem.EraseEvenReadOnlyFile("own.tmp"), kDosOk);
  // A work file is made anew whatever stood under its name.
  bench.PutFile("work.tmp", "stale", true);
  EXPECT_EQ(WriteAs(fileSystem, "work.tmp", NameKind::kWorkFile, "w"), kDosOk);
  EXPECT_EQ(ReadWhole(fileSystem, "work.tmp"), "w");
  EXPECT_EQ(bench.FilesIn(""), (Names{"ro.txt", "work.tmp"}));
}

void FreshNamesDrawnFromThePattern(Bench& bench) {
  FileSystem& fileSystem = bench.fileSystem();
  bench.MakeDirectory("dir");
  // Entries a drawn name must never take: a directory under a name of the
  // pattern, a file whose marks are in lower case, another file.
  bench.MakeDirectory("dir/JQT00000.TMP");
  bench.MakeDirectory("dir/JQT00001.TMP");
  bench.PutFile("dir/JQTabcde.TMP", "lower");
  bench.PutFile("dir/keep.txt", "keep");
  // Each library file has a pattern of its own, so a run draws one name
  // of a pattern in a directory at a time.
  Names files{"JQTabcde.TMP", "keep.txt"};
  for (std::string_view pattern : {kPattern, std::string_view("JQA?????.TMP"),
                                   std::string_view("JQB?????.TM")}) {
    Fresh fresh;
    ASSERT_EQ(fileSystem.CreateFreshFile("dir\\msg.txt", pattern, "",
                                         &fresh.name, &fresh.file),
              kDosOk);
    std::string leaf = fileSystem.LeafOf(fresh.name);
    EXPECT_TRUE(IsFreshName(pattern, leaf, false)) << leaf;
    files.push_back(leaf);
    WriteTo(fileSystem, fresh.file, leaf);
    EXPECT_EQ(fileSystem.CloseFile(fresh.file), kDosOk);
    EXPECT_EQ(ReadWhole(fileSystem, "dir\\" + leaf), leaf);
  }
  FileId model = kNoFile;
  ASSERT_EQ(fileSystem.OpenForReading("dir\\keep.txt", &model), kDosOk);
  Fresh like;
  ASSERT_EQ(fileSystem.CreateFreshFileLike("dir\\keep.txt", "JQC?????.TMP",
                                           model, &like.name, &like.file),
            kDosOk);
  EXPECT_EQ(fileSystem.CloseFile(model), kDosOk);
  EXPECT_EQ(fileSystem.CloseFile(like.file), kDosOk);
  files.push_back(fileSystem.LeafOf(like.name));
  EXPECT_TRUE(IsFreshName("JQC?????.TMP", files.back(), false));
  std::sort(files.begin(), files.end());
  EXPECT_EQ(bench.FilesIn("dir"), files);
  // Drawn again from a pattern, the file an earlier draw left under it is
  // a leftover like any other: the caller holds the lock, so it is
  // nobody's.
  Fresh again = MakeFresh(fileSystem, "dir\\msg.txt");
  EXPECT_EQ(fileSystem.CloseFile(again.file), kDosOk);
  std::erase_if(files, [](const std::string& name) {
    return IsFreshName(kPattern, name, false);
  });
  files.push_back(fileSystem.LeafOf(again.name));
  std::sort(files.begin(), files.end());
  EXPECT_EQ(bench.FilesIn("dir"), files);
  EXPECT_EQ(ReadWhole(fileSystem, "dir\\keep.txt"), "keep");
  EXPECT_EQ(ReadWhole(fileSystem, "dir\\JQTabcde.TMP"), "lower");
  EXPECT_EQ(OpenCode(fileSystem, "dir\\JQT00000.TMP"), kDosAccessDenied);

  StoredName made;
  FileId file = kNoFile;
  EXPECT_EQ(
      fileSystem.CreateFreshFile("nodir\\msg.txt", kPattern, "", &made, &file),
      kDosPathNotFound);
}

void LeftoversOfAKilledRunSwept(Bench& bench) {
  FileSystem& fileSystem = bench.fileSystem();
  bench.MakeDirectory("dir");
  bench.PutFile("dir/JQTAAAAA.TMP", "leftover");
  bench.PutFile("dir/JQTBBBBB.TMP", "read-only leftover", true);
  // Kept: a file with a second name (a message under another name), a
  // directory, marks in lower case, another pattern, another directory.
  bench.PutFile("dir/JQTCCCCC.TMP", "linked");
  ASSERT_EQ(fileSystem.LinkFile("dir\\JQTCCCCC.TMP", "dir\\second.txt"),
            kDosOk);
  bench.MakeDirectory("dir/JQTDDDDD.TMP");
  bench.PutFile("dir/JQTeeeee.TMP", "lower");
  bench.PutFile("dir/JQTFFFFF.TM", "other pattern");
  bench.PutFile("JQTGGGGG.TMP", "elsewhere");
  Fresh fresh = MakeFresh(fileSystem, "dir\\msg.txt");
  EXPECT_EQ(fileSystem.CloseFile(fresh.file), kDosOk);
  Names kept{"JQTCCCCC.TMP", "JQTFFFFF.TM", "JQTeeeee.TMP", "second.txt",
             fileSystem.LeafOf(fresh.name)};
  std::sort(kept.begin(), kept.end());
  EXPECT_EQ(bench.FilesIn("dir"), kept);
  EXPECT_EQ(OpenCode(fileSystem, "dir\\JQTDDDDD.TMP"), kDosAccessDenied);
  EXPECT_EQ(bench.FilesIn(""), Names{"JQTGGGGG.TMP"});

  // Taking a file over sweeps as well (the file made above is now a
  // leftover too).
  bench.PutFile("dir/JQTHHHHH.TMP", "leftover");
  bench.PutFile("dir/msg.txt", "message");
  StoredName taken;
  FileId file = kNoFile;
  ASSERT_EQ(fileSystem.TakeOverFile("dir\\msg.txt", kPattern, &taken, &file),
            kDosOk);
  EXPECT_EQ(fileSystem.CloseFile(file), kDosOk);
  std::erase(kept, fileSystem.LeafOf(fresh.name));
  kept.push_back(fileSystem.LeafOf(taken));
  std::sort(kept.begin(), kept.end());
  EXPECT_EQ(bench.FilesIn("dir"), kept);
}

void LeftoverOfAnotherUserKept(Bench& bench) {
  if (geteuid() != 0) GTEST_SKIP() << "only root can give a file away";
  FileSystem& fileSystem = bench.fileSystem();
  bench.PutFile("JQTAAAAA.TMP", "another user's");
  ASSERT_EQ(chown("JQTAAAAA.TMP", 4242, 4242), 0) << std::strerror(errno);
  Fresh fresh = MakeFresh(fileSystem, "msg.txt");
  EXPECT_EQ(fileSystem.CloseFile(fresh.file), kDosOk);
  Names files{"JQTAAAAA.TMP", fileSystem.LeafOf(fresh.name)};
  std::sort(files.begin(), files.end());
  EXPECT_EQ(bench.FilesIn(""), files);
}

void TakeOverAFileOfItsOwn(Bench& bench) {
  FileSystem& fileSystem = bench.fileSystem();
  bench.PutFile("Msg.Txt", "body");
  StoredName made;
  FileId file = kNoFile;
  ASSERT_EQ(fileSystem.TakeOverFile("msg.txt", kPattern, &made, &file), kDosOk);
  std::string leaf = fileSystem.LeafOf(made);
  EXPECT_TRUE(IsFreshName(kPattern, leaf, false)) << leaf;
  EXPECT_EQ(ReadFrom(fileSystem, file, 100), "body");  // kept, from its start
  EXPECT_EQ(fileSystem.SeekFile(file, 0), kDosOk);
  WriteTo(fileSystem, file, "B");
  EXPECT_EQ(fileSystem.CloseFile(file), kDosOk);
  EXPECT_EQ(bench.FilesIn(""), Names{leaf});
  EXPECT_EQ(ReadWhole(fileSystem, made), "Body");

  // Not a file of its own: one with a second name stays as it was.
  bench.PutFile("two.txt", "two");
  ASSERT_EQ(fileSystem.LinkFile("two.txt", "link.txt"), kDosOk);
  EXPECT_EQ(fileSystem.TakeOverFile("two.txt", kPattern, &made, &file),
            kDosAccessDenied);
  EXPECT_EQ(fileSystem.TakeOverFile("gone.txt", kPattern, &made, &file),
            kDosFileNotFound);
  Names files{leaf, "link.txt", "two.txt"};
  std::sort(files.begin(), files.end());
  EXPECT_EQ(bench.FilesIn(""), files);
}

void ReplaceWithHeldFileRenamesOnlyTheHeldFile(Bench& bench) {
  FileSystem& fileSystem = bench.fileSystem();
  bench.PutFile("Msg.Txt", "old");
  Fresh fresh = MakeFresh(fileSystem, "msg.txt");
  WriteTo(fileSystem, fresh.file, "new");
  EXPECT_EQ(
      fileSystem.ReplaceWithHeldFile(fresh.file, fresh.name, "msg.txt", false),
      kDosOk);
  EXPECT_EQ(fileSystem.CloseFile(fresh.file), kDosOk);
  EXPECT_EQ(bench.FilesIn(""), Names{"Msg.Txt"});  // the stored name kept
  EXPECT_EQ(ReadWhole(fileSystem, "msg.txt"), "new");

  // Another file put under the drawn name is never renamed.
  Fresh swapped = MakeFresh(fileSystem, "msg.txt");
  std::string swappedLeaf = fileSystem.LeafOf(swapped.name);
  EXPECT_EQ(fileSystem.EraseEvenReadOnlyFile(swapped.name), kDosOk);
  bench.PutFile(swappedLeaf, "planted");
  EXPECT_EQ(fileSystem.ReplaceWithHeldFile(swapped.file, swapped.name,
                                           "msg.txt", false),
            kDosAccessDenied);
  EXPECT_EQ(fileSystem.CloseFile(swapped.file), kDosOk);
  EXPECT_EQ(ReadWhole(fileSystem, "msg.txt"), "new");
  EXPECT_EQ(ReadWhole(fileSystem, swappedLeaf), "planted");
  // Nor is anything when the drawn name has gone.
  Fresh gone = MakeFresh(fileSystem, "msg.txt");
  EXPECT_EQ(fileSystem.EraseEvenReadOnlyFile(gone.name), kDosOk);
  EXPECT_EQ(
      fileSystem.ReplaceWithHeldFile(gone.file, gone.name, "msg.txt", false),
      kDosAccessDenied);
  EXPECT_EQ(fileSystem.CloseFile(gone.file), kDosOk);
  EXPECT_EQ(ReadWhole(fileSystem, "msg.txt"), "new");

  // A read-only file only when asked.
  bench.PutFile("ro.txt", "ro", true);
  Fresh overReadOnly = MakeFresh(fileSystem, "ro.txt");
  WriteTo(fileSystem, overReadOnly.file, "over");
  EXPECT_EQ(fileSystem.ReplaceWithHeldFile(overReadOnly.file, overReadOnly.name,
                                           "ro.txt", false),
            kDosAccessDenied);
  EXPECT_EQ(ReadWhole(fileSystem, "ro.txt"), "ro");
  EXPECT_EQ(fileSystem.ReplaceWithHeldFile(overReadOnly.file, overReadOnly.name,
                                           "ro.txt", true),
            kDosOk);
  EXPECT_EQ(fileSystem.CloseFile(overReadOnly.file), kDosOk);
  EXPECT_EQ(ReadWhole(fileSystem, "ro.txt"), "over");
  // The file planted under a drawn name went as a leftover with the next
  // draw.
  EXPECT_EQ(bench.FilesIn(""), (Names{"Msg.Txt", "ro.txt"}));
}

void ReplaceAndErase(Bench& bench) {
  FileSystem& fileSystem = bench.fileSystem();
  bench.MakeDirectory("dir");
  bench.PutFile("Old.Txt", "old");
  bench.PutFile("new.tmp", "new");
  EXPECT_EQ(fileSystem.ReplaceFile("new.tmp", "old.txt"), kDosOk);
  EXPECT_EQ(bench.FilesIn(""), Names{"Old.Txt"});
  EXPECT_EQ(ReadWhole(fileSystem, "OLD.TXT"), "new");
  EXPECT_EQ(fileSystem.ReplaceFile("gone.tmp", "old.txt"), kDosFileNotFound);
  bench.PutFile("other.tmp", "other");
  EXPECT_EQ(fileSystem.ReplaceFile("other.tmp", "dir"), kDosAccessDenied);
  EXPECT_EQ(fileSystem.ReplaceEvenReadOnlyFile("other.tmp", "dir"),
            kDosAccessDenied);
  EXPECT_EQ(fileSystem.EraseFile("OTHER.TMP"), kDosOk);
  EXPECT_EQ(fileSystem.EraseFile("other.tmp"), kDosFileNotFound);
  EXPECT_EQ(fileSystem.EraseEvenReadOnlyFile("other.tmp"), kDosFileNotFound);
  EXPECT_EQ(fileSystem.EraseEvenReadOnlyFile("nodir\\other.tmp"),
            kDosPathNotFound);
  EXPECT_EQ(fileSystem.EraseEvenReadOnlyFile("dir"), kDosAccessDenied);
  EXPECT_EQ(fileSystem.EraseFile("old.txt"), kDosOk);
  EXPECT_EQ(bench.FilesIn(""), Names{});
  EXPECT_EQ(OpenCode(fileSystem, "dir"), kDosAccessDenied);  // still there
}

void FindWithDosWildcardsAndLetterCase(Bench& bench) {
  FileSystem& fileSystem = bench.fileSystem();
  bench.PutFile("JQTDUPES.001", "");
  bench.PutFile("jqtdupes.002", "");
  bench.PutFile("Other.Txt", "");
  bench.PutFile("noext", "");
  bench.MakeDirectory("Sub");
  bench.PutFile("Sub/inner.txt", "");
  struct Row {
    const char* pattern;
    DosCode code;
    Names names;
  };
  const Row rows[] = {
      {"JQTDUPES.*", kDosOk, {"JQTDUPES.001", "jqtdupes.002"}},
      {"jqtdupes.00?", kDosOk, {"JQTDUPES.001", "jqtdupes.002"}},
      {"*.*",
       kDosOk,
       {"JQTDUPES.001", "Other.Txt", "Sub", "jqtdupes.002", "noext"}},
      {"*.TXT", kDosOk, {"Other.Txt"}},
      {"?????.txt", kDosOk, {"Other.Txt"}},
      {"NOEXT", kDosOk, {"noext"}},
      {"sub", kDosOk, {"Sub"}},
      {"SUB\\*.*", kDosOk, {"inner.txt"}},
      {"C:.\\sub/INNER.*", kDosOk, {"inner.txt"}},
      {"none.*", kDosNoMoreFiles, {}},
      {"nodir\\*.*", kDosPathNotFound, {}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.pattern);
    std::vector<FoundEntry> found;
    EXPECT_EQ(fileSystem.FindAll(row.pattern, &found), row.code);
    Names names;
    for (const FoundEntry& entry : found) {
      names.push_back(entry.name);
      EXPECT_EQ(entry.regularFile, entry.name != "Sub") << entry.name;
    }
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, row.names);
  }
}

void StoredNamesAndTheirLeaves(Bench& bench) {
  FileSystem& fileSystem = bench.fileSystem();
  bench.MakeDirectory("Lib");
  bench.PutFile("Lib/Tags.Src", "tags");
  bench.PutFile("Top.Txt", "top");
  StoredName stored;
  ASSERT_EQ(fileSystem.ResolveName("LIB\\TAGS.SRC", &stored), kDosOk);
  EXPECT_EQ(fileSystem.LeafOf(stored), "Tags.Src");
  EXPECT_EQ(ReadWhole(fileSystem, stored), "tags");
  StoredName top;
  ASSERT_EQ(fileSystem.ResolveName("top.txt", &top), kDosOk);
  EXPECT_EQ(fileSystem.LeafOf(top), "Top.Txt");
  EXPECT_EQ(fileSystem.SystemName(top, NameKind::kTyped), "Top.Txt");
  // A name not there yet keeps its case, in the entry's directory.
  StoredName fresh;
  ASSERT_EQ(fileSystem.ResolveName("lib\\New.Txt", &fresh), kDosOk);
  EXPECT_EQ(fileSystem.LeafOf(fresh), "New.Txt");
  EXPECT_EQ(WriteAs(fileSystem, fresh, NameKind::kTyped, "n"), kDosOk);
  EXPECT_EQ(bench.FilesIn("Lib"), (Names{"New.Txt", "Tags.Src"}));
  // Beside a stored name: an entry there keeps its own case.
  struct Row {
    const char* leaf;
    const char* stored;
  };
  const Row rows[] = {
      {"JQT.IDX", "JQT.IDX"},
      {"tags.src", "Tags.Src"},
      {"NEW.TXT", "New.Txt"},
  };
  for (const Row& row : rows) {
    StoredName beside = fileSystem.StoredNameBeside(stored, row.leaf);
    EXPECT_EQ(fileSystem.LeafOf(beside), row.stored) << row.leaf;
  }
  StoredName index = fileSystem.StoredNameBeside(stored, "JQT.IDX");
  EXPECT_EQ(WriteAs(fileSystem, index, NameKind::kTyped, "i"), kDosOk);
  EXPECT_EQ(bench.FilesIn("Lib"), (Names{"JQT.IDX", "New.Txt", "Tags.Src"}));
  // The stored name still serves once its entry is gone.
  EXPECT_EQ(fileSystem.EraseFile(stored), kDosOk);
  EXPECT_EQ(fileSystem.LeafOf(fileSystem.StoredNameBeside(stored, "x.y")),
            "x.y");
  EXPECT_EQ(WriteAs(fileSystem, stored, NameKind::kTyped, "again"), kDosOk);
  EXPECT_EQ(bench.FilesIn("Lib"), (Names{"JQT.IDX", "New.Txt", "Tags.Src"}));
  EXPECT_EQ(bench.FilesIn(""), Names{"Top.Txt"});
}

void EntriesDifferingOnlyInCase(Bench& bench) {
  FileSystem& fileSystem = bench.fileSystem();
  bench.PutFile("a.txt", "lower");
  bench.PutFile("A.TXT", "upper");
  StoredName stored;
  ASSERT_EQ(fileSystem.ResolveName("a.txt", &stored), kDosOk);
  EXPECT_EQ(fileSystem.LeafOf(stored), "a.txt");
  EXPECT_EQ(ReadWhole(fileSystem, "A.TXT"), "upper");
  // A stored name looks up no case again, also once its entry is gone.
  bench.PutFile("Only.Txt", "only");
  ASSERT_EQ(fileSystem.ResolveName("only.txt", &stored), kDosOk);
  EXPECT_EQ(fileSystem.EraseFile(stored), kDosOk);
  bench.PutFile("ONLY.TXT", "another");
  EXPECT_EQ(WriteAs(fileSystem, stored, NameKind::kTyped, "mine"), kDosOk);
  EXPECT_EQ(ReadWhole(fileSystem, stored), "mine");
  EXPECT_EQ(ReadWhole(fileSystem, "ONLY.TXT"), "another");
}

void ComposedAndTypedNamesOfAnyCase(Bench& bench) {
  FileSystem& fileSystem = bench.fileSystem();
  bench.PutFile("JQTDUPES.199", "old");
  // A composed name is cut to 8.3 and finds the entry of another case.
  EXPECT_EQ(WriteAs(fileSystem, "jqtdupes.1997", NameKind::kComposed, "cut"),
            kDosOk);
  EXPECT_EQ(bench.FilesIn(""), Names{"JQTDUPES.199"});
  EXPECT_EQ(ReadWhole(fileSystem, "jqtdupes.199"), "cut");
  // A typed name is used whole.
  EXPECT_EQ(WriteAs(fileSystem, "jqtdupes.1997", NameKind::kTyped, "whole"),
            kDosOk);
  EXPECT_EQ(bench.FilesIn(""), (Names{"JQTDUPES.199", "jqtdupes.1997"}));
  EXPECT_EQ(ReadWhole(fileSystem, "JQTDUPES.1997"), "whole");
  EXPECT_EQ(OpenCode(fileSystem, "JqtDupes.199"), kDosOk);
  // A work file is made anew under the entry's name; a second name of the
  // file that stood there keeps that file.
  bench.PutFile("WORK.TMP", "stale");
  ASSERT_EQ(fileSystem.LinkFile("WORK.TMP", "other.lnk"), kDosOk);
  EXPECT_EQ(WriteAs(fileSystem, "Work.tmp", NameKind::kWorkFile, "w"), kDosOk);
  EXPECT_EQ(WriteAs(fileSystem, "work.TMP", NameKind::kWorkFile, "again", true),
            kDosOk);
  EXPECT_EQ(bench.FilesIn(""),
            (Names{"JQTDUPES.199", "WORK.TMP", "jqtdupes.1997", "other.lnk"}));
  EXPECT_EQ(ReadWhole(fileSystem, "work.tmp"), "again");
  EXPECT_EQ(ReadWhole(fileSystem, "other.lnk"), "stale");
}

void LinkFileGivesASecondName(Bench& bench) {
  FileSystem& fileSystem = bench.fileSystem();
  bench.PutFile("a.txt", "one");
  EXPECT_EQ(fileSystem.LinkFile("A.TXT", "b.txt"), kDosOk);
  FileId file = kNoFile;
  ASSERT_EQ(fileSystem.OpenForUpdate("a.txt", &file), kDosOk);
  WriteTo(fileSystem, file, "ONE");
  EXPECT_EQ(fileSystem.CloseFile(file), kDosOk);
  EXPECT_EQ(ReadWhole(fileSystem, "b.txt"), "ONE");
  EXPECT_TRUE(fileSystem.IsSameFileByAnyName("a.txt", "B.TXT"));
  EXPECT_FALSE(fileSystem.IsSameDirectoryEntry("a.txt", "b.txt"));
  EXPECT_TRUE(fileSystem.IsSameDirectoryEntry("a.txt", "A.TXT"));
  EXPECT_FALSE(fileSystem.IsSameFileByAnyName("a.txt", "missing.txt"));
  // Before it is made, a name is the entry it would make: as it is spelt.
  EXPECT_TRUE(fileSystem.IsSameDirectoryEntry("missing.txt", "missing.txt"));
  EXPECT_FALSE(fileSystem.IsSameDirectoryEntry("missing.txt", "MISSING.TXT"));
  EXPECT_FALSE(fileSystem.IsSameDirectoryEntry("missing.txt", "other.txt"));
  EXPECT_EQ(fileSystem.LinkFile("a.txt", "B.txt"), kDosAccessDenied);
  EXPECT_EQ(fileSystem.LinkFile("missing.txt", "c.txt"), kDosFileNotFound);
  // Written in place, a file with a second name would change under both.
  EXPECT_EQ(WriteAs(fileSystem, "a.txt", NameKind::kTyped, "x"),
            kDosAccessDenied);
  EXPECT_EQ(WriteAs(fileSystem, "b.txt", NameKind::kComposed, "x", true),
            kDosAccessDenied);
  EXPECT_EQ(fileSystem.CheckReplaceable("a.txt"), kDosAccessDenied);
  EXPECT_EQ(ReadWhole(fileSystem, "a.txt"), "ONE");
  EXPECT_EQ(fileSystem.EraseFile("b.txt"), kDosOk);
  EXPECT_EQ(fileSystem.CheckReplaceable("a.txt"), kDosOk);
  EXPECT_EQ(WriteAs(fileSystem, "a.txt", NameKind::kTyped, "x"), kDosOk);
  EXPECT_EQ(bench.FilesIn(""), Names{"a.txt"});
}

void CopyFileMakesAnIndependentCopy(Bench& bench) {
  FileSystem& fileSystem = bench.fileSystem();
  bench.PutFile("src.txt", "bytes", true);
  FileId copy = kNoFile;
  ASSERT_EQ(fileSystem.CopyFile("SRC.TXT", "copy.txt", &copy), kDosOk);
  EXPECT_EQ(ReadFrom(fileSystem, copy, 100), "bytes");  // open at its start
  EXPECT_EQ(fileSystem.SeekFile(copy, 0), kDosOk);
  WriteTo(fileSystem, copy, "B");
  EXPECT_EQ(fileSystem.CloseFile(copy), kDosOk);
  EXPECT_EQ(ReadWhole(fileSystem, "src.txt"), "bytes");
  EXPECT_EQ(ReadWhole(fileSystem, "copy.txt"), "Bytes");
  EXPECT_FALSE(fileSystem.IsSameFileByAnyName("src.txt", "copy.txt"));
  EXPECT_EQ(UpdateCode(fileSystem, "copy.txt"), kDosOk);  // its owner may write
  EXPECT_EQ(fileSystem.CopyFile("src.txt", "COPY.TXT", &copy),
            kDosAccessDenied);
  EXPECT_EQ(fileSystem.CopyFile("gone.txt", "other.txt", &copy),
            kDosFileNotFound);
  EXPECT_EQ(fileSystem.CopyFile("src.txt", "nodir\\other.txt", &copy),
            kDosPathNotFound);
  EXPECT_EQ(bench.FilesIn(""), (Names{"copy.txt", "src.txt"}));
}

void CheckReplaceableLooksOnly(Bench& bench) {
  FileSystem& fileSystem = bench.fileSystem();
  bench.MakeDirectory("dir");
  bench.PutFile("plain.txt", "plain");
  bench.PutFile("ro.txt", "ro", true);
  struct Row {
    const char* name;
    DosCode code;
  };
  const Row rows[] = {
      {"missing.txt", kDosOk},   {"nodir\\missing.txt", kDosOk},
      {"PLAIN.TXT", kDosOk},     {"ro.txt", kDosAccessDenied},
      {"dir", kDosAccessDenied},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(fileSystem.CheckReplaceable(row.name), row.code) << row.name;
  }
  // A file the run holds open is still one of a single name.
  FileId file = kNoFile;
  ASSERT_EQ(fileSystem.OpenForReading("plain.txt", &file), kDosOk);
  EXPECT_EQ(fileSystem.CheckReplaceable("plain.txt"), kDosOk);
  StoredName made;
  FileId taken = kNoFile;
  ASSERT_EQ(fileSystem.TakeOverFile("plain.txt", kPattern, &made, &taken),
            kDosOk);
  EXPECT_EQ(fileSystem.CloseFile(taken), kDosOk);
  EXPECT_EQ(fileSystem.CloseFile(file), kDosOk);
  EXPECT_EQ(bench.FilesIn(""), (Names{fileSystem.LeafOf(made), "ro.txt"}));
}

void NamesThatAreNotPlainFiles(Bench& bench) {
  FileSystem& fileSystem = bench.fileSystem();
  bench.PutFile("target.txt", "target");
  ASSERT_EQ(symlink("target.txt", "link.txt"), 0);
  ASSERT_EQ(symlink("nowhere.txt", "dangling.txt"), 0);
  ASSERT_EQ(mkfifo("fifo", 0644), 0);
  EXPECT_TRUE(fileSystem.IsSymbolicLink("LINK.TXT"));
  EXPECT_TRUE(fileSystem.IsSymbolicLink("dangling.txt"));
  EXPECT_FALSE(fileSystem.IsSymbolicLink("target.txt"));
  EXPECT_EQ(ReadWhole(fileSystem, "link.txt"), "target");  // followed to read
  EXPECT_EQ(WriteAs(fileSystem, "link.txt", NameKind::kTyped, "x"),
            kDosAccessDenied);  // never written through
  EXPECT_EQ(WriteAs(fileSystem, "dangling.txt", NameKind::kTyped, "x"),
            kDosAccessDenied);
  EXPECT_EQ(fileSystem.CheckReplaceable("link.txt"), kDosAccessDenied);
  StoredName stored;
  ASSERT_EQ(fileSystem.ResolveName("link.txt", &stored), kDosOk);
  EXPECT_NE(std::string(fileSystem.SystemName(stored, NameKind::kTyped))
                .find("target.txt"),
            std::string::npos);
  EXPECT_TRUE(fileSystem.IsSameDirectoryEntry("link.txt", "target.txt"));
  EXPECT_EQ(fileSystem.ProbeFile("fifo"), kDosOk);
  EXPECT_EQ(OpenCode(fileSystem, "fifo"), kDosAccessDenied);
  EXPECT_EQ(fileSystem.CheckReplaceable("fifo"), kDosAccessDenied);
  EXPECT_EQ(ReadWhole(fileSystem, "target.txt"), "target");
}

void NameLengthAsTheSystemTakesIt(Bench& bench) {
  FileSystem& fileSystem = bench.fileSystem();
  EXPECT_EQ(fileSystem.CheckNameFits(std::string(255, 'n'), NameKind::kTyped),
            kDosOk);
  EXPECT_EQ(fileSystem.CheckNameFits(std::string(256, 'n'), NameKind::kTyped),
            kDosPathNotFound);
  EXPECT_EQ(fileSystem.CheckNameFits(std::string(256, 'n') + ".txt",
                                     NameKind::kComposed),
            kDosOk);  // cut to 8.3 as it is made
}

void MappingWindows(Bench& bench) {
  FileSystem& fileSystem = bench.fileSystem();
  std::string bytes;
  for (int i = 0; i < 10000; ++i) bytes += static_cast<char>('a' + i % 26);
  bench.PutFile("big.bin", bytes);
  FileId file = kNoFile;
  ASSERT_EQ(fileSystem.OpenForReading("big.bin", &file), kDosOk);
  struct Row {
    int64_t offset;
    size_t size;
    size_t mapped;
  };
  const Row rows[] = {
      {0, 100, 100},     {5000, 3000, 3000}, {9990, 100, 10}, {4097, 10, 10},
      {0, 20000, 10000}, {10000, 10, 0},     {20000, 10, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.offset);
    const char* data = nullptr;
    size_t mapped = 99;
    ASSERT_EQ(fileSystem.MapWindow(file, row.offset, row.size, &data, &mapped),
              kDosOk);
    EXPECT_EQ(mapped, row.mapped);
    if (mapped != 0) {
      EXPECT_EQ(std::string(data, mapped),
                bytes.substr(static_cast<size_t>(row.offset), row.mapped));
      fileSystem.ReleaseWindowPart(data, mapped / 2);
      EXPECT_EQ(std::string(data, mapped),
                bytes.substr(static_cast<size_t>(row.offset), row.mapped));
      EXPECT_EQ(fileSystem.UnmapWindow(data, mapped), kDosOk);
    }
  }
  // One window at a time.
  const char* data = nullptr;
  size_t mapped = 0;
  ASSERT_EQ(fileSystem.MapWindow(file, 0, 10000, &data, &mapped), kDosOk);
  const char* second = nullptr;
  size_t secondMapped = 0;
  EXPECT_EQ(fileSystem.MapWindow(file, 0, 10, &second, &secondMapped),
            kDosInvalidFunction);
  // Cut while mapped, the file's bytes gone read as zeros, and giving the
  // window back tells that what was read is not the file.
  FileId writer = kNoFile;
  ASSERT_EQ(fileSystem.OpenForUpdate("big.bin", &writer), kDosOk);
  EXPECT_EQ(fileSystem.SeekFile(writer, 100), kDosOk);
  EXPECT_EQ(fileSystem.CutFile(writer), kDosOk);
  EXPECT_EQ(fileSystem.CloseFile(writer), kDosOk);
  EXPECT_EQ(std::string(data, 100), bytes.substr(0, 100));
  EXPECT_EQ(std::count(data + 9000, data + 10000, '\0'), 1000);
  EXPECT_EQ(fileSystem.UnmapWindow(data, mapped), kDosReadError);
  EXPECT_EQ(fileSystem.MapWindow(file, 0, 10000, &data, &mapped), kDosOk);
  EXPECT_EQ(mapped, 100u);
  EXPECT_EQ(fileSystem.UnmapWindow(data, mapped), kDosOk);
  EXPECT_EQ(fileSystem.CloseFile(file), kDosOk);
}

void StampsTellStatesApart(Bench& bench) {
  FileSystem& fileSystem = bench.fileSystem();
  bench.PutFile("other.txt", "abc");
  FileId file = kNoFile;
  ASSERT_EQ(fileSystem.CreateFile("s.txt", NameKind::kTyped, &file), kDosOk);
  WriteTo(fileSystem, file, "abc");
  FileStamp open;
  FileStamp named;
  EXPECT_EQ(fileSystem.GetFileStamp(file, &open), kDosOk);
  EXPECT_EQ(fileSystem.GetNameStamp("S.TXT", &named), kDosOk);
  EXPECT_EQ(open, named);
  EXPECT_EQ(open.size, 3);
  WriteTo(fileSystem, file, "d");
  FileStamp grown;
  EXPECT_EQ(fileSystem.GetFileStamp(file, &grown), kDosOk);
  EXPECT_EQ(grown.size, 4);
  EXPECT_NE(grown, open);
  EXPECT_TRUE(IsSameFileStamp(grown, open));
  EXPECT_EQ(fileSystem.CloseFile(file), kDosOk);
  // Reading changes nothing.
  EXPECT_EQ(ReadWhole(fileSystem, "s.txt"), "abcd");
  EXPECT_EQ(fileSystem.GetNameStamp("s.txt", &named), kDosOk);
  EXPECT_EQ(named, grown);
  // Another file, even of the same bytes, is another file; a second name
  // and a new name are the same one.
  FileStamp other;
  EXPECT_EQ(fileSystem.GetNameStamp("other.txt", &other), kDosOk);
  EXPECT_FALSE(IsSameFileStamp(other, grown));
  EXPECT_EQ(fileSystem.LinkFile("s.txt", "second.txt"), kDosOk);
  EXPECT_EQ(fileSystem.ReplaceFile("s.txt", "t.txt"), kDosOk);
  FileStamp moved;
  EXPECT_EQ(fileSystem.GetNameStamp("T.TXT", &moved), kDosOk);
  EXPECT_TRUE(IsSameFileStamp(moved, grown));
  EXPECT_EQ(fileSystem.GetNameStamp("second.txt", &moved), kDosOk);
  EXPECT_TRUE(IsSameFileStamp(moved, grown));
}

// --- The table -------------------------------------------------------------

struct Case {
  const char* name;
  void (*run)(Bench&);
  /// Why the in-memory platform cannot model the case; empty when it can.
  const char* notInMemory = "";
};

const Case kCases[] = {
    {"OpenMissingFileOrPath", OpenMissingFileOrPath},
    {"CreateReadWriteSeekSizeAndCut", CreateReadWriteSeekSizeAndCut},
    {"ReadOnlyFileRefusedForUpdateAndReplace",
     ReadOnlyFileRefusedForUpdateAndReplace},
    {"FreshNamesDrawnFromThePattern", FreshNamesDrawnFromThePattern},
    {"LeftoversOfAKilledRunSwept", LeftoversOfAKilledRunSwept},
    {"LeftoverOfAnotherUserKept", LeftoverOfAnotherUserKept,
     "files in memory have no owner"},
    {"TakeOverAFileOfItsOwn", TakeOverAFileOfItsOwn},
    {"ReplaceWithHeldFileRenamesOnlyTheHeldFile",
     ReplaceWithHeldFileRenamesOnlyTheHeldFile},
    {"ReplaceAndErase", ReplaceAndErase},
    {"FindWithDosWildcardsAndLetterCase", FindWithDosWildcardsAndLetterCase},
    {"StoredNamesAndTheirLeaves", StoredNamesAndTheirLeaves},
    {"EntriesDifferingOnlyInCase", EntriesDifferingOnlyInCase,
     "names in memory are keyed without regard to case: two entries that "
     "differ only in case cannot both stand"},
    {"ComposedAndTypedNamesOfAnyCase", ComposedAndTypedNamesOfAnyCase},
    {"LinkFileGivesASecondName", LinkFileGivesASecondName},
    {"CopyFileMakesAnIndependentCopy", CopyFileMakesAnIndependentCopy},
    {"CheckReplaceableLooksOnly", CheckReplaceableLooksOnly},
    {"NamesThatAreNotPlainFiles", NamesThatAreNotPlainFiles,
     "memory holds no symbolic links, FIFOs or sockets"},
    {"NameLengthAsTheSystemTakesIt", NameLengthAsTheSystemTakesIt,
     "names in memory have no length limit"},
    {"MappingWindows", MappingWindows},
    {"StampsTellStatesApart", StampsTellStatesApart},
};

enum class Kind { kPosix, kMemory };

class PlatformConformanceTest
    : public ::testing::TestWithParam<std::tuple<Kind, size_t>> {};

TEST_P(PlatformConformanceTest, Case) {
  auto [kind, index] = GetParam();
  const Case& c = kCases[index];
  if (kind == Kind::kMemory && *c.notInMemory != '\0') {
    GTEST_SKIP() << "not modelled in memory: " << c.notInMemory;
  }
  std::unique_ptr<Bench> bench;
  if (kind == Kind::kPosix) {
    bench = std::make_unique<PosixBench>();
  } else {
    bench = std::make_unique<MemoryBench>();
  }
  c.run(*bench);
}

INSTANTIATE_TEST_SUITE_P(
    , PlatformConformanceTest,
    ::testing::Combine(::testing::Values(Kind::kPosix, Kind::kMemory),
                       ::testing::Range<size_t>(0, std::size(kCases))),
    [](const ::testing::TestParamInfo<std::tuple<Kind, size_t>>& info) {
      return std::string(std::get<0>(info.param) == Kind::kPosix ? "Posix_"
                                                                 : "Memory_") +
             kCases[std::get<1>(info.param)].name;
    });

}  // namespace
}  // namespace jqt
