// The names of the files the programs make for themselves, beside the
// user's own: none of them is ever a file the user asked for, so a run
// may remove what stands under one of them.
#ifndef JQT_COMMON_WORK_FILES_H_
#define JQT_COMMON_WORK_FILES_H_

#include <string_view>

namespace jqt {

/// The inserter's scratch tag file in the current directory, in both
/// modes: the accepted tag, read back by the merge (and all an O run
/// leaves).
constexpr std::string_view kScratchTagFile = "JQT.!!!";

/// The second name (or copy) of the message that the merge makes in the
/// current directory while the new message is written.
constexpr std::string_view kBackupFile = "A11111.222";

// The names the programs draw for the files they make for themselves
// (see FileSystem::CreateFreshFile): the new message while it is written,
// beside the message; the new dupe list (the inserter's and the
// compiler's), the compiler's new offset file and its new index, in the
// library. Each mark a random character; none matches the dupe file
// search, and all keep to DOS's 8.3 form.
constexpr std::string_view kMergeTempPattern = "JQM?????.TMP";
constexpr std::string_view kDupeTempPattern = "JQD?????.NEW";
constexpr std::string_view kOffsetsTempPattern = "JQO?????.NEW";
constexpr std::string_view kIndexTempPattern = "JQI?????.NEW";
/// jqt-add's new tag source, beside the source.
constexpr std::string_view kSourceTempPattern = "JQA?????.NEW";

/// The pattern of the five above that @a leaf (a name without its
/// directory) could be drawn from, in any letter case; empty for none.
std::string_view WorkFilePatternOf(std::string_view leaf);

}  // namespace jqt

#endif  // JQT_COMMON_WORK_FILES_H_
