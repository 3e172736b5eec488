// Files with CR LF, CR and LF line ends, through every part that reads
// text: the same lines and the same tags each time, and every message
// written back in its own line end.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "common/text_file.h"
#include "compiler/compiler.h"
#include "inserter/merge.h"
#include "inserter/message_scan.h"
#include "tests/inserter_fixture.h"

namespace jqt {
namespace {

using Lines = std::vector<std::string>;
using Info = std::array<std::string, 4>;

// What Scan gives for a message tagged already.
constexpr int32_t kTagged = -1;

// The scratch tag file always has CR LF line ends; the merge writes its
// lines in the message's own.
const std::string kScratchTag =
    CrLfLines({"JQT The tag,", "    on two lines."});
const Lines kTagLines = {"JQT The tag,", "    on two lines."};

std::string Join(const Lines& lines, const std::string& lineEnd) {
  std::string bytes;
  for (const std::string& line : lines) bytes += line + lineEnd;
  return bytes;
}

// The lines @a lines with the tag put in place of the line at @a marker
// (counted from 0), and the @a dropped lines after it left out.
Lines WithTag(const Lines& lines, size_t marker, size_t dropped) {
  if (marker >= lines.size()) return lines;
  Lines merged(lines.begin(), lines.begin() + static_cast<ptrdiff_t>(marker));
  merged.insert(merged.end(), kTagLines.begin(), kTagLines.end());
  size_t rest = std::min(lines.size(), marker + 1 + dropped);
  merged.insert(merged.end(), lines.begin() + static_cast<ptrdiff_t>(rest),
                lines.end());
  return merged;
}

class LineEndsTest : public InserterFixture {
 protected:
  Lines ReadLines(const std::string& bytes) {
    WriteFileBytes("in.txt", bytes);
    TextReader reader;
    OpenTextReader(reader, run_.runtime, "in.txt", Site{});
    Lines lines;
    std::string line;
    do {
      ReadTextLine(reader, kWholeLine, &line);
      lines.push_back(line);
    } while (!AtEndOfText(reader));
    CloseTextReader(reader);
    std::remove("in.txt");
    return lines;
  }

  // Compiles @a source as JQTComp does; returns the index and sets
  // @a dupeFile to the name and bytes of the dupe file made.
  std::string Compile(const std::string& source, std::string* dupeFile) {
    WriteFileBytes("JQT.SRC", source);
    TestPlatform platform;
    Runtime runtime;
    UseWholePlatform(runtime, platform);
    CompileSettings settings;
    int32_t separators = CompileIndex(runtime, settings);
    WriteInitialDupeFile(
        runtime, settings,
        ChooseListLength(settings.listLengthOption, separators));
    std::string index = ReadFileBytes("JQT.TAG");
    dupeFile->clear();
    for (const std::string& name : ListDirectory(".")) {
      if (name.rfind("JQTDUPES.", 0) == 0) {
        *dupeFile = name + ": " + ReadFileBytes(name);
        std::remove(name.c_str());
      }
    }
    std::remove("JQT.SRC");
    std::remove("JQT.TAG");
    return index;
  }

  int32_t Scan(const std::string& message, Info* info) {
    ResetRun();
    WriteFileBytes("JQT.IN", message);
    run_.settings.messageFile = "JQT.IN";
    MessageScan scan = ScanMessage(run_);
    *info = scan.info.lines;
    return scan.outcome == ScanOutcome::kTagged ? kTagged : scan.stopLine;
  }

