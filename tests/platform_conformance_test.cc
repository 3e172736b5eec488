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
  virtual Platform& platform() = 0;
  /// @a path uses "/" and is relative to the case's directory.
  virtual void MakeDirectory(const std::string& path) = 0;
  virtual void PutFile(const std::string& path, const std::string& bytes,
                       bool readOnly = false) = 0;
  /// The names of the files in @a directory ("" for the case's own), as
  /// stored, sorted; directories left out.
  virtual std::vector<std::string> FilesIn(const std::string& directory) = 0;
};

class PosixBench : public Bench {
 public:
  PosixBench() : platform_(0, noArguments_) {}
  Platform& platform() override { return platform_; }
  void MakeDirectory(const std::string& path) override {
    ASSERT_EQ(mkdir(path.c_str(), 0755), 0) << path;
  }
  void PutFile(const std::string& path, const std::string& bytes,
               bool readOnly) override {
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
  Platform& platform() override { return platform_; }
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

std::string ReadWhole(Platform& platform, std::string_view name) {
  FileId file = kNoFile;
  DosCode code = platform.OpenForReading(name, &file).code;
  EXPECT_EQ(code, kDosOk) << name;
  if (code != kDosOk) return "";
  std::string bytes;
  char buffer[4096];
  size_t got = 0;
  do {
    EXPECT_EQ(platform.ReadFile(file, buffer, sizeof buffer, &got), kDosOk);
    bytes.append(buffer, got);
  } while (got != 0);
  EXPECT_EQ(platform.CloseFile(file), kDosOk);
  return bytes;
}

// Opens @a name for reading and closes it again: the code of the open.
DosCode OpenCode(Platform& platform, std::string_view name) {
  FileId file = kNoFile;
  DosCode code = platform.OpenForReading(name, &file).code;
  if (code == kDosOk) (void)platform.CloseFile(file);
  return code;
}

DosCode UpdateCode(Platform& platform, std::string_view name) {
  FileId file = kNoFile;
  DosCode code = platform.OpenForUpdate(name, &file).code;
  if (code == kDosOk) (void)platform.CloseFile(file);
  return code;
}

// Writes @a bytes as a file made (CreateFile) or rewritten (RewriteFile,
// when @a rewrite) under @a name: the code of the open.
DosCode WriteAs(Platform& platform, std::string_view name, NameKind kind,
                std::string_view bytes, bool rewrite = false) {
  FileId file = kNoFile;
  DosCode code = rewrite ? platform.RewriteFile(name, kind, &file).code
                         : platform.CreateFile(name, kind, &file).code;
  if (code != kDosOk) return code;
  EXPECT_EQ(platform.WriteFile(file, bytes.data(), bytes.size()), kDosOk);
  if (rewrite) {
    EXPECT_EQ(platform.CutFile(file), kDosOk);
  }
  EXPECT_EQ(platform.CloseFile(file), kDosOk);
  return kDosOk;
}

std::string ReadFrom(Platform& platform, FileId file, size_t size) {
  std::string bytes(size, '\0');
  size_t got = 0;
  EXPECT_EQ(platform.ReadFile(file, bytes.data(), size, &got), kDosOk);
  bytes.resize(got);
  return bytes;
}

void WriteTo(Platform& platform, FileId file, std::string_view bytes) {
  EXPECT_EQ(platform.WriteFile(file, bytes.data(), bytes.size()), kDosOk);
}

// A file made under a name drawn from kPattern beside @a beside, held open.
struct Fresh {
  StoredName name;
  FileId file = kNoFile;
};

Fresh MakeFresh(Platform& platform, std::string_view beside) {
  Fresh fresh;
  EXPECT_EQ(
      platform.CreateFreshFile(beside, kPattern, "", &fresh.name, &fresh.file),
      kDosOk);
  return fresh;
}

// --- The cases -------------------------------------------------------------

void OpenMissingFileOrPath(Bench& bench) {
  Platform& platform = bench.platform();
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
    EXPECT_EQ(OpenCode(platform, row.name), row.code);
    EXPECT_EQ(UpdateCode(platform, row.name), row.code);
    EXPECT_EQ(platform.ProbeFile(row.name), row.code);
    EXPECT_EQ(platform.EraseFile(row.name), row.code);
  }
  EXPECT_EQ(WriteAs(platform, "nodir\\new.txt", NameKind::kTyped, ""),
            kDosPathNotFound);
  EXPECT_EQ(WriteAs(platform, "file.txt\\new.txt", NameKind::kTyped, ""),
            kDosPathNotFound);
  EXPECT_EQ(WriteAs(platform, "dir", NameKind::kTyped, ""), kDosAccessDenied);
  FileStamp stamp;
  EXPECT_EQ(platform.GetNameStamp("missing.txt", &stamp), kDosFileNotFound);
  EXPECT_EQ(platform.GetNameStamp("nodir\\x", &stamp), kDosPathNotFound);
  EXPECT_EQ(bench.FilesIn(""), Names{"file.txt"});
}

void CreateReadWriteSeekSizeAndCut(Bench& bench) {
  Platform& platform = bench.platform();
  FileId file = kNoFile;
  ASSERT_EQ(platform.CreateFile("new.txt", NameKind::kTyped, &file), kDosOk);
  WriteTo(platform, file, "hello world");
  int64_t size = 0;
  EXPECT_EQ(platform.GetFileSize(file, &size), kDosOk);
  EXPECT_EQ(size, 11);
  EXPECT_EQ(platform.SeekFile(file, 6), kDosOk);
  EXPECT_EQ(ReadFrom(platform, file, 100), "world");
  EXPECT_EQ(ReadFrom(platform, file, 100), "");  // the end
  EXPECT_EQ(platform.SeekFile(file, 5), kDosOk);
  EXPECT_EQ(platform.CutFile(file), kDosOk);
  EXPECT_EQ(platform.GetFileSize(file, &size), kDosOk);
  EXPECT_EQ(size, 5);
  // A write past the end fills the gap with zeros.
  EXPECT_EQ(platform.SeekFile(file, 8), kDosOk);
  WriteTo(platform, file, "!");
  EXPECT_EQ(platform.SyncFile(file), kDosOk);
  EXPECT_EQ(platform.CloseFile(file), kDosOk);
  EXPECT_EQ(ReadWhole(platform, "NEW.TXT"), std::string("hello\0\0\0!", 9));

  // Made again under a name of another case: the same entry, emptied,
  // keeping its stored name.
  bench.PutFile("Old.Txt", "old bytes");
  ASSERT_EQ(platform.CreateFile("OLD.TXT", NameKind::kTyped, &file), kDosOk);
  EXPECT_EQ(platform.GetFileSize(file, &size), kDosOk);
  EXPECT_EQ(size, 0);
  WriteTo(platform, file, "made");
  EXPECT_EQ(platform.CloseFile(file), kDosOk);
  // Rewritten, the bytes past the write stay until cut.
  ASSERT_EQ(platform.RewriteFile("old.txt", NameKind::kTyped, &file), kDosOk);
  WriteTo(platform, file, "MA");
  EXPECT_EQ(platform.CloseFile(file), kDosOk);
  EXPECT_EQ(ReadWhole(platform, "old.txt"), "MAde");
  EXPECT_EQ(WriteAs(platform, "old.txt", NameKind::kTyped, "x", true), kDosOk);
  EXPECT_EQ(ReadWhole(platform, "old.txt"), "x");
  EXPECT_EQ(bench.FilesIn(""), (Names{"Old.Txt", "new.txt"}));
}

void ReadOnlyFileRefusedForUpdateAndReplace(Bench& bench) {
  Platform& platform = bench.platform();
  bench.PutFile("ro.txt", "old", true);
  bench.PutFile("new.txt", "new");
  EXPECT_EQ(OpenCode(platform, "ro.txt"), kDosOk);
  EXPECT_EQ(UpdateCode(platform, "ro.txt"), kDosAccessDenied);
  for (NameKind kind : {NameKind::kTyped, NameKind::kComposed}) {
    EXPECT_EQ(WriteAs(platform, "ro.txt", kind, "x"), kDosAccessDenied);
    EXPECT_EQ(WriteAs(platform, "ro.txt", kind, "x", true), kDosAccessDenied);
  }
  EXPECT_EQ(platform.CheckReplaceable("ro.txt"), kDosAccessDenied);
  EXPECT_EQ(platform.EraseFile("ro.txt"), kDosAccessDenied);
  EXPECT_EQ(platform.ReplaceFile("new.txt", "ro.txt"), kDosAccessDenied);
  StoredName made;
  FileId file = kNoFile;
  EXPECT_EQ(platform.TakeOverFile("ro.txt", kPattern, &made, &file),
            kDosAccessDenied);
  EXPECT_EQ(ReadWhole(platform, "ro.txt"), "old");
  EXPECT_EQ(bench.FilesIn(""), (Names{"new.txt", "ro.txt"}));
  // The message the merge rewrites is replaced whatever its attribute, and
  // a file the run made is erased whatever its attribute.
  EXPECT_EQ(platform.ReplaceEvenReadOnlyFile("new.txt", "ro.txt"), kDosOk);
  EXPECT_EQ(ReadWhole(platform, "ro.txt"), "new");
  bench.PutFile("own.tmp", "", true);
  EXPECT_EQ(platform.EraseEvenReadOnlyFile("own.tmp"), kDosOk);
  // A work file is made anew whatever stood under its name.
  bench.PutFile("work.tmp", "stale", true);
  EXPECT_EQ(WriteAs(platform, "work.tmp", NameKind::kWorkFile, "w"), kDosOk);
  EXPECT_EQ(ReadWhole(platform, "work.tmp"), "w");
  EXPECT_EQ(bench.FilesIn(""), (Names{"ro.txt", "work.tmp"}));
}

void FreshNamesDrawnFromThePattern(Bench& bench) {
  Platform& platform = bench.platform();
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
    ASSERT_EQ(platform.CreateFreshFile("dir\\msg.txt", pattern, "", &fresh.name,
                                       &fresh.file),
              kDosOk);
    std::string leaf = platform.LeafOf(fresh.name);
    EXPECT_TRUE(IsFreshName(pattern, leaf, false)) << leaf;
    files.push_back(leaf);
    WriteTo(platform, fresh.file, leaf);
    EXPECT_EQ(platform.CloseFile(fresh.file), kDosOk);
    EXPECT_EQ(ReadWhole(platform, "dir\\" + leaf), leaf);
  }
  FileId model = kNoFile;
  ASSERT_EQ(platform.OpenForReading("dir\\keep.txt", &model), kDosOk);
  Fresh like;
  ASSERT_EQ(platform.CreateFreshFileLike("dir\\keep.txt", "JQC?????.TMP", model,
                                         &like.name, &like.file),
            kDosOk);
  EXPECT_EQ(platform.CloseFile(model), kDosOk);
  EXPECT_EQ(platform.CloseFile(like.file), kDosOk);
  files.push_back(platform.LeafOf(like.name));
  EXPECT_TRUE(IsFreshName("JQC?????.TMP", files.back(), false));
  std::sort(files.begin(), files.end());
  EXPECT_EQ(bench.FilesIn("dir"), files);
  // Drawn again from a pattern, the file an earlier draw left under it is
  // a leftover like any other: the caller holds the lock, so it is
  // nobody's.
  Fresh again = MakeFresh(platform, "dir\\msg.txt");
  EXPECT_EQ(platform.CloseFile(again.file), kDosOk);
  std::erase_if(files, [](const std::string& name) {
    return IsFreshName(kPattern, name, false);
  });
  files.push_back(platform.LeafOf(again.name));
  std::sort(files.begin(), files.end());
  EXPECT_EQ(bench.FilesIn("dir"), files);
  EXPECT_EQ(ReadWhole(platform, "dir\\keep.txt"), "keep");
  EXPECT_EQ(ReadWhole(platform, "dir\\JQTabcde.TMP"), "lower");
  EXPECT_EQ(OpenCode(platform, "dir\\JQT00000.TMP"), kDosAccessDenied);

