/*
 * Runs each message through the marker scan twice, in one piece and byte by byte, and expects the
 * same answer, since the scan must carry its state from one piece to the next.
 */
#include "edit/marker_scan.h"

#include <gtest/gtest.h>

namespace jqt {
namespace {

TEST(MarkerScanTest, FindsTheMarkerLineAsJqtDoes) {
  struct Case {
    const char* name;
    std::string message;
    std::string marker;
    bool found;
  };
  // 251 bytes and the four of "#JQT" make exactly 255, so the marker just fits. One more x pushes
  // its T to byte 256, which is dropped, and the head ends in "#JQ".
  const std::string kLong(251, 'x');
  const Case kCases[] = {
      {"alone", "Hello,\r\n#JQT\r\nBye.\r\n", "#JQT", true},
      {"amid text", "Hello, #JQT here\n", "#JQT", true},
      {"the last line, not ended", "Hello,\n#JQT", "#JQT", true},
      {"after a lone CR", "Hello,\r#JQT\r", "#JQT", true},
      {"none", "Hello,\r\nBye.\r\n", "#JQT", false},
      {"an empty message", "", "#JQT", false},
      {"lower case", "#jqt\n", "#JQT", false},
      {"split over two lines", "#J\nQT\n", "#JQT", false},
      {"within the first 255 bytes", kLong + "#JQT\n", "#JQT", true},
      {"past the first 255 bytes", kLong + "x#JQT\n", "#JQT", false},
      {"after a Ctrl-Z", "Hello,\x1a\n#JQT\n", "#JQT", false},
      {"before a Ctrl-Z on its line", "#JQT\x1a", "#JQT", true},
      {"header mode", "#JQT\n#JQH\n", "#JQH", true},
      {"header mode, none", "#JQT\n", "#JQH", false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    // Whole, and a byte at a time: the pieces do not matter.
    MarkerScan whole;
    whole.marker = c.marker;
    ScanForMarker(whole, c.message);
    EXPECT_EQ(FinishMarkerScan(whole), c.found);
    // A fresh scan, because found and ended stay set once a message was read.
    MarkerScan bytes;
    bytes.marker = c.marker;
    for (char b : c.message) ScanForMarker(bytes, std::string_view(&b, 1));
    EXPECT_EQ(FinishMarkerScan(bytes), c.found);
  }
}

}  // namespace
}  // namespace jqt