  std::string Merge(const std::string& message, bool extended) {
    ResetRun();
    WriteScratchTag(kScratchTag);
    WriteFileBytes("JQT.IN", message);
    run_.settings.messageFile = "JQT.IN";
    run_.settings.extended = extended;
    MergeTag(run_, accepted_);
    return ReadFileBytes("JQT.IN");
  }
};

TEST_F(LineEndsTest, EveryStyleGivesTheSameLinesAndTags) {
  struct Case {
    const char* name;
    Lines lines;  // each ended by the line end of the style
    std::vector<int32_t> records;
    int32_t scanned;  // where the scan stopped, or kTagged
    Info info;
    size_t marker;  // the line the tag replaces; lines.size() for none
  };
  const Case cases[] = {
      {"tags and a marker with info lines",
       {"First tag", "*", "Second tag, #JQT here", "I1", "I2", "I3", "*",
        "Third", "*", "Fourth", "*", "Fifth", "*", "Sixth"},
       {0, 2, 7, 9, 11, 13},
       3,
       {"Second tag, #JQT here", "I1", "I2", "I3"},
       2},
      {"tagged already",
       {"> JQT An old tag", "#JQT", "x"},
       {0},
       kTagged,
       {},
       1},
      {"no marker", {"a", "", "* b"}, {0}, 3, {}, 3},
      {"marker last, one info line",
       {"", "*", "#JQT", "I1"},
       {0, 2},
       3,
       {"#JQT", "I1", "", ""},
       2},
      {"empty lines",
       {"", "", "#JQT", "", "", "", ""},
       {0},
       3,
       {"#JQT", "", "", ""},
       2},
  };
  for (const Case& c : cases) {
    std::string crLfDupeFile;
    for (std::string style : {"\r\n", "\r", "\n"}) {
      std::string context = std::string(c.name) + ", " +
                            (style == "\r\n" ? "CR LF"
                             : style == "\r" ? "CR"
                                             : "LF");
      std::string bytes = Join(c.lines, style);
      EXPECT_EQ(ReadLines(bytes), c.lines) << context;

      std::string dupeFile;
      EXPECT_EQ(Compile(bytes, &dupeFile), Records(c.records)) << context;
      if (style == "\r\n") crLfDupeFile = dupeFile;
      EXPECT_EQ(dupeFile, crLfDupeFile) << context;

      Info info;
      EXPECT_EQ(Scan(bytes, &info), c.scanned) << context;
      EXPECT_EQ(info, c.info) << context;

      // A message with LF line ends stays so; the others get CR LF.
      std::string written = style == "\n" ? "\n" : "\r\n";
      EXPECT_EQ(Merge(bytes, false),
                Join(WithTag(c.lines, c.marker, 0), written))
          << context;
      EXPECT_EQ(Merge(bytes, true),
                Join(WithTag(c.lines, c.marker, 3), written))
          << context;
    }
  }
}

TEST_F(LineEndsTest, MixedLineEnds) {
  const std::string kLfTag = "JQT The tag,\n    on two lines.\n";
  const std::string kCrLfTag = kScratchTag;
  struct Case {
    const char* name;
    std::string bytes;
    Lines lines;
    std::vector<int32_t> records;
    std::string merged;  // standard mode
  };
  const Case cases[] = {
      {"LF message with one CR LF line",
       "A\nB\r\n#JQT\nC\n",
       {"A", "B", "#JQT", "C"},
       {0},
       "A\nB\n" + kLfTag + "C\n"},
      {"CR LF source with a lone LF inside a line",
       "a\r\nb\nc\r\n*\r\nd\r\n*\r\n#JQT\r\n",
       {"a", "b", "c", "*", "d", "*", "#JQT"},
       {0, 4, 6},
       "a\r\nb\r\nc\r\n*\r\nd\r\n*\r\n" + kCrLfTag},
      {"LF right after a separator line",
       "a\r\n*\r\n\nb\r\n*\r\n#JQT",
       {"a", "*", "", "b", "*", "#JQT"},
       {0, 2, 5},
       "a\r\n*\r\n\r\nb\r\n*\r\n" + kCrLfTag},
      {"last line without line end in an LF message",
       "A\n#JQT\nB",
       {"A", "#JQT", "B"},
       {0},
       "A\n" + kLfTag + "B\n"},
      {"CR LF first, LF later",
       "A\r\n#JQT\nB\n",
       {"A", "#JQT", "B"},
       {0},
       "A\r\n" + kCrLfTag + "B\r\n"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ReadLines(c.bytes), c.lines) << c.name;
    std::string dupeFile;
    EXPECT_EQ(Compile(c.bytes, &dupeFile), Records(c.records)) << c.name;
    EXPECT_EQ(Merge(c.bytes, false), c.merged) << c.name;
  }
}

}  // namespace
}  // namespace jqt