  StoredName made;
  FileId file = kNoFile;
  EXPECT_EQ(
      platform.CreateFreshFile("nodir\\msg.txt", kPattern, "", &made, &file),
      kDosPathNotFound);
}

void LeftoversOfAKilledRunSwept(Bench& bench) {
  Platform& platform = bench.platform();
  bench.MakeDirectory("dir");
  bench.PutFile("dir/JQTAAAAA.TMP", "leftover");
  bench.PutFile("dir/JQTBBBBB.TMP", "read-only leftover", true);
  // Kept: a file with a second name (a message under another name), a
  // directory, marks in lower case, another pattern, another directory.
  bench.PutFile("dir/JQTCCCCC.TMP", "linked");
  ASSERT_EQ(platform.LinkFile("dir\\JQTCCCCC.TMP", "dir\\second.txt"), kDosOk);
  bench.MakeDirectory("dir/JQTDDDDD.TMP");
  bench.PutFile("dir/JQTeeeee.TMP", "lower");
  bench.PutFile("dir/JQTFFFFF.TM", "other pattern");
  bench.PutFile("JQTGGGGG.TMP", "elsewhere");
  Fresh fresh = MakeFresh(platform, "dir\\msg.txt");
  EXPECT_EQ(platform.CloseFile(fresh.file), kDosOk);
  Names kept{"JQTCCCCC.TMP", "JQTFFFFF.TM", "JQTeeeee.TMP", "second.txt",
             platform.LeafOf(fresh.name)};
  std::sort(kept.begin(), kept.end());
  EXPECT_EQ(bench.FilesIn("dir"), kept);
  EXPECT_EQ(OpenCode(platform, "dir\\JQTDDDDD.TMP"), kDosAccessDenied);
  EXPECT_EQ(bench.FilesIn(""), Names{"JQTGGGGG.TMP"});

  // Taking a file over sweeps as well (the file made above is now a
  // leftover too).
  bench.PutFile("dir/JQTHHHHH.TMP", "leftover");
  bench.PutFile("dir/msg.txt", "message");
  StoredName taken;
  FileId file = kNoFile;
  ASSERT_EQ(platform.TakeOverFile("dir\\msg.txt", kPattern, &taken, &file),
            kDosOk);
  EXPECT_EQ(platform.CloseFile(file), kDosOk);
  std::erase(kept, platform.LeafOf(fresh.name));
  kept.push_back(platform.LeafOf(taken));
  std::sort(kept.begin(), kept.end());
  EXPECT_EQ(bench.FilesIn("dir"), kept);
}

