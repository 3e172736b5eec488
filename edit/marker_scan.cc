/*
 * Gathers the first bytes of each line in the scan's head and searches them when the line ends, so
 * a marker split between two pieces is still found.
 */
#include "edit/marker_scan.h"

namespace jqt {

namespace {

// The longest line JQT reads; the marker counts within it.
constexpr size_t kLineCapacity = 255;
constexpr char kCtrlZ = 26;

void EndLine(MarkerScan& scan) {
  if (scan.head.find(scan.marker) != std::string::npos) scan.found = true;
  scan.head.clear();
}

}  // namespace

void ScanForMarker(MarkerScan& scan, std::string_view piece) {
  for (char c : piece) {
    if (scan.found || scan.ended) return;
    if (c == kCtrlZ) {
      EndLine(scan);
      scan.ended = true;
    } else if (c == '\r' || c == '\n') {
      // In CR LF the LF ends an empty line, which cannot hold the marker.
      EndLine(scan);
    } else if (scan.head.size() < kLineCapacity) {
      scan.head.push_back(c);
    }
  }
}

bool FinishMarkerScan(MarkerScan& scan) {
  if (!scan.found && !scan.ended) EndLine(scan);
  return scan.found;
}

}  // namespace jqt
