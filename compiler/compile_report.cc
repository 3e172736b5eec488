#include "compiler/compile_report.h"

#include "common/library_files.h"
#include "common/record_file.h"

namespace jqt {

namespace {

// "1 tag", "2 tags".
std::string CountOf(int64_t count, const std::string& noun) {
  return std::to_string(count) + " " + noun + (count == 1 ? "" : "s");
}

}  // namespace

std::vector<std::string> DescribeCompile(const CompileNames& names,
                                         int64_t tagCount,
                                         int32_t separatorCount,
                                         uint16_t listLength) {
  const std::string& source = names.source;
  std::vector<std::string> lines = {
      "compiled " + CountOf(tagCount, "tag") + " from " + source +
      ", list length " + std::to_string(listLength) + " in " + names.dupeFile};
  // Record 0 and one for each separator line but a last one: one record
  // more than separators means that text follows the last separator.
  if (tagCount > separatorCount) {
    lines.push_back("warning: " + source +
                    " does not end with a separator line (one beginning"
                    " with *): the lines after the last one make a tag of"
                    " their own, whose last line is not shown unless it is"
                    " its only line (an empty line there makes a tag \"JQT \""
                    " alone)");
  }
  if (separatorCount < 3) {
    lines.push_back("warning: " + source + " has " +
                    CountOf(separatorCount, "separator line") +
                    ", fewer than three: the dupe list is"
                    " empty and a tag can come up twice in a row");
  }
  return lines;
}

void ReportCompile(Runtime& runtime, const CompileSettings& settings,
                   int32_t separatorCount, uint16_t listLength) {
  FileSystem& fileSystem = *runtime.fileSystem;
  Process& process = *runtime.process;
  int64_t size = 0;
  FileId index = kNoFile;
  if (fileSystem.OpenForReading(
          TagIndexName(settings.libraryPath, settings.mode), &index) ==
      kDosOk) {
    (void)fileSystem.GetFileSize(index, &size);
    (void)fileSystem.CloseFile(index);
  }
  // The dupe file's name is cut to 8.3 where it is made ("JQTDUPES.1997"
  // is made as "JQTDUPES.199"): the line shows the file as made.
  CompileNames names = {
      fileSystem.SystemName(TagSourceName(settings.libraryPath, settings.mode),
                            NameKind::kTyped),
      fileSystem.SystemName(
          DupeFileName(settings.libraryPath, settings.mode, listLength),
          NameKind::kComposed)};
  for (const std::string& line :
       DescribeCompile(names, size / static_cast<int64_t>(kRecordSize),
                       separatorCount, listLength)) {
    process.WriteDiagnostic(line);
  }
}

void SetTypedPath(Runtime& runtime, const CompileSettings& settings) {
  if (settings.typedLibraryPath.empty()) return;
  runtime.typedPath = {settings.libraryPath, settings.typedLibraryPath};
}

void SetPathHint(Runtime& runtime, const CompileSettings& settings) {
  const std::string& path = settings.libraryPath;
  if (path.empty()) return;
  char last = path.back();
  if (last == '/' || last == '\\' || last == ':') return;
  // Shown as the file system has it, as the failure's own name is; as
  // typed where nothing has it.
  std::string shown = runtime.fileSystem->SystemName(
      settings.typedLibraryPath.empty() ? path : settings.typedLibraryPath,
      NameKind::kTyped);
  runtime.notFoundHint = "a library path needs its trailing / or \\: " + shown +
                         "/ names the directory " + shown;
}

}  // namespace jqt