void LeftoverOfAnotherUserKept(Bench& bench) {
  if (geteuid() != 0) GTEST_SKIP() << "only root can give a file away";
  Platform& platform = bench.platform();
  bench.PutFile("JQTAAAAA.TMP", "another user's");
  ASSERT_EQ(chown("JQTAAAAA.TMP", 4242, 4242), 0) << std::strerror(errno);
  Fresh fresh = MakeFresh(platform, "msg.txt");
  EXPECT_EQ(platform.CloseFile(fresh.file), kDosOk);
  Names files{"JQTAAAAA.TMP", platform.LeafOf(fresh.name)};
  std::sort(files.begin(), files.end());
  EXPECT_EQ(bench.FilesIn(""), files);
}

void TakeOverAFileOfItsOwn(Bench& bench) {
  Platform& platform = bench.platform();
  bench.PutFile("Msg.Txt", "body");
  StoredName made;
  FileId file = kNoFile;
  ASSERT_EQ(platform.TakeOverFile("msg.txt", kPattern, &made, &file), kDosOk);
  std::string leaf = platform.LeafOf(made);
  EXPECT_TRUE(IsFreshName(kPattern, leaf, false)) << leaf;
  EXPECT_EQ(ReadFrom(platform, file, 100), "body");  // kept, from its start
  EXPECT_EQ(platform.SeekFile(file, 0), kDosOk);
  WriteTo(platform, file, "B");
  EXPECT_EQ(platform.CloseFile(file), kDosOk);
  EXPECT_EQ(bench.FilesIn(""), Names{leaf});
  EXPECT_EQ(ReadWhole(platform, made), "Body");

  // Not a file of its own: one with a second name stays as it was.
  bench.PutFile("two.txt", "two");
  ASSERT_EQ(platform.LinkFile("two.txt", "link.txt"), kDosOk);
  EXPECT_EQ(platform.TakeOverFile("two.txt", kPattern, &made, &file),
            kDosAccessDenied);
  EXPECT_EQ(platform.TakeOverFile("gone.txt", kPattern, &made, &file),
            kDosFileNotFound);
  Names files{leaf, "link.txt", "two.txt"};
  std::sort(files.begin(), files.end());
  EXPECT_EQ(bench.FilesIn(""), files);
}

