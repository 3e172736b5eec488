// What a program says about itself when asked: its usage and its version.
//
// Neither program has an option prefix (every argument is an option letter
// or a file name), so only a command line that is nothing but one of the
// usual requests is taken as one; any other argument is read as always.
#ifndef JQT_COMMON_PROGRAM_INFO_H_
#define JQT_COMMON_PROGRAM_INFO_H_

#include <string>
#include <string_view>
#include <vector>

#include "common/runtime.h"

namespace jqt {

enum class InfoRequest { kNone, kHelp, kVersion };

/// kHelp when the only argument is "--help", "-h" or "/?", kVersion when it
/// is "--version", otherwise kNone.
InfoRequest ReadInfoRequest(const std::vector<std::string>& arguments);

/// The usage texts, each line ended.
extern const std::string_view kInserterUsage;
extern const std::string_view kCompilerUsage;

/// When the command line is a request for help or the version, prints the
/// answer (@a usage, or the banner and the licence) and ends the program with
/// code 0; otherwise returns.
void AnswerInfoRequest(Runtime& runtime, std::string_view usage);

}  // namespace jqt

#endif  // JQT_COMMON_PROGRAM_INFO_H_
