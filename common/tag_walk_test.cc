/*
 * Holds a one-pass walk over a tag source to the tags got by compiling an index and reading each
 * tag at its record. Both ways start from the same text written to a file: one collects what
 * ForEachTag hands on, the other decodes the index and opens the source anew for each record. A
 * table fixes the expected tags of chosen sources; random sources then compare the two ways with
 * each other and with ReadTagText. The index file is shared state: its records belong to the
 * source compiled last.
 */
#include "common/tag_walk.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <utility>
#include <vector>

#include "common/library_files.h"
#include "compiler/compiler.h"
#include "tests/test_platform.h"

namespace jqt {
namespace {

using Tags = std::vector<std::pair<int64_t, std::string>>;

class TagWalkTest : public ::testing::Test {
 protected:
  TagWalkTest() { UseWholePlatform(runtime_, platform_); }

  Tags WalkTags(const std::string& source) {
    WriteFileBytes("JQT.SRC", source);
    TextReader reader;
    OpenTextReader(reader, runtime_, "JQT.SRC", Site{});
    Tags tags;
    // The text is copied here because ForEachTag reuses its strings for later tags.
    ForEachTag(reader, [&tags](int64_t number, const std::string& text) {
      tags.emplace_back(number, text);
    });
    CloseTextReader(reader);
    return tags;
  }

  // The tags as the compiler numbers them and the inserter reads each one:
  // the index's record k, that many lines passed over, then the tag's
  // lines.
  // The records of the index compiled last.
  std::vector<int64_t> Records() {
    std::string index = ReadFileBytes("JQT.TAG");
    std::vector<int64_t> records;
    // A record is four bytes, lowest first, so the inner loop starts at the highest: 05 01 00 00
    // gives 0x105, or 261. Bytes short of a full record at the end are passed over.
    for (size_t at = 0; at + 4 <= index.size(); at += 4) {
      uint32_t record = 0;
      for (int i = 3; i >= 0; --i) {
        // Without the cast, a byte from 0x80 up could be negative as a char and set all the higher
        // bits of the record.
        record = record << 8 | static_cast<unsigned char>(index[at + i]);
      }
      records.push_back(record);
    }
    return records;
  }

  Tags TagsByTheIndex(const std::string& source) {
    WriteFileBytes("JQT.SRC", source);
    CompileIndex(runtime_, CompileSettings());
    Tags tags;
    std::vector<int64_t> records = Records();
    for (size_t number = 0; number < records.size(); ++number) {
      int64_t record = records[number];
      TextReader reader;
      OpenTextReader(reader, runtime_, "JQT.SRC", Site{});
      SkipToTag(reader, record);
      std::string text;
      ReadTagLines(reader, [&text](const std::string& line, bool first) {
        // Joins the lines as ForEachTag does, with no line end after the last, so that the texts
        // compare equal.
        if (!first) text += '\n';
        text += line;
      });
      CloseTextReader(reader);
      tags.emplace_back(static_cast<int64_t>(number), text);
    }
    return tags;
  }

