/*
 * Runs ScanMessage over messages written to JQT.IN and compares the stop line, the outcome, the
 * four info lines and the console text with a table. Scan prepares the file and the settings for
 * one row and folds a tagged result into the stop line, so that a single number serves both. The
 * rows share one fixture, and with it the run and the console. A separate test covers a message
 * that does not exist, which ends the run instead of returning a scan.
 */
#include "inserter/message_scan.h"

#include <gtest/gtest.h>

#include "tests/inserter_fixture.h"

namespace jqt {
namespace {

using Info = std::array<std::string, 4>;

// The scan's result as the tables give it: the line where the search
// stopped, or kTagged for a message tagged already.
constexpr int32_t kTagged = -1;

class MessageScanTest : public InserterFixture {
 protected:
  // Overwrites the message, its name and the mode on each call, so nothing of these carries over
  // from the row before.
  int32_t Scan(const std::string& bytes, TagMode mode, Info* info,
               ScanOutcome* outcome) {
    WriteFileBytes("JQT.IN", bytes);
    run_.settings.messageFile = "JQT.IN";
    run_.settings.mode = mode;
    // Cleared per scan: otherwise a "not found!" line from one row would still stand in front of
    // the next row's output.
    platform_.console.clear();
    MessageScan scan = ScanMessage(run_);
    *info = scan.info.lines;
    *outcome = scan.outcome;
    // The scan counts a line before it can stop, so a stop line here is at least 1 and cannot be
    // mistaken for the -1 of kTagged.
    return scan.outcome == ScanOutcome::kTagged ? kTagged : scan.stopLine;
  }
};

TEST_F(MessageScanTest, Table) {
  const TagMode kLine = TagMode::kTagline;
  const TagMode kHead = TagMode::kHeader;
  const std::string kNotFound = "#JQT not found!\n";
  struct Case {
    const char* name;
    TagMode mode;
    std::string bytes;
    int32_t result;
    Info info;
    std::string console;
  };
  const std::string line200(200, 'w');
  // The empty message gives 1 because a line is read and counted before the end is tested. After
  // 251 dots the marker takes bytes 252 to 255 and just fits; after 252 dots the cut leaves "#JQ",
  // which does not match. In the fitting row the info line is cut again, to 145 dots, and loses
  // the marker. "xxxxJQT JQT" fails as a tagline because its first "JQT" has index 4, above the
  // limit of 3. With no marker, a tagline on the last line goes untested, so that row expects the
  // line number 2.
  const Case cases[] = {
      {"empty message", kLine, "", 1, {}, kNotFound},
      {"marker on the first line",
       kLine,
       CrLfLines({"#JQT John Smith", "date", "Jane Doe", "subject", "body"}),
       1,
       {"#JQT John Smith", "date", "Jane Doe", "subject"},
       ""},
      {"marker on the last line",
       kLine,
       CrLfLines({"a", "b", "#JQT"}),
       3,
       {"#JQT", "", "", ""},
       ""},
      {"two lines below the marker",
       kLine,
       "x\r\n#JQT\r\ni1\r\ni2",
       2,
       {"#JQT", "i1", "i2", ""},
       ""},
      {"text around the marker",
       kLine,
       CrLfLines({"Hi #JQT there", "d"}),
       1,
       {"Hi #JQT there", "d", "", ""},
       ""},
      {"lower case is no marker",
       kLine,
       CrLfLines({"#jqt", "x"}),
       2,
       {},
       kNotFound},
      {"the first of two markers",
       kLine,
       CrLfLines({"a", "#JQT one", "#JQT two"}),
       2,
       {"#JQT one", "#JQT two", "", ""},
       ""},
      {"marker within the first 255 characters",
       kLine,
       std::string(251, '.') + "#JQT\r\n",
       1,
       {std::string(145, '.'), "", "", ""},
       ""},
      {"marker beyond the first 255 characters",
       kLine,
       std::string(252, '.') + "#JQT\r\n",
       1,
       {},
       kNotFound},
      {"lines cut to 145",
       kLine,
       CrLfLines({"#JQT " + line200, line200}),
       1,
       {("#JQT " + line200).substr(0, 145), line200.substr(0, 145), "", ""},
       ""},
      {"tagline at position 1",
       kLine,
       CrLfLines({"JQT old", "#JQT"}),
       kTagged,
       {},
       ""},
      {"quoted tagline at position 3",
       kLine,
       CrLfLines({"> JQT old", "#JQT"}),
       kTagged,
       {},
       ""},
      {"tagline at position 4",
       kLine,
       CrLfLines({"abcJQT", "#JQT"}),
       kTagged,
       {},
       ""},
      {"position 5 does not count",
       kLine,
       CrLfLines({"    JQT", "#JQT"}),
       2,
       {"#JQT", "", "", ""},
       ""},
      {"lower case does not count",
       kLine,
       CrLfLines({"jqt old", "#JQT"}),
       2,
       {"#JQT", "", "", ""},
       ""},
      {"only the first JQT of a line counts",
       kLine,
       CrLfLines({"xxxxJQT JQT", "#JQT"}),
       2,
       {"#JQT", "", "", ""},
       ""},
      {"tagline below the marker",
       kLine,
       CrLfLines({"#JQT", "JQT x"}),
       1,
       {"#JQT", "JQT x", "", ""},
       ""},
      {"no marker, tagline last",
       kLine,
       CrLfLines({"a", "JQT x"}),
       2,
       {},
       kNotFound},
      {"no marker, tagline earlier",
       kLine,
       CrLfLines({"JQT x", "a"}),
       kTagged,
       {},
       kNotFound},
      {"header mode",
       kHead,
       CrLfLines({"JQT x", "#JQT", "#JQH Ann", "i"}),
       3,
       {"#JQH Ann", "i", "", ""},
       ""},
      {"header mode without its marker",
       kHead,
       CrLfLines({"#JQT"}),
       1,
       {},
       "#JQH not found!\n"},
      {"nothing after Ctrl-Z", kLine, "a\r\n\x1A#JQT\r\n", 1, {}, kNotFound},
  };
  for (const Case& c : cases) {
    Info info;
    ScanOutcome outcome;
    // Scan fills info and outcome, so it has to run before the checks below read them.
    EXPECT_EQ(Scan(c.bytes, c.mode, &info, &outcome), c.result) << c.name;
    // A message tagged already may lack a marker too; it counts as tagged.
    ScanOutcome expected = c.result == kTagged ? ScanOutcome::kTagged
                           : c.console.empty() ? ScanOutcome::kMarkerFound
                                               : ScanOutcome::kNoMarker;
    EXPECT_EQ(outcome, expected) << c.name;
    // Rows that are tagged or lack a marker expect four empty strings, even where a marker line
    // follows the tagline.
    EXPECT_EQ(info, c.info) << c.name;
    EXPECT_EQ(platform_.console, c.console) << c.name;
  }
}

TEST_F(MessageScanTest, MissingMessageIsFatal) {
  run_.settings.messageFile = "GONE.MSG";
  // ScanMessage fails at opening the file, before any line is read, so the console holds the fatal
  // message alone and no "not found!" line.
  EXPECT_EQ(RunToExit([&] { ScanMessage(run_); }), 1);
  EXPECT_EQ(platform_.console, "\a\aFile GONE.MSG does not exist!\a\a\n");
}

}  // namespace
}  // namespace jqt