void ReplaceWithHeldFileRenamesOnlyTheHeldFile(Bench& bench) {
  Platform& platform = bench.platform();
  bench.PutFile("Msg.Txt", "old");
  Fresh fresh = MakeFresh(platform, "msg.txt");
  WriteTo(platform, fresh.file, "new");
  EXPECT_EQ(
      platform.ReplaceWithHeldFile(fresh.file, fresh.name, "msg.txt", false),
      kDosOk);
  EXPECT_EQ(platform.CloseFile(fresh.file), kDosOk);
  EXPECT_EQ(bench.FilesIn(""), Names{"Msg.Txt"});  // the stored name kept
  EXPECT_EQ(ReadWhole(platform, "msg.txt"), "new");

  // Another file put under the drawn name is never renamed.
  Fresh swapped = MakeFresh(platform, "msg.txt");
  std::string swappedLeaf = platform.LeafOf(swapped.name);
  EXPECT_EQ(platform.EraseEvenReadOnlyFile(swapped.name), kDosOk);
  bench.PutFile(swappedLeaf, "planted");
  EXPECT_EQ(platform.ReplaceWithHeldFile(swapped.file, swapped.name, "msg.txt",
                                         false),
            kDosAccessDenied);
  EXPECT_EQ(platform.CloseFile(swapped.file), kDosOk);
  EXPECT_EQ(ReadWhole(platform, "msg.txt"), "new");
  EXPECT_EQ(ReadWhole(platform, swappedLeaf), "planted");
  // Nor is anything when the drawn name has gone.
  Fresh gone = MakeFresh(platform, "msg.txt");
  EXPECT_EQ(platform.EraseEvenReadOnlyFile(gone.name), kDosOk);
  EXPECT_EQ(
      platform.ReplaceWithHeldFile(gone.file, gone.name, "msg.txt", false),
      kDosAccessDenied);
  EXPECT_EQ(platform.CloseFile(gone.file), kDosOk);
  EXPECT_EQ(ReadWhole(platform, "msg.txt"), "new");

  // A read-only file only when asked.
  bench.PutFile("ro.txt", "ro", true);
  Fresh overReadOnly = MakeFresh(platform, "ro.txt");
  WriteTo(platform, overReadOnly.file, "over");
  EXPECT_EQ(platform.ReplaceWithHeldFile(overReadOnly.file, overReadOnly.name,
                                         "ro.txt", false),
            kDosAccessDenied);
  EXPECT_EQ(ReadWhole(platform, "ro.txt"), "ro");
  EXPECT_EQ(platform.ReplaceWithHeldFile(overReadOnly.file, overReadOnly.name,
                                         "ro.txt", true),
            kDosOk);
  EXPECT_EQ(platform.CloseFile(overReadOnly.file), kDosOk);
  EXPECT_EQ(ReadWhole(platform, "ro.txt"), "over");
  // The file planted under a drawn name went as a leftover with the next
  // draw.
  EXPECT_EQ(bench.FilesIn(""), (Names{"Msg.Txt", "ro.txt"}));
}

