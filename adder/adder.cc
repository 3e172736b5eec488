#include "adder/adder.h"

#include <algorithm>
#include <set>

#include "common/dos_strings.h"
#include "common/library_files.h"
#include "common/sites.h"
#include "common/tag_walk.h"
#include "common/text_file.h"
#include "inserter/message_scan.h"

namespace jqt {

namespace {

constexpr char kCtrlZ = '\x1A';

// The later lines of a tag in a message: four blanks after the quoting.
constexpr std::string_view kLaterLineIndent = "    ";

bool IsBlankLine(std::string_view line) {
  return line.find_first_not_of(" \t") == std::string_view::npos;
}

// The text of a tagline's first line without "JQT " and the quoting, and
// the quoting; false when @a line is no tagline.
bool ReadTaglineStart(std::string_view line, std::string_view* quoting,
                      std::string_view* text) {
  size_t mark = FindTaglineMark(line);
  if (mark == std::string_view::npos) return false;
  // "#JQT" is the marker where a tag is still to go.
  if (mark > 0 && line[mark - 1] == '#') return false;
  if (line.substr(mark, 4) != "JQT ") return false;
  *quoting = line.substr(0, mark);
  *text = line.substr(mark + 4);
  return true;
}

// Reads a whole file, already open, from its start.
IoResult ReadWholeFile(FileSystem& fileSystem, FileId file,
                       std::string* bytes) {
  bytes->clear();
  char buffer[64 * 1024];
  for (;;) {
    size_t got = 0;
    IoResult code = fileSystem.ReadFile(file, buffer, sizeof buffer, &got);
    if (code != kDosOk || got == 0) return code;
    bytes->append(buffer, got);
  }
}

// The bytes of the file @a name, whole; a failure ends the run at @a site.
std::string ReadNamedFile(Runtime& runtime, const std::string& name,
                          Site site) {
  FileSystem& fileSystem = *runtime.fileSystem;
  FileId file = kNoFile;
  CheckIo(runtime, fileSystem.OpenForReading(name, &file),
          SiteOf(site, FileOp::kOpen));
  std::string bytes;
  CheckIo(runtime, ReadWholeFile(fileSystem, file, &bytes),
          SiteOf(site, FileOp::kRead));
  (void)fileSystem.CloseFile(file);
  return bytes;
}

// The tags the command line or the input holds, as given.
std::vector<TagLines> ReadGivenTags(Runtime& runtime,
                                    const AddSettings& settings) {
  switch (settings.input) {
    case AddInput::kArguments: {
      // An argument may hold line ends of its own: each parts lines too.
      TagLines tag;
      for (const std::string& argument : settings.lines) {
        std::vector<std::string> lines = SplitTextLines(argument);
        if (lines.empty()) lines.emplace_back();
        tag.insert(tag.end(), lines.begin(), lines.end());
      }
      return {tag};
    }
    case AddInput::kStandardInput: {
      std::string text;
      CheckIo(runtime, runtime.process->ReadStandardInput(&text),
              SiteOf(sites::kAddInput, FileOp::kRead));
      return ReadListedTags(SplitTextLines(text));
    }
    case AddInput::kMessage:
      return ReadMessageTags(SplitTextLines(
          ReadNamedFile(runtime, settings.messageFile, sites::kAddInput)));
  }
  return {};
}

// Warns of each line the inserter shows cut.
void WarnLongLines(Runtime& runtime, const TagLines& tag) {
  for (const std::string& line : tag) {
    if (CutLength(line, kLineCapacity) < line.size()) {
      runtime.process->WriteDiagnostic("longer than 255 bytes, shown cut: " +
                                       line.substr(0, CutLength(line, 40)) +
                                       "...");
    }
  }
}

// The source as it stands, and the texts of its tags.
struct OldSource {
  std::string bytes;
  FileStamp stamp;
  std::set<std::string> tagTexts;
};

OldSource ReadOldSource(Runtime& runtime, const std::string& sourceName) {
  FileSystem& fileSystem = *runtime.fileSystem;
  runtime.notFoundHint = "no tag source there: make one with jqt-import";
  OldSource old;
  FileId file = kNoFile;
  CheckIo(runtime, fileSystem.OpenForReading(sourceName, &file),
          SiteOf(sites::kAddSource, FileOp::kOpen));
  runtime.notFoundHint.clear();
  CheckIo(runtime, fileSystem.GetFileStamp(file, &old.stamp),
          SiteOf(sites::kAddSource, FileOp::kSize));
  CheckIo(runtime, ReadWholeFile(fileSystem, file, &old.bytes),
          SiteOf(sites::kAddSource, FileOp::kRead));
  CheckIo(runtime, fileSystem.SeekFile(file, 0),
          SiteOf(sites::kAddSource, FileOp::kSeek));
  // The tags as the compiler numbers them and the inserter reads them.
  TextReader reader;
  StartTextReader(reader, runtime, file, sites::kAddSource);
  reader.dropByteOrderMark = true;
  ForEachTag(reader, [&old](int64_t, const std::string& text) {
    old.tagTexts.insert(text);
  });
  CloseTextReader(reader);
  return old;
}

// The tags not yet in the library, each once; the others are told.
std::vector<TagLines> SelectNewTags(Runtime& runtime,
                                    const std::vector<TagLines>& tags,
                                    std::set<std::string>& known) {
  std::vector<TagLines> fresh;
  for (const TagLines& tag : tags) {
    if (known.insert(JoinTagLines(tag)).second) {
      fresh.push_back(tag);
    } else {
      PrintLine(runtime, "Already in the library: " + tag.front());
    }
  }
  return fresh;
}

// Puts @a bytes in the source's place: written whole under a drawn name
// beside it, synced, renamed over it while it is still the file written,
// and the directory synced. A failure or a break before the rename leaves
// the old source, the new file removed.
void ReplaceSource(Runtime& runtime, const std::string& sourceName,
                   const FileStamp& readStamp, const std::string& bytes) {
  FileSystem& fileSystem = *runtime.fileSystem;
  const Site site = sites::kAddNewSource;
  // A link, a read-only or another's file is not replaced by a file of
  // this user's.
  CheckIo(runtime, fileSystem.CheckReplaceable(sourceName),
          SiteOf(site, FileOp::kOpen));
  StoredName made;
  FileId file = kNoFile;
  CheckIo(runtime,
          fileSystem.CreateFreshFile(sourceName, kSourceTempPattern, sourceName,
                                     &made, &file),
          SiteOf(site, FileOp::kOpen));
  RescueScope removeNew(runtime, [&fileSystem, &file, &made] {
    (void)fileSystem.CloseFile(file);
    (void)fileSystem.EraseEvenReadOnlyFile(made);
  });
  CheckIo(runtime, fileSystem.WriteFile(file, bytes.data(), bytes.size()),
          SiteOf(site, FileOp::kWrite));
  CheckIo(runtime, fileSystem.SyncFile(file), SiteOf(site, FileOp::kSync));
  // An editor takes no lock: a source saved meanwhile is not overwritten.
  FileStamp now;
  if (fileSystem.GetNameStamp(sourceName, &now) != kDosOk ||
      !(now == readStamp)) {
    FailIoTelling(runtime, kDosAccessDenied, SiteOf(site, FileOp::kRename),
                  fileSystem.SystemName(sourceName, NameKind::kComposed) +
                      ": changed while jqt-add ran; nothing added");
  }
  CheckIo(runtime,
          fileSystem.ReplaceWithHeldFile(file, made, sourceName, false),
          SiteOf(site, FileOp::kRename));
  removeNew.Release();
  (void)fileSystem.CloseFile(file);
  CheckIo(runtime, fileSystem.SyncDirectoryOf(sourceName),
          SiteOf(site, FileOp::kSyncDirectory));
}

// JQTComp's arguments for the library: a relative path is given a "."
// in front, so that no path is taken for an option or a list length.
std::vector<std::string> MakeCompilerArguments(const AddSettings& settings) {
  std::vector<std::string> arguments;
  if (settings.mode == TagMode::kHeader) arguments.emplace_back("H");
  const std::string& path = settings.libraryPath;
  bool plain = path[0] == '/' || path[0] == '\\' || path[0] == '.';
  arguments.push_back(plain ? path : ".\\" + path);
  return arguments;
}

}  // namespace

std::vector<std::string> SplitTextLines(std::string_view text) {
  if (text.substr(0, kByteOrderMark.size()) == kByteOrderMark) {
    text.remove_prefix(kByteOrderMark.size());
  }
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find_first_of("\r\n", start);
    if (end == std::string_view::npos) {
      lines.emplace_back(text.substr(start));
      break;
    }
    lines.emplace_back(text.substr(start, end - start));
    start = end + (text.substr(end, 2) == "\r\n" ? 2 : 1);
  }
  return lines;
}

