// The inserter's settings for one run, and its command line.
#ifndef JQT_INSERTER_RUN_SETTINGS_H_
#define JQT_INSERTER_RUN_SETTINGS_H_

#include <string>
#include <vector>

#include "common/library_files.h"

namespace jqt {

struct RunSettings {
  /// Accept the first tag picked, without the prompt.
  bool quiet = false;
  /// Only write the accepted tag to the scratch tag file; leave the message.
  bool outputOnly = false;
  /// Fill the tag's macros from the message; drop the extra tag-info lines.
  bool extended = false;
  /// Tagline or header; gives the library's file names and the marker.
  TagMode mode = TagMode::kTagline;
  /// Directory of the library, always ending in a backslash.
  std::string libraryPath = ".\\";
  std::string messageFile = ".\\JQT.IN";
  /// A filter run: the message file is "-", so the message comes on
  /// standard input and the result goes to standard output.
  bool filter = false;
};

/// The settings the arguments give, from the defaults. Only the first
/// character of an argument decides, without regard to case: E (extended),
/// O (output only), Q (quiet), H (header mode), P (library path, after
/// "p=" and "P=" are taken out); anything else is the message file name,
/// after "f=" and "F=" are taken out. With no P, a non-empty
/// @a environmentLibrary (JQT_LIBRARY) names the library as a P would. A
/// message file named "-" makes the run a filter run.
RunSettings ParseCommandLine(const std::vector<std::string>& arguments,
                             std::string_view environmentLibrary = {});

/// "Using standard insertion of tagline using file .\JQT.* on file
/// .\JQT.IN in interactive mode. ", as the settings say.
std::string FormatSummaryLine(const RunSettings& settings);

/// The settings of the program's command line: its arguments, and
/// JQT_LIBRARY from its environment.
RunSettings ReadCommandLine(Process& process);

}  // namespace jqt

#endif  // JQT_INSERTER_RUN_SETTINGS_H_