void ReplaceAndErase(Bench& bench) {
  Platform& platform = bench.platform();
  bench.MakeDirectory("dir");
  bench.PutFile("Old.Txt", "old");
  bench.PutFile("new.tmp", "new");
  EXPECT_EQ(platform.ReplaceFile("new.tmp", "old.txt"), kDosOk);
  EXPECT_EQ(bench.FilesIn(""), Names{"Old.Txt"});
  EXPECT_EQ(ReadWhole(platform, "OLD.TXT"), "new");
  EXPECT_EQ(platform.ReplaceFile("gone.tmp", "old.txt"), kDosFileNotFound);
  bench.PutFile("other.tmp", "other");
  EXPECT_EQ(platform.ReplaceFile("other.tmp", "dir"), kDosAccessDenied);
  EXPECT_EQ(platform.ReplaceEvenReadOnlyFile("other.tmp", "dir"),
            kDosAccessDenied);
  EXPECT_EQ(platform.EraseFile("OTHER.TMP"), kDosOk);
  EXPECT_EQ(platform.EraseFile("other.tmp"), kDosFileNotFound);
  EXPECT_EQ(platform.EraseEvenReadOnlyFile("other.tmp"), kDosFileNotFound);
  EXPECT_EQ(platform.EraseEvenReadOnlyFile("nodir\\other.tmp"),
            kDosPathNotFound);
  EXPECT_EQ(platform.EraseEvenReadOnlyFile("dir"), kDosAccessDenied);
  EXPECT_EQ(platform.EraseFile("old.txt"), kDosOk);
  EXPECT_EQ(bench.FilesIn(""), Names{});
  EXPECT_EQ(OpenCode(platform, "dir"), kDosAccessDenied);  // still there
}

void FindWithDosWildcardsAndLetterCase(Bench& bench) {
  Platform& platform = bench.platform();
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
    EXPECT_EQ(platform.FindAll(row.pattern, &found), row.code);
    Names names;
    for (const FoundEntry& entry : found) {
      names.push_back(entry.name);
      EXPECT_EQ(entry.regularFile, entry.name != "Sub") << entry.name;
    }
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, row.names);
    std::string first;
    EXPECT_EQ(platform.FindFirst(row.pattern, &first), row.code);
    if (row.code == kDosOk) {
      EXPECT_NE(std::find(row.names.begin(), row.names.end(), first),
                row.names.end())
          << first;
    }
  }
}

void StoredNamesAndTheirLeaves(Bench& bench) {
  Platform& platform = bench.platform();
  bench.MakeDirectory("Lib");
  bench.PutFile("Lib/Tags.Src", "tags");
  bench.PutFile("Top.Txt", "top");
  StoredName stored;
  ASSERT_EQ(platform.ResolveName("LIB\\TAGS.SRC", &stored), kDosOk);
  EXPECT_EQ(platform.LeafOf(stored), "Tags.Src");
  EXPECT_EQ(ReadWhole(platform, stored), "tags");
  StoredName top;
  ASSERT_EQ(platform.ResolveName("top.txt", &top), kDosOk);
  EXPECT_EQ(platform.LeafOf(top), "Top.Txt");
  EXPECT_EQ(platform.SystemName(top, NameKind::kTyped), "Top.Txt");
  // A name not there yet keeps its case, in the entry's directory.
  StoredName fresh;
  ASSERT_EQ(platform.ResolveName("lib\\New.Txt", &fresh), kDosOk);
  EXPECT_EQ(platform.LeafOf(fresh), "New.Txt");
  EXPECT_EQ(WriteAs(platform, fresh, NameKind::kTyped, "n"), kDosOk);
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
    StoredName beside = platform.StoredNameBeside(stored, row.leaf);
    EXPECT_EQ(platform.LeafOf(beside), row.stored) << row.leaf;
  }
  StoredName index = platform.StoredNameBeside(stored, "JQT.IDX");
  EXPECT_EQ(WriteAs(platform, index, NameKind::kTyped, "i"), kDosOk);
  EXPECT_EQ(bench.FilesIn("Lib"), (Names{"JQT.IDX", "New.Txt", "Tags.Src"}));
  // The stored name still serves once its entry is gone.
  EXPECT_EQ(platform.EraseFile(stored), kDosOk);
  EXPECT_EQ(platform.LeafOf(platform.StoredNameBeside(stored, "x.y")), "x.y");
  EXPECT_EQ(WriteAs(platform, stored, NameKind::kTyped, "again"), kDosOk);
  EXPECT_EQ(bench.FilesIn("Lib"), (Names{"JQT.IDX", "New.Txt", "Tags.Src"}));
  EXPECT_EQ(bench.FilesIn(""), Names{"Top.Txt"});
}

