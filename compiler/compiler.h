// JQTComp, the tag compiler: reads a library's tag source once, writes its
// tag index and creates its first dupe file.
#ifndef JQT_COMPILER_COMPILER_H_
#define JQT_COMPILER_COMPILER_H_

#include <climits>
#include <cstdint>
#include <string>
#include <vector>

#include "common/library_files.h"
#include "common/runtime.h"
#include "common/tag_offsets.h"
#include "common/tag_scan.h"

namespace jqt {

/// The list length the compiler keeps for libraries of 999 or more
/// separator lines when no other number is given.
constexpr uint16_t kDefaultListLength = 999;

struct CompileSettings {
  TagMode mode = TagMode::kTagline;
  bool verbose = false;
  /// The list length asked for on the command line; the list length itself
  /// is chosen from it and the separator count.
  uint16_t listLengthOption = kDefaultListLength;
  std::string libraryPath = ".\\";
  /// The library path as the user typed it, before it was upper-cased:
  /// what failures name where no such directory exists.
  std::string typedLibraryPath;
};

/// Applies the arguments, each upper-cased whole and then taken as "H"
/// (header mode), "V" (verbose), a number of the signed 32-bit range in its
/// first 255 characters (the list length option, modulo 65,536) or else
/// the library path, exactly as typed. Every argument is
/// accepted; a later one of a kind replaces an earlier one.
/// With no library path among them, a non-empty @a environmentLibrary
/// (JQT_LIBRARY) names the library, as typed with its trailing separator.
CompileSettings ParseCompilerArgs(const std::vector<std::string>& arguments,
                                  std::string_view environmentLibrary = {});

/// A library file written whole and forced to the disk under a name
/// drawn for it, waiting to be renamed over its own name: until then the
/// library keeps the old file there, whole.
struct PendingFile {
  StoredName tempName;  // empty before it is made and once it is in place
  std::string finalName;
  Site site;
};

/// What CompileIndex does besides writing the index.
struct CompileOptions {
  /// Also starts the byte offset file and gives it every tag's record, for
  /// FinishTagOffsets to put in place.
  TagOffsetWriter* offsets = nullptr;
  /// Leaves the index under its drawn name, for the caller to put in place
  /// (PutLibraryFileInPlace) once the dupe file is; without it the index
  /// takes the old one's place at once.
  PendingFile* pendingIndex = nullptr;
  /// Counts the source as if this many lines of text (none a separator
  /// line) came before it, without an offset file: how a test reaches the
  /// largest counts an index can hold without a source of 2^31 lines.
  int64_t linesBefore = 0;
  /// Where to give the number of tags the index holds, when given.
  int32_t* tagCount = nullptr;
  /// How the bulk scan cuts a large source among threads, for the tests.
  const TagScanSeams* scanSeams = nullptr;
};

/// The most lines a source may have: the index holds line numbers, and a
/// tag count, as signed 32-bit numbers.
constexpr int64_t kMostSourceLines = INT32_MAX;

/// Reads the tag source in one pass, holding one line at a time, and writes
/// the tag index: record 0, then the number of every separator line that
/// is not the last line of the file. Returns the separator count, the last
/// line included. The index is written under a drawn name and forced to
/// the disk, so the old one stays whole until the new one is; a source of
/// more than kMostSourceLines lines ends the run with code 1 before that.
int32_t CompileIndex(Runtime& runtime, const CompileSettings& settings,
                     const CompileOptions& options = {});

/// Renames a pending file over its own name.
void PutLibraryFileInPlace(Runtime& runtime, PendingFile& pending);

/// The list length: 999 when the option is 999 and there are at least 999
/// separator lines, else the separator count less 3 (modulo 65,536), and 0
/// for fewer than three separator lines.
uint16_t ChooseListLength(uint16_t option, int32_t separatorCount);

/// The entries of the old list that a new index of @a tagCount tags keeps:
/// those of the dupe file the inserter would use (ChooseDupeFile) that are
/// tag numbers below @a tagCount, newest first. None where the library has
/// no dupe file, or one that cannot be read; a directory that cannot be
/// read ends the run with its code.
std::vector<int32_t> ReadOldDupeList(Runtime& runtime,
                                     const CompileSettings& settings,
                                     int32_t tagCount);

/// Creates the dupe file with @a listLength records: first the entries of
/// @a oldList, as many as fit, then draws below @a listLength from a
/// generator that starts at 0. Under a drawn name, forced to the disk and
/// then put in place, or with @a pending left there for the caller to put
/// in place.
void WriteInitialDupeFile(Runtime& runtime, const CompileSettings& settings,
                          uint16_t listLength, PendingFile* pending = nullptr,
                          const std::vector<int32_t>& oldList = {});

/// Removes the library's dupe files of the settings' mode but the one
/// stored under @a kept (a name as made): only regular files whose name
/// has the dupe file's form. What cannot be removed stays.
void RemoveOtherDupeFiles(FileSystem& fileSystem,
                          const CompileSettings& settings,
                          const std::string& kept);

/// The whole program: title, banner, compile, dupe file, exit code 0.
[[noreturn]] void RunCompiler(Runtime& runtime);

}  // namespace jqt

#endif  // JQT_COMPILER_COMPILER_H_
