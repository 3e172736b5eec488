// UTF-8 libraries and messages through the built programs: a cut at a
// line's 255 bytes or a tag-info line's 145 never splits a character, text
// in other character sets is cut as it always was, and a byte-order mark
// at the start of a tag source is no part of any tag, while one at the
// start of a message stays there.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <vector>

#include "common/record_file.h"
#include "common/tag_offsets.h"
#include "tests/program_runner.h"
#include "tests/test_platform.h"

namespace jqt {
namespace {

const std::string kBom = "\xEF\xBB\xBF";

// A strict UTF-8 decoder, written from the table of well-formed byte
// sequences rather than from the programs' own test: false at the first
// byte that no well-formed sequence allows there.
bool DecodesAsUtf8(const std::string& bytes) {
  size_t i = 0;
  while (i < bytes.size()) {
    uint8_t b = static_cast<uint8_t>(bytes[i]);
    uint8_t low = 0x80, high = 0xBF;  // the second byte's range
    size_t length = 0;
    if (b <= 0x7F) {
      length = 1;
    } else if (b >= 0xC2 && b <= 0xDF) {
      length = 2;
    } else if (b == 0xE0) {
      length = 3, low = 0xA0;
    } else if (b == 0xED) {
      length = 3, high = 0x9F;
    } else if (b >= 0xE1 && b <= 0xEF) {
      length = 3;
    } else if (b == 0xF0) {
      length = 4, low = 0x90;
    } else if (b == 0xF4) {
      length = 4, high = 0x8F;
    } else if (b >= 0xF1 && b <= 0xF3) {
      length = 4;
    } else {
      return false;
    }
    if (bytes.size() - i < length) return false;
    for (size_t k = 1; k < length; ++k) {
      uint8_t c = static_cast<uint8_t>(bytes[i + k]);
      uint8_t from = k == 1 ? low : 0x80, to = k == 1 ? high : 0xBF;
      if (c < from || c > to) return false;
    }
    i += length;
  }
  return true;
}

// One character of each UTF-8 length: é, 日, 😀.
const std::vector<std::string> kCharacters = {"\xC3\xA9", "\xE6\x97\xA5",
                                              "\xF0\x9F\x98\x80"};

class Utf8E2eTest : public ::testing::Test {
 protected:
  // Writes @a source as the tag source of the library here and compiles
  // it; returns what JQTComp printed. With @a settle, the source is given
  // time to show any later change, so that JQTComp writes the byte offset
  // file.
  std::string Compile(const std::string& source,
                      const std::vector<std::string>& options = {},
                      bool settle = false) {
    WriteFileBytes("JQT.SRC", source);
    if (settle) usleep(30000);
    ProgramResult compiled =
        RunProgram(JqtCompPath(), options, dir_.path(), "", "");
    EXPECT_EQ(compiled.exitCode, 0) << compiled.output;
    return compiled.output;
  }

  // Tags @a message with the first tag drawn, without asking; returns
  // the new message.
  std::string Tag(const std::string& message,
                  const std::vector<std::string>& options = {},
                  const std::string& fakeTime = kFixedTime) {
    WriteFileBytes("MSG.TXT", message);
    std::vector<std::string> arguments = options;
    arguments.insert(arguments.end(), {"Q", "MSG.TXT"});
    ProgramRun run;
    run.program = JqtPath();
    run.arguments = arguments;
    run.directory = dir_.path();
    run.fakeTime = fakeTime;
    // The file times stay true, so that the byte offset file holds.
    run.environment = {"NO_FAKE_STAT=1"};
    ProgramResult result = RunProgram(run);
    EXPECT_EQ(result.exitCode, 0) << result.output << result.errors;
    return ReadFileBytes("MSG.TXT");
  }

