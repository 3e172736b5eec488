// What a directory tree holds, read whole, so that a test can tell that a
// run changed nothing in it: compare the tree before and after.
#ifndef JQT_TESTS_FILE_TREE_H_
#define JQT_TESTS_FILE_TREE_H_

#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <string>

#include "tests/test_platform.h"

namespace jqt {

/// Every entry under @a directory, by its path, with what tells its state:
/// a file what it holds, a link its target (never followed), a directory
/// its permission bits (with a trailing slash on its path), anything else
/// "<not a file>" (a FIFO is never opened). The lock files, which the runs
/// make and keep, are left out (ListDirectory).
inline void ReadTree(const std::string& directory,
                     std::map<std::string, std::string>* entries) {
  for (const std::string& name : ListDirectory(directory)) {
    std::string path = directory + "/" + name;
    struct stat st;
    if (lstat(path.c_str(), &st) != 0) continue;
    if (S_ISLNK(st.st_mode)) {
      char target[4096];
      ssize_t size = readlink(path.c_str(), target, sizeof target);
      (*entries)[path] = "-> " + std::string(target, size > 0 ? size : 0);
    } else if (S_ISDIR(st.st_mode)) {
      (*entries)[path + "/"] = std::to_string(st.st_mode & 07777);
      ReadTree(path, entries);
    } else if (S_ISREG(st.st_mode)) {
      (*entries)[path] = ReadFileBytes(path);
    } else {
      (*entries)[path] = "<not a file>";
    }
  }
}

/// ReadTree's entries of @a directory.
inline std::map<std::string, std::string> TreeOf(const std::string& directory) {
  std::map<std::string, std::string> entries;
  ReadTree(directory, &entries);
  return entries;
}

}  // namespace jqt

#endif  // JQT_TESTS_FILE_TREE_H_
