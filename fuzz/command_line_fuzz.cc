// Both programs' command lines against a reading of their rules.
#include <string>
#include <vector>

#include "compiler/compiler.h"
#include "fuzz/fuzz_support.h"
#include "inserter/run_settings.h"

namespace jqt::fuzz {
namespace {

constexpr size_t kCut = 255;

// Takes out the first occurrence of @a find.
void TakeOut(std::string& text, std::string_view find) {
  size_t at = text.find(find);
  if (at != std::string::npos) text.erase(at, find.size());
}

void CheckInserter(const std::vector<std::string>& arguments) {
  bool quiet = false, outputOnly = false, extended = false, header = false;
  std::string libraryPath = ".\\", messageFile = ".\\JQT.IN";
  for (const std::string& given : arguments) {
    // Without this skip an empty argument would reach the last branch and clear the message file.
    if (given.empty()) continue;
    // Names are taken whole, however long.
    std::string argument = given;
    // The first letter alone decides, in either case: "quick" sets quiet just as "Q" does.
    char first = Upcased(argument.substr(0, 1))[0];
    if (first == 'E') {
      // The order of E and O does not matter: an E after an O is ignored and an O clears an
      // earlier E, so both orders end with outputOnly set and extended unset.
      extended = extended || !outputOnly;
    } else if (first == 'O') {
      outputOnly = true;
      extended = false;
    } else if (first == 'Q') {
      quiet = true;
    } else if (first == 'H') {
      header = true;
    } else if (first == 'P') {
      // The marker is removed wherever it first stands, once in each case: "P=p=x" becomes "P=x",
      // then "x". Without a marker the letter stays, so "Pdir" gives the path "Pdir\".
      TakeOut(argument, "p=");
      TakeOut(argument, "P=");
      libraryPath = argument;
      // "P=" leaves nothing and so gives "\"; emptiness is tested first because back() needs a
      // character.
      if (argument.empty() || argument.back() != '\\') libraryPath += '\\';
    } else {
      TakeOut(argument, "f=");
      TakeOut(argument, "F=");
      messageFile = argument;
    }
  }
  RunSettings settings = ParseCommandLine(arguments);
  if (settings.quiet != quiet || settings.outputOnly != outputOnly ||
      settings.extended != extended ||
      (settings.mode == TagMode::kHeader) != header ||
      settings.libraryPath != libraryPath ||
      settings.messageFile != messageFile) {
    Disagree("inserter command line");
  }
}

void CheckCompiler(const std::vector<std::string>& arguments) {
  TagMode mode = TagMode::kTagline;
  bool verbose = false;
  uint16_t option = kDefaultListLength;
  std::string libraryPath = ".\\";
  for (const std::string& given : arguments) {
    std::string argument = Upcased(given);
    // Only the tests for a letter or a number see the cut text; a library path keeps its full
    // length.
    std::string text = argument.substr(0, kCut);
    bool negative = false, hex = false;
    uint64_t size = 0;
    // The magnitude must fit a signed 32-bit integer, whose negative side reaches one further. A
    // number outside that range is no option and falls through to the library path.
    bool number = ReferenceNumber(text, false, &negative, &hex, &size) &&
                  size <= (negative ? 0x80000000u : 0x7FFFFFFFu);
    if (text == "H") {
      mode = TagMode::kHeader;
    } else if (text == "V") {
      verbose = true;
    } else if (number) {
      // Just the low 16 bits are kept: 65537 becomes 1, and -1 wraps to 65535.
      option = static_cast<uint16_t>(negative ? 0 - size : size);
    } else {
      // Unlike the inserter's path, this one is upper-cased and gets no separator added.
      libraryPath = argument;  // a name, whole
    }
  }
  CompileSettings settings = ParseCompilerArgs(arguments);
  if (settings.mode != mode || settings.verbose != verbose ||
      settings.listLengthOption != option ||
      settings.libraryPath != libraryPath) {
    Disagree("compiler command line");
  }
}

}  // namespace
}  // namespace jqt::fuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // One argument per line of the input, as a shell would hand them over.
  std::vector<std::string> arguments;
  std::string argument;
  for (size_t i = 0; i < size; ++i) {
    if (data[i] == '\n') {
      arguments.push_back(argument);
      argument.clear();
    } else {
      argument += static_cast<char>(data[i]);
    }
  }
  // What follows the last line end is an argument too, even when empty: "a\n" gives "a" and "",
  // and empty input gives one empty argument.
  arguments.push_back(argument);
  jqt::fuzz::CheckInserter(arguments);
  jqt::fuzz::CheckCompiler(arguments);
  return 0;
}
