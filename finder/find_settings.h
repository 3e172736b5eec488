// jqt-find's command line: what to look for, and in which library.
#ifndef JQT_FINDER_FIND_SETTINGS_H_
#define JQT_FINDER_FIND_SETTINGS_H_

#include <string>
#include <string_view>
#include <vector>

#include "common/library_files.h"

namespace jqt {

struct FindSettings {
  TagMode mode = TagMode::kTagline;
  bool ignoreCase = false;
  bool countOnly = false;
  /// Put in front of the source's name; it always ends in a separator.
  std::string libraryPath = ".\\";
  std::string pattern;
  /// What is wrong with the command line; empty when nothing is.
  std::string error;
};

/// The usage text, each line ended.
extern const std::string_view kFinderUsage;

/// Reads "[-i] [-c] [-H] [-P dir] [--] pattern": options may be joined
/// ("-ic"), "-P" takes the next argument or the rest of its own ("-Pdir").
/// Without -P the library is @a libraryVariable (JQT_LIBRARY) when it is
/// not empty, else the current directory; a separator is added to its end,
/// as JQT's P= does.
FindSettings ParseFindArgs(const std::vector<std::string>& arguments,
                           std::string_view libraryVariable);

}  // namespace jqt

#endif  // JQT_FINDER_FIND_SETTINGS_H_
