#include "compiler/compiler.h"

#include "compiler/compile_report.h"
#include "common/banner.h"
#include "common/dos_strings.h"
#include "common/random.h"
#include "common/record_file.h"
#include "common/sites.h"
#include "common/text_file.h"

namespace jqt {

CompileSettings ParseCompilerArgs(const std::vector<std::string>& arguments) {
  CompileSettings settings;
  for (std::string argument : arguments) {
    UpcaseString(argument);
    // Tested as a string, an argument holds its first 255 characters.
    std::string_view text(argument);
    text = text.substr(0, kMaxStringLength);
    int32_t number = 0;
    if (text == "H") {
      settings.mode = TagMode::kHeader;
    } else if (text == "V") {
      settings.verbose = true;
    } else if (ParseSignedInteger(text, &number) && text[0] != ' ') {
      settings.listLengthOption = static_cast<uint16_t>(number);
    } else {
      settings.libraryPath = argument;  // a name: used whole
    }
  }
  return settings;
}

namespace {

// Writing @a output over the source it is compiled from would destroy
// the source: that ends the run before anything is written.
void CheckNotSource(Runtime& runtime, const std::string& output,
                    const std::string& source, Site site) {
  if (runtime.platform->IsSameFile(output, source)) {
    FailIo(runtime, kDosAccessDenied, SiteOf(site, FileOp::kOpen));
  }
}

// Records the separator line just read, whose number is @a lineNumber:
// every separator line counts, and all but the file's last get a record.
void RecordSeparator(TextReader& source, RecordFile& index,
                     uint32_t lineNumber, int32_t* separatorCount) {
  if (!AtEndOfText(source)) {
    WriteRecord(index, static_cast<int32_t>(lineNumber));
  }
  ++*separatorCount;
}

// Line by line, echoing each line (a separator line as an empty one).
void CompileVerbose(Runtime& runtime, TextReader& source, RecordFile& index,
                    int32_t* separatorCount) {
  uint32_t lineCounter = 0;  // modulo 2^32, like the records it fills
  std::string line;
  do {
    ++lineCounter;
    ReadTextLine(source, kLineCapacity, &line);
    bool separator = IsSeparatorLine(line);
    PrintLine(runtime, separator ? "" : line);
    if (separator) RecordSeparator(source, index, lineCounter, separatorCount);
  } while (!AtEndOfText(source));
}

// All separator lines in one bulk scan, which gives the same records as
// reading line by line: a separator line learns that it is not the file's
// last line once a later one turns up, or from the line count at the end.
void CompileQuietly(TextReader& source, RecordFile& index,
                    int32_t* separatorCount) {
  int64_t pending = 0;  // the latest separator line, not yet recorded
  int64_t lines = ScanLineStarts(
      source, '*', [&](const int64_t* separators, size_t count) {
        for (size_t i = 0; i < count; ++i) {
          if (pending != 0) WriteRecord(index, static_cast<int32_t>(pending));
          pending = separators[i];
        }
        *separatorCount += static_cast<int32_t>(count);
      });
  if (pending != 0 && pending != lines) {
    WriteRecord(index, static_cast<int32_t>(pending));
  }
}

}  // namespace

int32_t CompileIndex(Runtime& runtime, const CompileSettings& settings) {
  std::string sourceName = TagSourceName(settings.libraryPath, settings.mode);
  std::string indexName = TagIndexName(settings.libraryPath, settings.mode);
  TextReader source;
  OpenTextReader(source, runtime, sourceName, sites::kCompilerSource);
  CheckNotSource(runtime, indexName, sourceName, sites::kCompilerIndex);
  RecordFile index;
  CreateRecordFile(index, runtime, indexName, NameKind::kComposed,
                   sites::kCompilerIndex);
  WriteRecord(index, 0);
  int32_t separatorCount = 0;
  if (settings.verbose) {
    CompileVerbose(runtime, source, index, &separatorCount);
  } else {
    CompileQuietly(source, index, &separatorCount);
  }
  CloseTextReader(source);
  CloseRecordFile(index);
  return separatorCount;
}

uint16_t ChooseListLength(uint16_t option, int32_t separatorCount) {
  // Fewer than three separator lines leave no room for a list: every tag
  // stays free.
  if (separatorCount < 3) return 0;
  if (option != kDefaultListLength || option > separatorCount) {
    return static_cast<uint16_t>(separatorCount - 3);
  }
  return kDefaultListLength;
}

void WriteInitialDupeFile(Runtime& runtime, const CompileSettings& settings,
                          uint16_t listLength) {
  std::string dupeName =
      DupeFileName(settings.libraryPath, settings.mode, listLength);
  CheckNotSource(runtime, dupeName,
                 TagSourceName(settings.libraryPath, settings.mode),
                 sites::kCompilerDupes);
  RecordFile dupes;
  CreateRecordFile(dupes, runtime, dupeName, NameKind::kComposed,
                   sites::kCompilerDupes);
  RandomGenerator generator;  // never seeded: the list is the same every run
  for (uint32_t i = 0; i < listLength; ++i) {
    WriteRecord(dupes, static_cast<int32_t>(DrawRandom(generator, listLength)));
  }
  CloseRecordFile(dupes);
}

void RunCompiler(Runtime& runtime) {
  PrintLine(runtime, "JQTComp for : ");
  PrintLine(runtime, kBanner);
  PrintLine(runtime);
  CompileSettings settings =
      ParseCompilerArgs(runtime.platform->GetArguments());
  SetPathHint(runtime, settings);
  // Runs of the inserter on this library wait until it is written whole.
  LockDirectoriesOf(runtime,
                    {TagIndexName(settings.libraryPath, settings.mode)});
  int32_t separatorCount = CompileIndex(runtime, settings);
  uint16_t listLength =
      ChooseListLength(settings.listLengthOption, separatorCount);
  WriteInitialDupeFile(runtime, settings, listLength);
  ReportCompile(runtime, settings, separatorCount, listLength);
  EndProgram(runtime, 0);
}

}  // namespace jqt
