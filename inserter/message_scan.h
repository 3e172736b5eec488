// The first look at the message: where the tag goes, and whether the
// message carries a tagline already.
//
// The marker line is the first line holding "#JQT" ("#JQH" in header mode)
// within its first 255 bytes; the tag replaces it. In tagline mode a
// line above it in which "JQT" first stands at position 1 to 4 is a
// tagline put in by an earlier run, perhaps quoted.
#ifndef JQT_INSERTER_MESSAGE_SCAN_H_
#define JQT_INSERTER_MESSAGE_SCAN_H_

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace jqt {

struct Run;

/// The longest line MessageInfo keeps.
constexpr size_t kInfoLineCapacity = 145;

/// The marker line and the three extra tag-info lines below it, each cut
/// to 145 bytes (CutLength). All four are empty unless a marker was found in a
/// message that is not tagged yet.
struct MessageInfo {
  std::array<std::string, 4> lines;
};

/// Where the "JQT" of a tagline an earlier run put in stands in @a line:
/// 0 to 3, whatever quoting comes before it; npos when @a line is none.
size_t FindTaglineMark(std::string_view line);

/// Whether @a line is a tagline an earlier run put in: its first "JQT"
/// stands at position 1, 2, 3 or 4.
bool IsTaggedLine(std::string_view line);

/// What the scan found in the message.
enum class ScanOutcome {
  /// A marker line, and no tagline above it: the tag goes there.
  kMarkerFound,
  /// No marker line: the merge writes the message back without a tag.
  kNoMarker,
  /// A tagline an earlier run put in, above the marker or in a message
  /// without one: no merge follows.
  kTagged,
};

struct MessageScan {
  ScanOutcome outcome = ScanOutcome::kNoMarker;
  /// The number of the line where the search stopped, from 1: the marker
  /// line, or the last line.
  int32_t stopLine = 0;
  /// Filled only for kMarkerFound.
  MessageInfo info;
};

/// Finds the marker line and the extra tag-info lines below it. Prints
/// "#JQT not found!" when there is no marker. A missing message ends the
/// run with exit code 1.
MessageScan ScanMessage(Run& run);

}  // namespace jqt

#endif  // JQT_INSERTER_MESSAGE_SCAN_H_
