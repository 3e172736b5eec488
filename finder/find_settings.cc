/*
 * Turns the arguments of jqt-find into FindSettings. ParseFindArgs walks the words and hands each
 * option word to ApplyOptions, which may also use up the word after it; the rest are operands, of
 * which there must be exactly one. The first failure stops the parse, with its text in
 * settings.error.
 */
#include "finder/find_settings.h"

#include "common/dos_strings.h"

namespace jqt {

const std::string_view kFinderUsage =
    "Usage: jqt-find [-i] [-c] [-H] [-P library-dir] [--] pattern\n"
    "Prints the tags of a tag library whose text matches the extended\n"
    "regular expression, each after a line \"tag N\" (its tag number) and\n"
    "followed by a line \"%\", in the library's order.\n"
    "  -i       ignore the case of ASCII letters\n"
    "  -c       print only the number of tags that match\n"
    "  -H       header mode: search JQH.SRC\n"
    "  -P dir   the library directory (default: $JQT_LIBRARY, else the\n"
    "           current directory)\n"
    "A tag's lines are joined by line ends: ^ and $ match at each line.\n"
    "Exit status: 0 a tag matched, 1 none did, 2 an error.\n"
    "See jqt-find(1) and JQT(5).\n";

namespace {

// Applies the option letters of one argument after its "-"; false when
// one is unknown. "P" takes the rest of the argument, else the next one.
bool ApplyOptions(const std::vector<std::string>& arguments, size_t* at,
                  FindSettings& settings, std::string* library) {
  const std::string& argument = arguments[*at];
  // Letters may be joined: "-icH" sets three options, and "-iPtags" ignores case and takes "tags"
  // as the library.
  for (size_t i = 1; i < argument.size(); ++i) {
    switch (argument[i]) {
      case 'i':
        settings.ignoreCase = true;
        break;
      case 'c':
        settings.countOnly = true;
        break;
      case 'H':
        settings.mode = TagMode::kHeader;
        break;
      case 'P':
        if (i + 1 < argument.size()) {
          *library = argument.substr(i + 1);
        } else if (*at + 1 < arguments.size()) {
          *library = arguments[++*at];
        } else {
          settings.error = "option -P needs a directory";
          return false;
        }
        // An empty directory is an error only here; an empty libraryVariable just leaves the path
        // unset.
        if (library->empty()) settings.error = "the library path is empty";
        return library->size() > 0;
      default:
        settings.error = std::string("unknown option -") + argument[i];
        return false;
    }
  }
  return true;
}

}  // namespace

FindSettings ParseFindArgs(const std::vector<std::string>& arguments,
                           std::string_view libraryVariable) {
  FindSettings settings;
  // The variable's value is the default, which -P overwrites; the last -P wins.
  std::string library(libraryVariable);
  std::vector<std::string> operands;
  bool options = true;
  for (size_t at = 0; at < arguments.size(); ++at) {
    const std::string& argument = arguments[at];
    if (options && argument == "--") {
      // Only the first "--" is dropped, so "-- -x" searches for "-x".
      options = false;
    } else if (options && argument.size() > 1 && argument[0] == '-') {
      // The index goes by pointer, so that the loop skips a directory that -P took from the next
      // word.
      if (!ApplyOptions(arguments, &at, settings, &library)) return settings;
    } else {
      // A lone "-" lands here too, and options may still follow an operand.
      operands.push_back(argument);
    }
  }
  if (operands.size() != 1) {
    settings.error =
        operands.empty() ? "no pattern given" : "one pattern only (quote it)";
    return settings;
  }
  settings.pattern = operands[0];
  if (!library.empty()) {
    settings.libraryPath = library;
    AddTrailingBackslash(settings.libraryPath);
  }
  return settings;
}

}  // namespace jqt
