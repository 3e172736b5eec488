// What a library's compiled files hold at one moment, for the tests that
// stop or fail a compile anywhere and must find the old library or the new
// one, whole.
#ifndef JQT_TESTS_LIBRARY_SNAPSHOT_H_
#define JQT_TESTS_LIBRARY_SNAPSHOT_H_

#include <map>
#include <string>

namespace jqt {

struct LibrarySnapshot {
  std::string index;                             // "?" when there is none
  std::map<std::string, std::string> dupeFiles;  // name: bytes
  bool operator==(const LibrarySnapshot&) const = default;
};

/// The index and every dupe file in the current directory.
LibrarySnapshot TakeLibrarySnapshot();

/// Whether @a library is @a own with all its dupe files, and at most some
/// of @a other's beside them (for a moment while one library takes the
/// other's place).
bool IsLibraryOneOf(const LibrarySnapshot& library, const LibrarySnapshot& own,
                    const LibrarySnapshot& other);

/// Whether @a library is the old one or the new one, in the sense above.
bool IsOldOrNewLibrary(const LibrarySnapshot& library,
                       const LibrarySnapshot& oldLibrary,
                       const LibrarySnapshot& newLibrary);

}  // namespace jqt

#endif  // JQT_TESTS_LIBRARY_SNAPSHOT_H_
