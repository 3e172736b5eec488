/*
 * Turns an argument list into an AddSettings. ParseAddArgs walks the leading options through
 * ApplyOption, and the two share one index, so an option can consume the argument after it. What
 * remains becomes the tag's lines. The first mistake ends the parse with its message in
 * settings.error, which RunAdder checks before it uses any other field.
 */
#include "adder/add_settings.h"

#include "common/dos_strings.h"

namespace jqt {

const std::string_view kAdderUsage =
    "Usage: jqt-add [-H] [-P library-dir] [--] line...\n"
    "       jqt-add [-H] [-P library-dir] < tags\n"
    "       jqt-add [-H] [-P library-dir] --from message-file\n"
    "Adds tags to a tag library's source and compiles the library again\n"
    "with JQTComp, which keeps the history of recent tags. A tag already\n"
    "in the library is told and left out.\n"
    "  line...  one tag, each argument a line of it\n"
    "  (none)   tags from standard input, parted by lines holding only \"%\"\n"
    "           (or, without such a line, by empty lines)\n"
    "  --from   the taglines of a message (lines \"JQT ...\", also quoted,\n"
    "           and the lines of four blanks below them)\n"
    "  -H       header mode: add to JQH.SRC\n"
    "  -P dir   the library directory (default: $JQT_LIBRARY, else the\n"
    "           current directory)\n"
    "Exit status: 0 a tag was added, 1 none was, 2 a usage error; any\n"
    "other failure as JQTComp's runtime errors, or JQTComp's own.\n"
    "See jqt-add(1) and JQT(5).\n";

namespace {

// Applies the option at @a *at; false when it is wrong. Options that take
// a value take the next argument, or the rest of their own ("-Pdir",
// "--from=file").
bool ApplyOption(const std::vector<std::string>& arguments, size_t* at,
                 AddSettings& settings, std::string* library) {
  const std::string& argument = arguments[*at];
  // @a skip is the length of the option's own text: "-Ptags" with 2 gives "tags", while "-P" alone
  // has nothing left and moves *at on to the next argument.
  auto value = [&](size_t skip, std::string* to, const char* what) {
    if (argument.size() > skip) {
      *to = argument.substr(skip);
    } else if (*at + 1 < arguments.size()) {
      *to = arguments[++*at];
    }
    if (to->empty()) settings.error = std::string(what);
    return !to->empty();
  };
  if (argument == "-H") {
    settings.mode = TagMode::kHeader;
    return true;
  }
  if (argument.rfind("-P", 0) == 0) {
    return value(2, library, "option -P needs a directory");
  }
  if (argument == "--from" || argument.rfind("--from=", 0) == 0) {
    settings.input = AddInput::kMessage;
    // "--from" is 6 long and "--from=" 7, so "--from=mail" yields "mail".
    return value(argument.size() > 6 ? 7 : 6, &settings.messageFile,
                 "option --from needs a file");
  }
  settings.error = "unknown option " + argument;
  return false;
}

}  // namespace

AddSettings ParseAddArgs(const std::vector<std::string>& arguments,
                         std::string_view libraryVariable) {
  AddSettings settings;
  std::string library(libraryVariable);
  size_t at = 0;
  for (; at < arguments.size(); ++at) {
    const std::string& argument = arguments[at];
    if (argument == "--") {
      ++at;
      break;
    }
    // A lone "-" or an empty argument is a tag line; the size test also keeps argument[0] in
    // range.
    if (argument.size() < 2 || argument[0] != '-') break;
    // For "-P tags x" the call moves at from 0 to 1 and the loop to 2, where the lines begin.
    if (!ApplyOption(arguments, &at, settings, &library)) return settings;
  }
  settings.lines.assign(arguments.begin() + static_cast<ptrdiff_t>(at),
                        arguments.end());
  if (!settings.lines.empty()) {
    if (settings.input == AddInput::kMessage) {
      settings.error = "--from takes no tag lines besides";
      return settings;
    }
    settings.input = AddInput::kArguments;
  }
  // With neither -P nor the variable, the default ".\\" stays.
  if (!library.empty()) {
    settings.libraryPath = library;
    AddTrailingBackslash(settings.libraryPath);
  }
  return settings;
}

}  // namespace jqt
