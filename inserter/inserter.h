// JQT, the tag inserter: the run from the command line to the rewritten
// message.
#ifndef JQT_INSERTER_INSERTER_H_
#define JQT_INSERTER_INSERTER_H_

namespace jqt {

struct Run;

/// Writes the banner line and an empty line.
void PrintBanner(Run& run);

/// The whole run for the settings of @a run (read from the command line
/// beforehand): seed, banner, summary line, the filter's start, start-up
/// checks, tag count, dupe list, choice and merge; ends the program with
/// exit code 0 unless something ends it earlier.
[[noreturn]] void RunInserter(Run& run);

}  // namespace jqt

#endif  // JQT_INSERTER_INSERTER_H_
