/*
 * Copies a library's compiled files into memory and compares such copies by name and bytes, so a
 * snapshot stays as it was when the disk changes later.
 */
#include "tests/library_snapshot.h"

#include "tests/test_platform.h"

namespace jqt {

LibrarySnapshot TakeLibrarySnapshot() {
  LibrarySnapshot library;
  library.index = PathExists("JQT.TAG") ? ReadFileBytes("JQT.TAG") : "?";
  for (const std::string& name : ListDirectory(".")) {
    if (name.rfind("JQTDUPES.", 0) == 0) {
      library.dupeFiles[name] = ReadFileBytes(name);
    }
  }
  return library;
}

bool IsLibraryOneOf(const LibrarySnapshot& library, const LibrarySnapshot& own,
                    const LibrarySnapshot& other) {
  // The index must be own's even while dupe files of both libraries lie side by side.
  if (library.index != own.index) return false;
  for (const auto& [name, bytes] : own.dupeFiles) {
    auto found = library.dupeFiles.find(name);
    if (found == library.dupeFiles.end() || found->second != bytes) {
      return false;
    }
  }
  for (const auto& [name, bytes] : library.dupeFiles) {
    auto theirs = other.dupeFiles.find(name);
    // Names own has were compared above. With JQTDUPES.1 in own and JQTDUPES.2 in other, both
    // together pass, but a JQTDUPES.3 or a half-written JQTDUPES.2 fails.
    if (own.dupeFiles.count(name) == 0 &&
        (theirs == other.dupeFiles.end() || theirs->second != bytes)) {
      return false;
    }
  }
  return true;
}

bool IsOldOrNewLibrary(const LibrarySnapshot& library,
                       const LibrarySnapshot& oldLibrary,
                       const LibrarySnapshot& newLibrary) {
  // Asked both ways round, since only the second argument's files must all be there.
  return IsLibraryOneOf(library, oldLibrary, newLibrary) ||
         IsLibraryOneOf(library, newLibrary, oldLibrary);
}

}  // namespace jqt