  ScopedTempDir dir_;
};

const std::string kMessage = CrLfLines({"Dear reader,", "#JQT", "Regards."});

std::string Tagged(const std::vector<std::string>& tagLines) {
  std::vector<std::string> lines = {"Dear reader,"};
  lines.insert(lines.end(), tagLines.begin(), tagLines.end());
  lines.push_back("Regards.");
  return CrLfLines(lines);
}

// A tag line of more than 255 bytes with a character of 2, 3 or 4 bytes
// at the cut: split, it goes whole, so the message stays UTF-8; ending at
// the cut, it stays. A Latin-1 line is cut at the 255th byte, as always.
TEST_F(Utf8E2eTest, TagLineCutAt255BytesKeepsCharactersWhole) {
  struct Row {
    std::string line;
    std::string kept;
    bool utf8;
  };
  std::vector<Row> rows;
  for (const std::string& c : kCharacters) {
    for (size_t inside = 1; inside <= c.size(); ++inside) {
      std::string before(255 - inside, 'a');
      bool split = inside < c.size();
      rows.push_back({before + c + "tail", split ? before : before + c, true});
    }
  }
  rows.push_back({std::string(254, 'a') + "\xE9" + "t\xE9", /* Latin-1 */
                  std::string(254, 'a') + "\xE9", false});
  for (const Row& row : rows) {
    Compile(CrLfLines({row.line, row.line, "*"}));
    std::string message = Tag(kMessage);
    EXPECT_EQ(message, Tagged({"JQT " + row.kept, "    " + row.kept}))
        << row.line.size() << " " << row.kept.size();
    EXPECT_EQ(DecodesAsUtf8(message), row.utf8) << row.kept.size();
  }
}

// Extended mode: the tag-info lines are cut at 145 bytes, the marker line
// too, before their words and lines go into the macros; the expanded line
// is cut at 255 bytes. None of the cuts splits a character.
TEST_F(Utf8E2eTest, MacroValuesCutAt145BytesKeepCharactersWhole) {
  const std::string x240(240, 'x');
  Compile(CrLfLines({"Hi #FN", "On #D", x240 + "#TF", "*"}));
  for (const std::string& c : kCharacters) {
    for (size_t inside = 1; inside < c.size(); ++inside) {
      std::string first(145 - 5 - inside, 'f');    // "#JQT " and #FN
      std::string date(145 - inside, 'd');         // line 2, #D
      std::string topic(255 - 240 - inside, 't');  // line 3's #TF
      std::string message =
          CrLfLines({"#JQT " + first + c + "x Bloggs", date + c + "rest",
                     topic + c + "more Last", "subject", "Regards."});
      std::string tagged = Tag(message, {"E"});
      EXPECT_EQ(tagged, CrLfLines({"JQT Hi " + first, "    On " + date,
                                   "    " + x240 + topic, "Regards."}))
          << c.size() << "-byte, " << inside;
      EXPECT_TRUE(DecodesAsUtf8(tagged)) << c.size() << "-byte, " << inside;
    }
  }
}

// A source saved with a byte-order mark compiles to the same index, line
// count and list as without it, and its first tag's first line is read
// without it: nothing of it reaches the message.
TEST_F(Utf8E2eTest, ByteOrderMarkOfTheSourceIsNoPartOfAnyTag) {
  const std::string source =
      CrLfLines({"Caf\xC3\xA9 first", "second", "*", "other", "*"});
  for (const std::vector<std::string>& options :
       {std::vector<std::string>{}, std::vector<std::string>{"V"}}) {
    std::string plainReport = Compile(source, options);
    std::string plainIndex = ReadFileBytes("JQT.TAG");
    EXPECT_EQ(Compile(kBom + source, options), plainReport);
    EXPECT_EQ(ReadFileBytes("JQT.TAG"), plainIndex);
  }
  Compile(kBom + CrLfLines({"Caf\xC3\xA9 first", "second", "*"}));
  std::string message = Tag(kMessage);
  EXPECT_EQ(message, Tagged({"JQT Caf\xC3\xA9 first", "    second"}));
  EXPECT_TRUE(DecodesAsUtf8(message));
}

// A separator line right after the mark is one, as at the start of any
// source; the tag after it is found alike by the byte offset file and by
// counting lines, and is the tag of the same source without the mark.
TEST_F(Utf8E2eTest, OffsetFileAndLineCountAgreeAfterAByteOrderMark) {
  std::vector<std::string> lines = {"*"};
  for (int t = 1; t <= 9; ++t) {
    lines.push_back("tag " + std::to_string(t));
    lines.push_back("*");
  }
  const std::string source = CrLfLines(lines);
  // Both of the compiler's ways record every separator line where it
  // begins, the first at the file's start, the mark included.
  for (const char* verbose : {"", "V"}) {
    Compile(kBom + source, {verbose}, true);
    std::string offsets = ReadFileBytes("JQT.OFS");
    std::string index = ReadFileBytes("JQT.TAG");
    ASSERT_EQ(offsets.size(), kOffsetHeaderSize + 10 * kOffsetRecordSize);
    for (int t = 1; t < 10; ++t) {
      int64_t offset = -1;
      ASSERT_TRUE(DecodeOffsetRecord(
          offsets.data() + kOffsetHeaderSize + t * kOffsetRecordSize, t,
          DecodeRecord(index.data() + 4 * t), &offset))
          << verbose << t;
      if (t == 1) {
        EXPECT_EQ(offset, 0) << verbose;
      } else {
        EXPECT_EQ((kBom + source).substr(offset, 3), "*\r\n") << verbose << t;
      }
    }
  }
  bool firstTagSeen = false;
  for (int second = 0; second < 30; ++second) {
    std::string time = "2026-12-22 10:20:" + std::to_string(10 + second);
    // The list blocks only the last tag, so that the first can be drawn.
    const std::string dupes = Records(std::vector<int32_t>(7, 9));
    Compile(source);
    WriteFileBytes("JQTDUPES.7", dupes);
    std::string plain = Tag(kMessage, {}, time);
    Compile(kBom + source, {}, true);
    WriteFileBytes("JQTDUPES.7", dupes);
    ASSERT_TRUE(PathExists("JQT.OFS"));
    EXPECT_EQ(Tag(kMessage, {}, time), plain) << time;
    unlink("JQT.OFS");
    WriteFileBytes("JQTDUPES.7", dupes);
    EXPECT_EQ(Tag(kMessage, {}, time), plain) << time << ", no offset file";
    firstTagSeen |= plain == Tagged({"JQT tag 1"});
  }
  // The tag after the separator line that begins the file was among them.
  EXPECT_TRUE(firstTagSeen);
}

// A message that begins with a byte-order mark keeps it at its start,
// also when the tag takes the place of its first line; the mark hides
// neither the marker nor an earlier tagline, nor goes into a macro.
TEST_F(Utf8E2eTest, ByteOrderMarkOfTheMessageStaysWhereItIs) {
  Compile(CrLfLines({"Hi #FN", "*"}));
  struct Row {
    std::vector<std::string> options;
    std::string message;
    std::string tagged;
  };
  const Row rows[] = {
      {{},
       kBom + CrLfLines({"#JQT", "Regards."}),
       kBom + CrLfLines({"JQT Hi #FN", "Regards."})},
      {{}, kBom + kMessage, kBom + Tagged({"JQT Hi #FN"})},
      {{"E"},
       kBom + CrLfLines({"#JQT Fido Bloggs", "", "", "", "Bye."}),
       kBom + CrLfLines({"JQT Hi Fido", "Bye."})},
      // Already tagged: its first line is a tagline behind the mark.
      {{},
       kBom + CrLfLines({" JQT An old tag", "#JQT"}),
       kBom + CrLfLines({" JQT An old tag", "#JQT"})},
      {{}, kBom + "#JQT\nRegards.\n", kBom + "JQT Hi #FN\nRegards.\n"},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(Tag(row.message, row.options), row.tagged)
        << testing::PrintToString(row.message);
  }
}

// A filter run's console shows a tag line at the prompt only, as it shows
// no other progress: the merge does not copy it there again.
TEST_F(Utf8E2eTest, FilterRunShowsTheTagLinesOnce) {
  Compile(CrLfLines({"Caf\xC3\xA9 first", "second", "*"}));
  ProgramRun run;
  run.program = JqtPath();
  run.arguments = {"Q", "-"};
  run.directory = dir_.path();
  run.input = "Hi\n#JQT\n";
  ProgramResult result = RunProgram(run);
  EXPECT_EQ(result.exitCode, 0) << result.errors;
  EXPECT_EQ(result.output, "Hi\nJQT Caf\xC3\xA9 first\n    second\n");
  const std::string shown = "JQT Caf\xC3\xA9 first\n    second\n";
  size_t at = result.errors.find(shown);
  ASSERT_NE(at, std::string::npos) << result.errors;
  EXPECT_EQ(result.errors.find(shown, at + 1), std::string::npos)
      << result.errors;
}

}  // namespace
}  // namespace jqt