void EntriesDifferingOnlyInCase(Bench& bench) {
  Platform& platform = bench.platform();
  bench.PutFile("a.txt", "lower");
  bench.PutFile("A.TXT", "upper");
  StoredName stored;
  ASSERT_EQ(platform.ResolveName("a.txt", &stored), kDosOk);
  EXPECT_EQ(platform.LeafOf(stored), "a.txt");
  EXPECT_EQ(ReadWhole(platform, "A.TXT"), "upper");
  // A stored name looks up no case again, also once its entry is gone.
  bench.PutFile("Only.Txt", "only");
  ASSERT_EQ(platform.ResolveName("only.txt", &stored), kDosOk);
  EXPECT_EQ(platform.EraseFile(stored), kDosOk);
  bench.PutFile("ONLY.TXT", "another");
  EXPECT_EQ(WriteAs(platform, stored, NameKind::kTyped, "mine"), kDosOk);
  EXPECT_EQ(ReadWhole(platform, stored), "mine");
  EXPECT_EQ(ReadWhole(platform, "ONLY.TXT"), "another");
}

void ComposedAndTypedNamesOfAnyCase(Bench& bench) {
  Platform& platform = bench.platform();
  bench.PutFile("JQTDUPES.199", "old");
  // A composed name is cut to 8.3 and finds the entry of another case.
  EXPECT_EQ(WriteAs(platform, "jqtdupes.1997", NameKind::kComposed, "cut"),
            kDosOk);
  EXPECT_EQ(bench.FilesIn(""), Names{"JQTDUPES.199"});
  EXPECT_EQ(ReadWhole(platform, "jqtdupes.199"), "cut");
  // A typed name is used whole.
  EXPECT_EQ(WriteAs(platform, "jqtdupes.1997", NameKind::kTyped, "whole"),
            kDosOk);
  EXPECT_EQ(bench.FilesIn(""), (Names{"JQTDUPES.199", "jqtdupes.1997"}));
  EXPECT_EQ(ReadWhole(platform, "JQTDUPES.1997"), "whole");
  EXPECT_EQ(OpenCode(platform, "JqtDupes.199"), kDosOk);
  // A work file is made anew under the entry's name; a second name of the
  // file that stood there keeps that file.
  bench.PutFile("WORK.TMP", "stale");
  ASSERT_EQ(platform.LinkFile("WORK.TMP", "other.lnk"), kDosOk);
  EXPECT_EQ(WriteAs(platform, "Work.tmp", NameKind::kWorkFile, "w"), kDosOk);
  EXPECT_EQ(WriteAs(platform, "work.TMP", NameKind::kWorkFile, "again", true),
            kDosOk);
  EXPECT_EQ(bench.FilesIn(""),
            (Names{"JQTDUPES.199", "WORK.TMP", "jqtdupes.1997", "other.lnk"}));
  EXPECT_EQ(ReadWhole(platform, "work.tmp"), "again");
  EXPECT_EQ(ReadWhole(platform, "other.lnk"), "stale");
}

void LinkFileGivesASecondName(Bench& bench) {
  Platform& platform = bench.platform();
  bench.PutFile("a.txt", "one");
  EXPECT_EQ(platform.LinkFile("A.TXT", "b.txt"), kDosOk);
  FileId file = kNoFile;
  ASSERT_EQ(platform.OpenForUpdate("a.txt", &file), kDosOk);
  WriteTo(platform, file, "ONE");
  EXPECT_EQ(platform.CloseFile(file), kDosOk);
  EXPECT_EQ(ReadWhole(platform, "b.txt"), "ONE");
  EXPECT_TRUE(platform.IsSameFileByAnyName("a.txt", "B.TXT"));
  EXPECT_FALSE(platform.IsSameDirectoryEntry("a.txt", "b.txt"));
  EXPECT_TRUE(platform.IsSameDirectoryEntry("a.txt", "A.TXT"));
  EXPECT_FALSE(platform.IsSameFileByAnyName("a.txt", "missing.txt"));
  // Before it is made, a name is the entry it would make: as it is spelt.
  EXPECT_TRUE(platform.IsSameDirectoryEntry("missing.txt", "missing.txt"));
  EXPECT_FALSE(platform.IsSameDirectoryEntry("missing.txt", "MISSING.TXT"));
  EXPECT_FALSE(platform.IsSameDirectoryEntry("missing.txt", "other.txt"));
  EXPECT_EQ(platform.LinkFile("a.txt", "B.txt"), kDosAccessDenied);
  EXPECT_EQ(platform.LinkFile("missing.txt", "c.txt"), kDosFileNotFound);
  // Written in place, a file with a second name would change under both.
  EXPECT_EQ(WriteAs(platform, "a.txt", NameKind::kTyped, "x"),
            kDosAccessDenied);
  EXPECT_EQ(WriteAs(platform, "b.txt", NameKind::kComposed, "x", true),
            kDosAccessDenied);
  EXPECT_EQ(platform.CheckReplaceable("a.txt"), kDosAccessDenied);
  EXPECT_EQ(ReadWhole(platform, "a.txt"), "ONE");
  EXPECT_EQ(platform.EraseFile("b.txt"), kDosOk);
  EXPECT_EQ(platform.CheckReplaceable("a.txt"), kDosOk);
  EXPECT_EQ(WriteAs(platform, "a.txt", NameKind::kTyped, "x"), kDosOk);
  EXPECT_EQ(bench.FilesIn(""), Names{"a.txt"});
}

