/*
 * Turns the command line and the library environment variable into the settings of a run, and
 * words the line that sums them up. The environment's library is set first, so a P argument
 * replaces it; among repeated P or file arguments the last one wins.
 */
#include "inserter/run_settings.h"

#include "common/dos_strings.h"
#include "common/library_files.h"
#include "inserter/filter.h"

namespace jqt {

RunSettings ParseCommandLine(const std::vector<std::string>& arguments,
                             std::string_view environmentLibrary) {
  RunSettings settings;
  if (!environmentLibrary.empty()) {
    settings.libraryPath = environmentLibrary;
    AddTrailingBackslash(settings.libraryPath);
  }
  for (const std::string& given : arguments) {
    // An empty argument has no first character for the switch to look at.
    if (given.empty()) continue;
    // Only the first character tells an option; the rest of P and F is a
    // name, used whole.
    std::string argument = given;
    switch (UpcaseChar(argument[0])) {
      case 'E':
        // E is ignored after O, and O clears an earlier E, so O wins in either order.
        if (!settings.outputOnly) settings.extended = true;
        break;
      case 'O':
        settings.outputOnly = true;
        settings.extended = false;
        break;
      case 'Q':
        settings.quiet = true;
        break;
      case 'H':
        settings.mode = TagMode::kHeader;
        break;
      case 'P':
        // "P=C:\TAGS" becomes "C:\TAGS\", while "PDIR" has no "P=" to lose and keeps its P.
        ReplaceFirst("p=", "", argument, kWholeName);
        ReplaceFirst("P=", "", argument, kWholeName);
        settings.libraryPath = argument;
        AddTrailingBackslash(settings.libraryPath);
        break;
      default:
        // A file name beginning with an option letter needs the prefix: "f=hello.msg" names a
        // file, "hello.msg" selects header mode.
        ReplaceFirst("f=", "", argument, kWholeName);
        ReplaceFirst("F=", "", argument, kWholeName);
        settings.messageFile = argument;
        break;
    }
  }
  // Decided after the loop, since a later argument may still replace the message file.
  settings.filter = settings.messageFile == kFilterMessage;
  return settings;
}

std::string FormatSummaryLine(const RunSettings& settings) {
  bool tagline = settings.mode == TagMode::kTagline;
  std::string line = "Using ";
  line += settings.extended ? "extended " : "standard ";
  line += "insertion of ";
  line += tagline ? "tagline using file " : "header using file ";
  // Path and prefix are joined directly, relying on the backslash added while parsing.
  line += settings.libraryPath;
  line += PrefixOf(settings.mode);
  line += ".* on file ";
  line += settings.messageFile;
  line += settings.quiet ? " in quiet mode. " : " in interactive mode. ";
  return line;
}

RunSettings ReadCommandLine(Process& process) {
  return ParseCommandLine(process.GetArguments(),
                          process.GetEnvironmentValue(kLibraryVariable));
}

}  // namespace jqt
