/*
 * Composes the names of a library's files, chooses its dupe file and reads single tags from its
 * source. Names are plain concatenations, so a library path that is a directory must already end
 * in its separator. ChooseDupeFile yields a bare leaf, which ListLengthOfDupeFile can turn back
 * into a list length. To read a tag, open the source with OpenTagSource, move to the tag with
 * SkipToTag and call ReadTagLines: they share one reader, whose position carries over from call to
 * call.
 */
#include "common/library_files.h"

#include <utility>

#include "common/dos_strings.h"
#include "platform/file_system.h"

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
  // Lengths with the same first three digits share a name: 199 and 1997 both give "199", while 42
  // stays whole.
  std::string digits = std::to_string(listLength).substr(0, 3);
  return JoinName({libraryPath, PrefixOf(mode), "DUPES.", digits});
}

bool HasDupeFileForm(std::string_view leaf, TagMode mode) {
  std::string stem = JoinText({PrefixOf(mode), "DUPES."});
  // The stem is nine characters in either mode, so only leaves of ten to twelve go on.
  if (leaf.size() <= stem.size() || leaf.size() > stem.size() + 3) {
    return false;
  }
  for (size_t i = 0; i < leaf.size(); ++i) {
    char c = leaf[i];
    if (i >= stem.size()) {
      if (c < '0' || c > '9') return false;
    } else if ((c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c) !=
               stem[i]) {
      return false;
    }
  }
  return true;
}

IoResult ChooseDupeFile(FileSystem& fileSystem, std::string_view libraryPath,
                        TagMode mode, DupeFileChoice* choice) {
  // Cleared first, so that a reused choice keeps no earlier name when the search fails or finds
  // nothing.
  choice->name.clear();
  IoResult code =
      fileSystem.FindAll(DupeFilePattern(libraryPath, mode), &choice->found);
  if (code != kDosOk) return code;
  // Points into choice->found, which must stay unchanged until the name is copied out.
  const FoundEntry* newest = nullptr;
  for (const FoundEntry& entry : choice->found) {
    // Only a later time displaces the one before: a tie keeps the first.
    if (newest == nullptr ||
        std::pair(entry.modifiedSeconds, entry.modifiedNanoseconds) >
            std::pair(newest->modifiedSeconds, newest->modifiedNanoseconds)) {
      newest = &entry;
    }
  }
  if (newest == nullptr) return kDosNoMoreFiles;
  choice->name = newest->name;
  return kDosOk;
}

uint16_t ListLengthOfDupeFile(std::string_view fileName) {
  size_t point = fileName.find('.');
  std::string_view extension = fileName;
  if (point != std::string_view::npos) extension.remove_prefix(point + 1);
  int32_t value = 0;
  if (!ParseDosInteger(extension, &value)) return 0;
  // Only the low 16 bits stay: 65537 becomes 1.
  return static_cast<uint16_t>(value);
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
  // One buffer serves all the lines, so onLine must copy whatever it wants to keep.
  std::string line;
  ReadTextLine(source, kLineCapacity, &line);
  onLine(line, true);
  for (;;) {
    ReadTextLine(source, kLineCapacity, &line);
    // Tested after the read, so the separator is consumed too and the reader is left just past it.
    if (AtEndOfText(source) || IsSeparatorLine(line)) return;
    onLine(line, false);
  }
}

}  // namespace jqt