void CopyFileMakesAnIndependentCopy(Bench& bench) {
  Platform& platform = bench.platform();
  bench.PutFile("src.txt", "bytes", true);
  FileId copy = kNoFile;
  ASSERT_EQ(platform.CopyFile("SRC.TXT", "copy.txt", &copy), kDosOk);
  EXPECT_EQ(ReadFrom(platform, copy, 100), "bytes");  // open at its start
  EXPECT_EQ(platform.SeekFile(copy, 0), kDosOk);
  WriteTo(platform, copy, "B");
  EXPECT_EQ(platform.CloseFile(copy), kDosOk);
  EXPECT_EQ(ReadWhole(platform, "src.txt"), "bytes");
  EXPECT_EQ(ReadWhole(platform, "copy.txt"), "Bytes");
  EXPECT_FALSE(platform.IsSameFileByAnyName("src.txt", "copy.txt"));
  EXPECT_EQ(UpdateCode(platform, "copy.txt"), kDosOk);  // its owner may write
  EXPECT_EQ(platform.CopyFile("src.txt", "COPY.TXT", &copy), kDosAccessDenied);
  EXPECT_EQ(platform.CopyFile("gone.txt", "other.txt", &copy),
            kDosFileNotFound);
  EXPECT_EQ(platform.CopyFile("src.txt", "nodir\\other.txt", &copy),
            kDosPathNotFound);
  EXPECT_EQ(bench.FilesIn(""), (Names{"copy.txt", "src.txt"}));
}

void CheckReplaceableLooksOnly(Bench& bench) {
  Platform& platform = bench.platform();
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
    EXPECT_EQ(platform.CheckReplaceable(row.name), row.code) << row.name;
  }
  // A file the run holds open is still one of a single name.
  FileId file = kNoFile;
  ASSERT_EQ(platform.OpenForReading("plain.txt", &file), kDosOk);
  EXPECT_EQ(platform.CheckReplaceable("plain.txt"), kDosOk);
  StoredName made;
  FileId taken = kNoFile;
  ASSERT_EQ(platform.TakeOverFile("plain.txt", kPattern, &made, &taken),
            kDosOk);
  EXPECT_EQ(platform.CloseFile(taken), kDosOk);
  EXPECT_EQ(platform.CloseFile(file), kDosOk);
  EXPECT_EQ(bench.FilesIn(""), (Names{platform.LeafOf(made), "ro.txt"}));
}

void NamesThatAreNotPlainFiles(Bench& bench) {
  Platform& platform = bench.platform();
  bench.PutFile("target.txt", "target");
  ASSERT_EQ(symlink("target.txt", "link.txt"), 0);
  ASSERT_EQ(symlink("nowhere.txt", "dangling.txt"), 0);
  ASSERT_EQ(mkfifo("fifo", 0644), 0);
  EXPECT_TRUE(platform.IsSymbolicLink("LINK.TXT"));
  EXPECT_TRUE(platform.IsSymbolicLink("dangling.txt"));
  EXPECT_FALSE(platform.IsSymbolicLink("target.txt"));
  EXPECT_EQ(ReadWhole(platform, "link.txt"), "target");  // followed to read
  EXPECT_EQ(WriteAs(platform, "link.txt", NameKind::kTyped, "x"),
            kDosAccessDenied);  // never written through
  EXPECT_EQ(WriteAs(platform, "dangling.txt", NameKind::kTyped, "x"),
            kDosAccessDenied);
  EXPECT_EQ(platform.CheckReplaceable("link.txt"), kDosAccessDenied);
  StoredName stored;
  ASSERT_EQ(platform.ResolveName("link.txt", &stored), kDosOk);
  EXPECT_NE(std::string(platform.SystemName(stored, NameKind::kTyped))
                .find("target.txt"),
            std::string::npos);
  EXPECT_TRUE(platform.IsSameDirectoryEntry("link.txt", "target.txt"));
  EXPECT_EQ(platform.ProbeFile("fifo"), kDosOk);
  EXPECT_EQ(OpenCode(platform, "fifo"), kDosAccessDenied);
  EXPECT_EQ(platform.CheckReplaceable("fifo"), kDosAccessDenied);
  EXPECT_EQ(ReadWhole(platform, "target.txt"), "target");
}