std::vector<TagLines> ReadListedTags(const std::vector<std::string>& lines) {
  bool fortune = false;
  for (const std::string& line : lines) fortune = fortune || line == "%";
  std::vector<TagLines> tags(1);
  for (const std::string& line : lines) {
    if (fortune ? line == "%" : IsBlankLine(line)) {
      tags.emplace_back();
    } else {
      tags.back().push_back(line);
    }
  }
  return tags;
}

std::vector<TagLines> ReadMessageTags(const std::vector<std::string>& lines) {
  std::vector<TagLines> tags;
  std::string_view quoting;
  bool inTag = false;
  for (const std::string& line : lines) {
    std::string_view text;
    std::string_view rest = line;
    if (inTag && rest.substr(0, quoting.size()) == quoting &&
        rest.substr(quoting.size(), kLaterLineIndent.size()) ==
            kLaterLineIndent) {
      tags.back().emplace_back(
          rest.substr(quoting.size() + kLaterLineIndent.size()));
    } else if (ReadTaglineStart(line, &quoting, &text)) {
      tags.push_back({std::string(text)});
      inTag = true;
    } else {
      inTag = false;
    }
  }
  return tags;
}

TagLines MakeStoredTag(const TagLines& tag) {
  TagLines lines = tag;
  for (std::string& line : lines) std::erase(line, kCtrlZ);
  size_t first = 0;
  size_t last = lines.size();
  while (first < last && IsBlankLine(lines[first])) ++first;
  while (last > first && IsBlankLine(lines[last - 1])) --last;
  TagLines stored(lines.begin() + static_cast<ptrdiff_t>(first),
                  lines.begin() + static_cast<ptrdiff_t>(last));
  for (std::string& line : stored) {
    if (IsSeparatorLine(line)) line.insert(line.begin(), ' ');
  }
  return stored;
}

