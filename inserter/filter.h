// Filter runs: "JQT ... -" takes the message from standard input and gives
// the result on standard output, for editors (":%!JQT Q -" in vim) and
// signature commands ("printf '#JQT\n' | JQT Q -").
//
// The platform reads the input once and spools it, never synced, into a
// private work directory, which becomes the current one, as the message
// file "-". The merge writes the tagged message straight to standard
// output, with no copy of its own: the platform holds it back up to a
// bound, so that a message that fails before it is whole leaves the input
// to go out in its place (past the bound, where standard output is a
// file, what went out is taken back first). Standard output is synced
// where it is a file, then the tag is recorded. Every other end of the run
// (Esc, an already tagged message, no marker, a failure, a break) sends
// the input unchanged. With O, the input is not read and the accepted tag
// itself is sent, with LF line ends. The console goes to standard error
// meanwhile and keys come from the terminal.
#ifndef JQT_INSERTER_FILTER_H_
#define JQT_INSERTER_FILTER_H_

#include <string>
#include <string_view>

#include "inserter/run_settings.h"

namespace jqt {

struct Run;
struct RenderedTag;

/// The message file name that makes a run a filter run.
constexpr std::string_view kFilterMessage = "-";

/// Gives the library its full name, then has the platform spool the input
/// (unless the run is output-only) and make the work directory current.
void StartFilterRun(Run& run);

/// The merge of a filter run: the message with the tag from the scratch
/// tag file in place of its marker line goes to standard output, and the
/// tag is recorded once it is out; a message without a marker goes back
/// as it came.
void MergeFilteredTag(Run& run, const RenderedTag& accepted);

/// Sends the accepted tag, from the scratch tag file, to standard output.
void SendFilteredTag(Run& run);

}  // namespace jqt

#endif  // JQT_INSERTER_FILTER_H_
