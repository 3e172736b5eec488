// The files of a tag library, shared by the compiler and the inserter.
//
// A library is three files in one directory, once for each mode:
//   tag source  JQT.SRC       the user's text: tags between separator lines
//                             (lines whose first character is "*")
//   tag index   JQT.TAG       record k = the number of source lines before
//                             the first line of tag k; record 0 is always 0
//   dupe file   JQTDUPES.n    the n tag numbers used most recently, newest
//                             first (n, the list length, stands in the name)
// Header mode uses JQH in place of JQT. A full name is the library path
// followed directly by the file name.
#ifndef JQT_COMMON_LIBRARY_FILES_H_
#define JQT_COMMON_LIBRARY_FILES_H_

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "common/dos_strings.h"
#include "common/text_file.h"
// The work files the programs make beside a library's own.
#include "common/work_files.h"
#include "platform/file_system.h"

namespace jqt {

enum class TagMode : uint8_t { kTagline = 1, kHeader = 2 };

/// The capacity of a line buffer: a line read into one is a string like
/// any other, so it holds as much as a string does.
constexpr size_t kLineCapacity = kMaxStringLength;

/// "JQT" in tagline mode, "JQH" in header mode.
std::string_view PrefixOf(TagMode mode);

/// The text that marks where the tag goes in a message: "#" and the prefix.
std::string_view MarkerOf(TagMode mode);

/// libraryPath + prefix + ".SRC" / ".TAG". Like every name composed here,
/// the name is whole, however long the library path.
std::string TagSourceName(std::string_view libraryPath, TagMode mode);
std::string TagIndexName(std::string_view libraryPath, TagMode mode);

/// Opens the library's tag source to read it as text: a UTF-8 byte-order
/// mark at its very start is no part of any tag (nor of the line count).
void OpenTagSource(TextReader& source, Runtime& runtime,
                   std::string_view libraryPath, TagMode mode, Site site);

/// libraryPath + "JQTDUPES.*" (header mode "JQHDUPES.*").
std::string DupeFilePattern(std::string_view libraryPath, TagMode mode);

/// The environment variable that names the library where the command line
/// names none.
constexpr const char* kLibraryVariable = "JQT_LIBRARY";

/// Whether @a leaf (a name without its directory) is one the compiler
/// gives a dupe file of @a mode: "JQTDUPES." ("JQHDUPES.") and one to three
/// decimal digits, letters in either case.
bool HasDupeFileForm(std::string_view leaf, TagMode mode);

/// The dupe file of a library, as both programs take it.
struct DupeFileChoice {
  /// Its name alone, as stored; empty when there is none.
  std::string name;
  /// Every entry the search for DupeFilePattern found, in the order the
  /// directory returned them, the chosen one included.
  std::vector<FoundEntry> found;
};

/// The list length a dupe file's name gives: its text after the first
/// point (the whole name when there is none), read as a number and taken
/// as 16 bits; 0 when it is no number.
uint16_t ListLengthOfDupeFile(std::string_view fileName);

/// Finds the dupe file of @a mode in the library: of the entries the
/// search for DupeFilePattern finds, the one modified last, and of those
/// modified at the same instant the first the directory returns (a library
/// compiled again before the compiler removed the old list's file holds
/// several). kDosNoMoreFiles when nothing matches; the code of the failure
/// when the directory cannot be read.
IoResult ChooseDupeFile(FileSystem& fileSystem, std::string_view libraryPath,
                        TagMode mode, DupeFileChoice* choice);

/// libraryPath + "JQTDUPES." + the list length in decimal. Created as a
/// composed name, the file keeps only the first three digits.
std::string DupeFileName(std::string_view libraryPath, TagMode mode,
                         uint32_t listLength);

/// DupeFileName as the file is made: with only the first three digits of
/// the list length, the 8.3 cut of a composed name ("JQTDUPES.1997" is
/// made as "JQTDUPES.199").
std::string MadeDupeFileName(std::string_view libraryPath, TagMode mode,
                             uint32_t listLength);

/// A separator line begins with "*"; an empty line never is one.
bool IsSeparatorLine(std::string_view line);

/// Passes over the first @a startLine lines of the source (none when it is
/// 0 or less), to the first line of the tag that begins there.
void SkipToTag(TextReader& source, int64_t startLine);

/// Reads the lines of the tag that begins at the current line of the
/// source, each cut to 255 bytes (CutLength), and hands each to @a onLine with
/// whether it is the tag's first line. The first line is taken whatever it
/// holds; after it the tag ends before a separator line or before the last
/// line of the file, which therefore belongs to a tag only as its first
/// line.
void ReadTagLines(
    TextReader& source,
    const std::function<void(const std::string& line, bool first)>& onLine);

}  // namespace jqt

#endif  // JQT_COMMON_LIBRARY_FILES_H_