  // Declared first, so destroyed last, after the platform and the runtime.
  ScopedTempDir dir_;
  TestPlatform platform_;
  Runtime runtime_;
};

TEST_F(TagWalkTest, TagsOfSources) {
  struct Case {
    const char* name;
    std::string source;
    Tags tags;
  };
  const std::string kLong(300, 'x');
  const Case kCases[] = {
      {"the worked example",
       "One\r\ntwo\r\n*\r\nThree\r\n* free text\r\nFour\r\n*\r\n",
       {{0, "One\ntwo"}, {1, "Three"}, {2, "Four"}}},
      {"LF line ends",
       "One\ntwo\n*\nThree\n*\n",
       {{0, "One\ntwo"}, {1, "Three"}}},
      {"CR line ends",
       "One\rtwo\r*\rThree\r*\r",
       {{0, "One\ntwo"}, {1, "Three"}}},
      {"an empty source", "", {{0, ""}}},
      {"a separator line alone", "*\r\n", {{0, "*"}}},
      {"no separator at the end: the last line left out",
       "One\r\n*\r\nTwo\r\nlast\r\n",
       {{0, "One"}, {1, "Two"}}},
      {"the last line as a tag's only line",
       "One\n*\nlast",
       {{0, "One"}, {1, "last"}}},
      {"an empty line after the last separator",
       "One\n*\n\n",
       {{0, "One"}, {1, ""}}},
      {"two separator lines in a row",
       "One\n*\n*b\nTwo\nmore\n*\nThree\n*\n",
       {{0, "One"}, {1, "*b\nTwo\nmore"}, {2, "Two\nmore"}, {3, "Three"}}},
      {"three in a row",
       "*\n*\n*\nA\n*\n",
       {{0, "*"}, {1, "*"}, {2, "*\nA"}, {3, "A"}}},
      {"a separator line as the last line of a shared run",
       "One\n*\n*\n",
       {{0, "One"}, {1, "*"}}},
      {"a Ctrl-Z ends the source",
       "One\n*\nTwo\x1a\n*\nThree\n*\n",
       {{0, "One"}, {1, "Two"}}},
      {"an empty line is no separator",
       "One\n\nstill\n*\n",
       {{0, "One\n\nstill"}}},
      {"a long line cut to 255", kLong + "\n*\n", {{0, kLong.substr(0, 255)}}},
      {"a separator line longer than 255",
       "A\n*" + kLong + "\nB\n*\n",
       {{0, "A"}, {1, "B"}}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(WalkTags(c.source), c.tags);
    EXPECT_EQ(TagsByTheIndex(c.source), c.tags);
  }
}

// Any source, walked in one pass, gives the tags the index numbers and
// the inserter reads at each record.
TEST_F(TagWalkTest, AgreesWithTheIndexAndTheInserter) {
  // Three of the seven lines begin with an asterisk, so runs of separator lines, where tags share
  // text, come up often. An empty line can also merge ends: "\r", an empty line and "\n" make one
  // CR LF.
  const std::string kLines[] = {"", "*", "* x", "a", "bb", "*a", "c c"};
  const std::string kEnds[] = {"\r\n", "\n", "\r"};
  // The fixed seed gives the same sources on each run, so a failing round can be repeated.
  std::mt19937 random(7);
  for (int round = 0; round < 400; ++round) {
    std::string source;
    int lines = static_cast<int>(random() % 12);
    for (int i = 0; i < lines; ++i) {
      source += kLines[random() % std::size(kLines)];
      if (i + 1 < lines || random() % 2 == 0) {
        source += kEnds[random() % std::size(kEnds)];
      }
    }
    if (random() % 8 == 0) {
      // The added 1 lets the Ctrl-Z stand at the very end, and keeps the divisor above zero for an
      // empty source.
      source.insert(random() % (source.size() + 1), 1, '\x1a');
    }
    SCOPED_TRACE(::testing::PrintToString(source));
    Tags tags = TagsByTheIndex(source);
    // The walk writes the same source again and leaves the index alone, so the records read below
    // still match it.
    ASSERT_EQ(WalkTags(source), tags);
    // Each tag alone, from its record on: the same text, and the lines it
    // consumed bring the reader to the line after the tag's end.
    std::vector<int64_t> records = Records();
    for (size_t k = 0; k < records.size(); ++k) {
      TextReader reader;
      OpenTextReader(reader, runtime_, "JQT.SRC", Site{});
      SkipToTag(reader, records[k]);
      std::string text;
      // In "One\ntwo\n*\nThree\n*\n", tag 0 consumes 3 lines, its separator included; the next
      // line read is "Three", as it is after skipping 0 + 3 lines from the start.
      int64_t consumed = ReadTagText(reader, &text);
      EXPECT_EQ(text, tags[k].second);
      std::string next;
      ReadTextLine(reader, kLineCapacity, &next);
      RewindTextReader(reader);
      SkipTextLines(reader, records[k] + consumed);
      std::string again;
      ReadTextLine(reader, kLineCapacity, &again);
      EXPECT_EQ(again, next) << "tag " << k;
      CloseTextReader(reader);
    }
  }
}

}  // namespace
}  // namespace jqt
