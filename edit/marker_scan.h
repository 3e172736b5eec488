// Whether a message holds a marker line, read as JQT reads it: lines end
// at CR, LF or CR LF, the text ends at the first Ctrl-Z, and the marker
// counts within the first 255 bytes of a line.
#ifndef JQT_EDIT_MARKER_SCAN_H_
#define JQT_EDIT_MARKER_SCAN_H_

#include <string>
#include <string_view>

namespace jqt {

/// A scan of a message given in pieces of any size.
struct MarkerScan {
  std::string marker;  // "#JQT", or "#JQH" in header mode
  std::string head;    // the first bytes of the line being read
  bool found = false;
  bool ended = false;  // a Ctrl-Z was read
};

/// Reads the next piece of the message.
void ScanForMarker(MarkerScan& scan, std::string_view piece);

/// Whether the message read holds the marker line, once all of it was
/// given (the last line need not end).
bool FinishMarkerScan(MarkerScan& scan);

}  // namespace jqt

#endif  // JQT_EDIT_MARKER_SCAN_H_