void NameLengthAsTheSystemTakesIt(Bench& bench) {
  Platform& platform = bench.platform();
  EXPECT_EQ(platform.CheckNameFits(std::string(255, 'n'), NameKind::kTyped),
            kDosOk);
  EXPECT_EQ(platform.CheckNameFits(std::string(256, 'n'), NameKind::kTyped),
            kDosPathNotFound);
  EXPECT_EQ(platform.CheckNameFits(std::string(256, 'n') + ".txt",
                                   NameKind::kComposed),
            kDosOk);  // cut to 8.3 as it is made
}

void MappingWindows(Bench& bench) {
  Platform& platform = bench.platform();
  std::string bytes;
  for (int i = 0; i < 10000; ++i) bytes += static_cast<char>('a' + i % 26);
  bench.PutFile("big.bin", bytes);
  FileId file = kNoFile;
  ASSERT_EQ(platform.OpenForReading("big.bin", &file), kDosOk);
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
    ASSERT_EQ(platform.MapWindow(file, row.offset, row.size, &data, &mapped),
              kDosOk);
    EXPECT_EQ(mapped, row.mapped);
    if (mapped != 0) {
      EXPECT_EQ(std::string(data, mapped),
                bytes.substr(static_cast<size_t>(row.offset), row.mapped));
      platform.ReleaseWindowPart(data, mapped / 2);
      EXPECT_EQ(std::string(data, mapped),
                bytes.substr(static_cast<size_t>(row.offset), row.mapped));
      EXPECT_EQ(platform.UnmapWindow(data, mapped), kDosOk);
    }
  }
  // One window at a time.
  const char* data = nullptr;
  size_t mapped = 0;
  ASSERT_EQ(platform.MapWindow(file, 0, 10000, &data, &mapped), kDosOk);
  const char* second = nullptr;
  size_t secondMapped = 0;
  EXPECT_EQ(platform.MapWindow(file, 0, 10, &second, &secondMapped),
            kDosInvalidFunction);
  // Cut while mapped, the file's bytes gone read as zeros, and giving the
  // window back tells that what was read is not the file.
  FileId writer = kNoFile;
  ASSERT_EQ(platform.OpenForUpdate("big.bin", &writer), kDosOk);
  EXPECT_EQ(platform.SeekFile(writer, 100), kDosOk);
  EXPECT_EQ(platform.CutFile(writer), kDosOk);
  EXPECT_EQ(platform.CloseFile(writer), kDosOk);
  EXPECT_EQ(std::string(data, 100), bytes.substr(0, 100));
  EXPECT_EQ(std::count(data + 9000, data + 10000, '\0'), 1000);
  EXPECT_EQ(platform.UnmapWindow(data, mapped), kDosReadError);
  EXPECT_EQ(platform.MapWindow(file, 0, 10000, &data, &mapped), kDosOk);
  EXPECT_EQ(mapped, 100u);
  EXPECT_EQ(platform.UnmapWindow(data, mapped), kDosOk);
  EXPECT_EQ(platform.CloseFile(file), kDosOk);
}

void StampsTellStatesApart(Bench& bench) {
  Platform& platform = bench.platform();
  bench.PutFile("other.txt", "abc");
  FileId file = kNoFile;
  ASSERT_EQ(platform.CreateFile("s.txt", NameKind::kTyped, &file), kDosOk);
  WriteTo(platform, file, "abc");
  FileStamp open;
  FileStamp named;
  EXPECT_EQ(platform.GetFileStamp(file, &open), kDosOk);
  EXPECT_EQ(platform.GetNameStamp("S.TXT", &named), kDosOk);
  EXPECT_EQ(open, named);
  EXPECT_EQ(open.size, 3);
  WriteTo(platform, file, "d");
  FileStamp grown;
  EXPECT_EQ(platform.GetFileStamp(file, &grown), kDosOk);
  EXPECT_EQ(grown.size, 4);
  EXPECT_NE(grown, open);
  EXPECT_TRUE(IsSameFileStamp(grown, open));
  EXPECT_EQ(platform.CloseFile(file), kDosOk);
  // Reading changes nothing.
  EXPECT_EQ(ReadWhole(platform, "s.txt"), "abcd");
  EXPECT_EQ(platform.GetNameStamp("s.txt", &named), kDosOk);
  EXPECT_EQ(named, grown);
  // Another file, even of the same bytes, is another file; a second name
  // and a new name are the same one.
  FileStamp other;
  EXPECT_EQ(platform.GetNameStamp("other.txt", &other), kDosOk);
  EXPECT_FALSE(IsSameFileStamp(other, grown));
  EXPECT_EQ(platform.LinkFile("s.txt", "second.txt"), kDosOk);
  EXPECT_EQ(platform.ReplaceFile("s.txt", "t.txt"), kDosOk);
  FileStamp moved;
  EXPECT_EQ(platform.GetNameStamp("T.TXT", &moved), kDosOk);
  EXPECT_TRUE(IsSameFileStamp(moved, grown));
  EXPECT_EQ(platform.GetNameStamp("second.txt", &moved), kDosOk);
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