std::string JoinTagLines(const TagLines& tag) {
  std::string text;
  for (size_t i = 0; i < tag.size(); ++i) {
    if (i > 0) text += '\n';
    text.append(tag[i], 0, CutLength(tag[i], kLineCapacity));
  }
  return text;
}

SourceEnd ReadSourceEnd(std::string_view source) {
  SourceEnd end;
  size_t firstEnd = source.find_first_of("\r\n");
  if (firstEnd != std::string_view::npos) {
    end.lineEnd = source.substr(firstEnd, 2) == "\r\n" ? "\r\n"
                  : source[firstEnd] == '\r'           ? "\r"
                                                       : "\n";
  }
  size_t start = source.substr(0, kByteOrderMark.size()) == kByteOrderMark
                     ? kByteOrderMark.size()
                     : 0;
  // A Ctrl-Z ends the text: what comes after it is never read.
  size_t limit = std::min(source.find(kCtrlZ, start), source.size());
  // New tags follow the last line that holds anything: trailing empty
  // lines would otherwise begin the first of them.
  size_t filled = source.substr(0, limit).find_last_not_of(" \t\r\n");
  if (filled == std::string_view::npos || filled < start) {
    end.insertAt = start;
    return end;
  }
  size_t lineStart = source.substr(0, filled).find_last_of("\r\n");
  lineStart = lineStart == std::string_view::npos ? start : lineStart + 1;
  end.needsSeparator = !IsSeparatorLine(source.substr(lineStart));
  size_t lineEnd = source.find_first_of("\r\n", filled);
  if (lineEnd == std::string_view::npos || lineEnd >= limit) {
    end.insertAt = limit;
    end.needsLineEnd = true;
  } else {
    end.insertAt = lineEnd + (source.substr(lineEnd, 2) == "\r\n" ? 2 : 1);
  }
  return end;
}

std::string MakeNewSource(std::string_view source,
                          const std::vector<TagLines>& tags) {
  SourceEnd end = ReadSourceEnd(source);
  const std::string separator = std::string(1, '*').append(end.lineEnd);
  std::string out(source.substr(0, end.insertAt));
  if (end.needsLineEnd) out += end.lineEnd;
  if (end.needsSeparator) out += separator;
  for (const TagLines& tag : tags) {
    for (const std::string& line : tag) {
      out += line;
      out += end.lineEnd;
    }
    out += separator;
  }
  out += source.substr(end.insertAt);
  return out;
}

void RunAdder(Runtime& runtime, const AddSettings& settings) {
  FileSystem& fileSystem = *runtime.fileSystem;
  Process& process = *runtime.process;
  if (!settings.error.empty()) {
    process.WriteDiagnostic(settings.error);
    process.WriteDiagnostic(
        "usage: jqt-add [-H] [-P library-dir] "
        "[--from message-file | [--] line...]");
    EndProgram(runtime, kAddUsageError);
  }
  std::vector<TagLines> tags;
  for (const TagLines& given : ReadGivenTags(runtime, settings)) {
    TagLines stored = MakeStoredTag(given);
    if (stored.empty()) continue;
    WarnLongLines(runtime, stored);
    tags.push_back(stored);
  }
  if (tags.empty()) {
    process.WriteDiagnostic("no tag to add");
    EndProgram(runtime, kNothingAdded);
  }
  const std::string sourceName =
      TagSourceName(settings.libraryPath, settings.mode);
  LockDirectoriesOf(runtime, {sourceName});
  OldSource old = ReadOldSource(runtime, sourceName);
  std::vector<TagLines> fresh = SelectNewTags(runtime, tags, old.tagTexts);
  if (fresh.empty()) {
    PrintLine(runtime, "Nothing added.");
    EndProgram(runtime, kNothingAdded);
  }
  ReplaceSource(runtime, sourceName, old.stamp,
                MakeNewSource(old.bytes, fresh));
  CommitRun(runtime);
  PrintLine(runtime,
            "Added " + std::to_string(fresh.size()) +
                (fresh.size() == 1 ? " tag to " : " tags to ") +
                fileSystem.SystemName(sourceName, NameKind::kComposed) + ".");
  IoResult code =
      process.RunProgramInstead("JQTComp", MakeCompilerArguments(settings));
  FailIoTelling(runtime, code, SiteOf(sites::kAddCompile, FileOp::kOpen),
                process.DescribeFailure(code),
                "The tags are in the source: compile it with JQTComp.");
}

}  // namespace jqt
