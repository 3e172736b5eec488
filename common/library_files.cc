#include "common/library_files.h"

#include "common/dos_strings.h"
#include "platform/platform.h"

namespace jqt {

std::string_view PrefixOf(TagMode mode) {
  return mode == TagMode::kHeader ? "JQH" : "JQT";
}

std::string_view MarkerOf(TagMode mode) {
  return mode == TagMode::kHeader ? "#JQH" : "#JQT";
}

std::string TagSourceName(std::string_view libraryPath, TagMode mode) {
  return JoinName({libraryPath, PrefixOf(mode), ".SRC"});
}

void OpenTagSource(TextReader& source, Runtime& runtime,
                   std::string_view libraryPath, TagMode mode, Site site) {
  OpenTextReader(source, runtime, TagSourceName(libraryPath, mode), site);
  // Editors on other systems often save UTF-8 text with one.
  source.dropByteOrderMark = true;
}

std::string TagIndexName(std::string_view libraryPath, TagMode mode) {
  return JoinName({libraryPath, PrefixOf(mode), ".TAG"});
}

std::string_view WorkFilePatternOf(std::string_view leaf) {
  for (std::string_view pattern : {kMergeTempPattern, kDupeTempPattern,
                                   kOffsetsTempPattern, kIndexTempPattern}) {
    if (IsFreshName(pattern, leaf, true)) return pattern;
  }
  return {};
}

std::string DupeFilePattern(std::string_view libraryPath, TagMode mode) {
  return JoinName({libraryPath, PrefixOf(mode), "DUPES.*"});
}

std::string DupeFileName(std::string_view libraryPath, TagMode mode,
                         uint32_t listLength) {
  std::string digits = std::to_string(listLength);
  return JoinName({libraryPath, PrefixOf(mode), "DUPES.", digits});
}

std::string MadeDupeFileName(std::string_view libraryPath, TagMode mode,
                             uint32_t listLength) {
  std::string digits = std::to_string(listLength).substr(0, 3);
  return JoinName({libraryPath, PrefixOf(mode), "DUPES.", digits});
}

bool IsSeparatorLine(std::string_view line) {
  return !line.empty() && line[0] == '*';
}

void SkipToTag(TextReader& source, int64_t startLine) {
  SkipTextLines(source, startLine);
}

void ReadTagLines(
    TextReader& source,
    const std::function<void(const std::string& line, bool first)>& onLine) {
  std::string line;
  ReadTextLine(source, kLineCapacity, &line);
  onLine(line, true);
  for (;;) {
    ReadTextLine(source, kLineCapacity, &line);
    if (AtEndOfText(source) || IsSeparatorLine(line)) return;
    onLine(line, false);
  }
}

}  // namespace jqt
