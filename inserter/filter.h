// Filter runs: "JQT ... -" takes the message from standard input and gives
// the result on standard output, for editors (":%!JQT Q -" in vim) and
// signature commands ("printf '#JQT\n' | JQT Q -").
//
// The platform spools the input into a private work directory, which
// becomes the current one, as the message file "-"; the run then does all
// that a merge does there, and the merged message is sent out just before
// its tag is recorded. Every other end of the run (Esc, an already tagged
// message, no marker, a failure, a break) sends the input unchanged. With
// O, the input is not read and the accepted tag itself is sent, with LF
// line ends. The console goes to standard error meanwhile and keys come
// from the terminal.
#ifndef JQT_INSERTER_FILTER_H_
#define JQT_INSERTER_FILTER_H_

#include <string>
#include <string_view>

#include "inserter/run_settings.h"

namespace jqt {

struct Run;

/// The message file name that makes a run a filter run.
constexpr std::string_view kFilterMessage = "-";

/// Gives the library its full name, then has the platform spool the input
/// (unless the run is output-only) and make the work directory current.
void StartFilterRun(Run& run);

/// Sends the new message, stored as @a storedMessage, to standard output.
void SendFilteredMessage(Run& run, const StoredName& storedMessage);

/// Sends the accepted tag, from the scratch tag file, to standard output.
void SendFilteredTag(Run& run);

}  // namespace jqt

#endif  // JQT_INSERTER_FILTER_H_
