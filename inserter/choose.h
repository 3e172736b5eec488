// The interactive tag choice: show random tags one at a time until the
// user accepts one (any key), cycles (Enter) or aborts (Esc).
#ifndef JQT_INSERTER_CHOOSE_H_
#define JQT_INSERTER_CHOOSE_H_

#include <optional>
#include <string_view>

#include "inserter/render.h"

namespace jqt {

struct Run;

constexpr std::string_view kPrompt =
    "<Enter> to Cycle, <ESC> to abort, any other key to accept. ";

/// Scans the message (unless the run is output-only), then shows tags
/// until one is accepted and writes it to the scratch tag file. Returns
/// that rendering, for the merge; nothing when no merge is to follow: the
/// message is tagged already, the user aborted, or the run is output-only.
std::optional<RenderedTag> ChooseTag(Run& run);

}  // namespace jqt

#endif  // JQT_INSERTER_CHOOSE_H_
