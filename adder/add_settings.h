// jqt-add's command line: where the new tags come from, and the library.
#ifndef JQT_ADDER_ADD_SETTINGS_H_
#define JQT_ADDER_ADD_SETTINGS_H_

#include <string>
#include <string_view>
#include <vector>

#include "common/library_files.h"

namespace jqt {

enum class AddInput {
  /// One tag, its lines the arguments.
  kArguments,
  /// Tags parted by "%" lines or by empty lines, as jqt-import reads them.
  kStandardInput,
  /// The taglines of a message (--from).
  kMessage,
};

struct AddSettings {
  TagMode mode = TagMode::kTagline;
  /// Put in front of the source's name; it always ends in a separator.
  std::string libraryPath = ".\\";
  AddInput input = AddInput::kStandardInput;
  /// The tag's lines, with kArguments.
  std::vector<std::string> lines;
  /// The message, with kMessage.
  std::string messageFile;
  /// What is wrong with the command line; empty when nothing is.
  std::string error;
};

/// The usage text, each line ended.
extern const std::string_view kAdderUsage;

/// Reads "[-H] [-P dir] [--from file | [--] line...]": options come before
/// the first line of a tag only, so that a tag's later lines may begin
/// with "-" ("-- Mark Twain"); "--" ends them. Without -P the library is
/// @a libraryVariable (JQT_LIBRARY) when it is not empty, else the current
/// directory; a separator is added to its end, as JQT's P= does.
AddSettings ParseAddArgs(const std::vector<std::string>& arguments,
                         std::string_view libraryVariable);

}  // namespace jqt

#endif  // JQT_ADDER_ADD_SETTINGS_H_
