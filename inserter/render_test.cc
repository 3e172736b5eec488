/*
 * Checks the rendering of tags, from deriving and expanding macros to the lines shown and written.
 * The two macro functions are tested alone with tables; the fixture tests then render from source
 * files, with Render comparing the console with the scratch file. Render hands the place found by
 * one rendering to the next, as a run does, so these tests also cover a place that no longer
 * holds. The last test counts file reads to tell whether a place was used.
 */
#include "inserter/render.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>

#include "tests/inserter_fixture.h"

namespace jqt {
namespace {

// Takes the texts in the order of the info lines. The macro values are ordered differently: the
// date, second here, becomes #D, the last value, and the subject becomes #S, the one before it.
MessageInfo Info(std::string marker, std::string date = "",
                 std::string names = "", std::string subject = "") {
  MessageInfo info;
  info.lines = {marker, date, names, subject};
  return info;
}

TEST(DeriveMacroValuesTest, Table) {
  struct Case {
    MessageInfo info;
    std::array<std::string, 6> values;  // #FN #LN #TF #TL #S #D
  };
  // "Hi #JQT John" shows that four characters are dropped whatever they are: "Hi #" goes, leaving
  // the words "JQT" and "John". " Jane Doe" on the names line begins with a blank, so its first
  // word is empty; dropping that blank makes "Jane" the second. "John John" gives an empty #LN
  // because a second word equal to the first is cleared.
  const Case cases[] = {
      {Info("#JQT John Smith", "", "Jane Doe"),
       {"John", "Smith", "Jane", "Doe", "", ""}},
      {Info("  #JQT   John  Smith Jr"), {"John", "Smith", "", "", "", ""}},
      {Info("#JQT John"), {"John", "", "", "", "", ""}},
      {Info("#JQT"), {"", "", "", "", "", ""}},
      {Info("#JQT John John"), {"John", "", "", "", "", ""}},
      {Info("#JQTJohn Smith"), {"John", "Smith", "", "", "", ""}},
      {Info("Hi #JQT John"), {"JQT", "John", "", "", "", ""}},
      {Info("#JQT", "", "Jane Q. Doe"), {"", "", "Jane", "Q.", "", ""}},
      {Info("#JQT", "", " Jane Doe"), {"", "", "", "Jane", "", ""}},
      {Info("#JQT", " 1 May ", "", "  Re: hi "),
       {"", "", "", "", "  Re: hi ", " 1 May "}},
      {Info("#JQT John Smith   ", "", "     "),
       {"John", "Smith", "", "", "", ""}},
      {Info("#JQT\tJohn"),
       {"\tJohn", "", "", "", "", ""}},  // a tab is no blank
      {Info(""), {"", "", "", "", "", ""}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(DeriveMacroValues(c.info).values, c.values) << c.info.lines[0];
  }
}

TEST(ExpandMacrosTest, Table) {
  MacroValues values;
  values.values = {"John", "Smith", "Jane", "Doe", "Topic", "Today"};
  // #FN comes before #S in the table, so the "#S" it puts into the line is still there when the
  // turn of #S comes.
  MacroValues nested;
  nested.values = {"#S", "", "", "", "subject", ""};
  struct Case {
    const MacroValues* values;
    std::string line, expanded;
  };
  // Each macro is replaced once, so the second "#FN" stays. No word boundary is needed: in
  // "#Subject" the "#S" becomes "Topic" and "ubject" remains.
  const Case cases[] = {
      {&values, "Hi #TF, from #FN #LN", "Hi Jane, from John Smith"},
      {&values, "#FN and #FN", "John and #FN"},
      {&values, "#FN#LN", "JohnSmith"},
      {&values, "#Subject", "Topicubject"},
      {&values, "#fn stays", "#fn stays"},
      {&values, "#D: #S", "Today: Topic"},
      // A value holding a macro further down the table is expanded in turn.
      {&nested, "#FN", "subject"},
  };
  for (const Case& c : cases) {
    std::string line = c.line;
    ExpandMacros(*c.values, line);
    EXPECT_EQ(line, c.expanded) << c.line;
  }
}

class RenderTagTest : public InserterFixture {
 protected:
  // Renders the tag starting after @a startLine lines to the console and
  // then writes it to the scratch file; both must agree.
  std::string Render(int32_t startLine,
                     const MessageInfo& info = MessageInfo()) {
    // The tag number is 0 in each call, so between calls only the start line and the source's
    // stamp can rule out the place kept in place_.
    CurrentTag tag{0, startLine};
    platform_.console.clear();
    // A new writer for each call, so that RenderTag creates the scratch file afresh.
    TextWriter scratch;
    RenderedTag rendered = RenderTag(run_, tag, info, place_, scratch);
    place_ = rendered.place;
    std::string shown = platform_.console;
    // Rendering alone must leave the scratch file empty; the lines go in only when WriteScratchTag
    // accepts the tag.
    EXPECT_EQ(ReadFileBytes("JQT.!!!"), "");
    // This flushes the lines and moves the file out of the writer into rendered.scratchFile,
    // through which it must then be closed.
    jqt::WriteScratchTag(scratch, rendered);
    (void)platform_.CloseFile(rendered.scratchFile);
    std::string written = ReadFileBytes("JQT.!!!");
    // The console ends lines with "\n" and the file with "\r\n", so the shown text is converted
    // before the two are compared.
    std::string shownAsFile;
    for (char c : shown)
      shownAsFile += c == '\n' ? std::string("\r\n") : std::string(1, c);
    EXPECT_EQ(written, shownAsFile);
    return written;
  }

  // Where the last rendering found its tag, as the run hands it on.
  TagPlace place_;
};

TEST_F(RenderTagTest, PrefixAndIndents) {
  WriteFileBytes("JQT.SRC",
                 CrLfLines({"one", "two", "", "three", "*", "next"}));
  EXPECT_EQ(Render(0), "JQT one\r\n    two\r\n    \r\n    three\r\n");
  // The mode also selects the source, here JQH.SRC. The first line then has no lead, while later
  // lines keep their four spaces.
  run_.settings.mode = TagMode::kHeader;
  WriteFileBytes("JQH.SRC", CrLfLines({"From: me", "To: you", "*"}));
  EXPECT_EQ(Render(0), "From: me\r\n    To: you\r\n");
}

TEST_F(RenderTagTest, TagExtentCases) {
  struct Case {
    const char* name;
    std::string source;
    int32_t startLine;
    std::string rendered;
  };
  // A separator standing first in a tag counts as its text, hence "JQT *". Where no separator
  // closes the tag, the last line of the text is left out: b3 is missing, and so is b in the
  // Ctrl-Z row, where the text ends before "c". A tag of one line keeps it all the same. A start
  // of zero or less reads from the beginning of the file.
  const Case cases[] = {
      {"empty first line", CrLfLines({"*", "", "x", "*"}), 1,
       "JQT \r\n    x\r\n"},
      {"two separators in a row", CrLfLines({"a", "*", "*", "b", "*"}), 2,
       "JQT *\r\n    b\r\n"},
      {"last tag without a final separator",
       CrLfLines({"a", "*", "b1", "b2", "b3"}), 2, "JQT b1\r\n    b2\r\n"},
      {"one-line last tag", "a\r\n*\r\nonly", 2, "JQT only\r\n"},
      {"start beyond the end", CrLfLines({"a", "*"}), 7, "JQT \r\n"},
      {"negative start", CrLfLines({"a", "*"}), -4, "JQT a\r\n"},
      {"Ctrl-Z ends the tag",
       "a\r\nb\r\n\x1A"
       "c\r\n*\r\n",
       0, "JQT a\r\n"},
      {"long line cut to 255", std::string(300, 'L') + "\r\n*\r\n", 0,
       "JQT " + std::string(255, 'L') + "\r\n"},
  };
  for (const Case& c : cases) {
    WriteFileBytes("JQT.SRC", c.source);
    EXPECT_EQ(Render(c.startLine), c.rendered) << c.name;
  }
}

TEST_F(RenderTagTest, MacrosInExtendedAndStandardMode) {
  WriteFileBytes("JQT.SRC",
                 CrLfLines({"Hi #TF, from #FN #LN", "#Subject on #D", "*"}));
  MessageInfo info = Info("#JQT John Smith", "Monday", "Jane Doe", "Lunch");
  run_.settings.extended = true;
  EXPECT_EQ(Render(0, info),
            "JQT Hi Jane, from John Smith\r\n    Lunchubject on Monday\r\n");
  // In standard mode macros keep their names.
  run_.settings.extended = false;
  EXPECT_EQ(Render(0, info),
            "JQT Hi #TF, from #FN #LN\r\n    #Subject on #D\r\n");
}

TEST_F(RenderTagTest, ExpandedLineIsCutTo255BeforeTheIndent) {
  // The line is 253 + 2 = 255 bytes as read. The 12 bytes of "LONGER VALUE" would make it 265, so
  // the cut leaves only "LO"; the four spaces come on top, giving 259.
  WriteFileBytes("JQT.SRC",
                 CrLfLines({"first", std::string(253, 'x') + "#D", "*"}));
  run_.settings.extended = true;
  EXPECT_EQ(Render(0, Info("#JQT", "LONGER VALUE")),
            "JQT first\r\n    " + std::string(253, 'x') + "LO\r\n");
}

// A second rendering of a tag (the same tag drawn again) reads on from
// where the first found it: it reads the source once, not again from its
// start.
TEST_F(RenderTagTest, SecondRenderingStartsWhereTheFirstFoundTheTag) {
  std::vector<std::string> lines;
  for (int i = 0; i < 20000; ++i)
    lines.push_back("filler line " + std::to_string(i));
  lines.insert(lines.end(), {"*", "the tag", "its second line", "*"});
  WriteFileBytes("JQT.SRC", CrLfLines(lines));
  usleep(30000);  // a source changed just now would not show a second change
  TagPlace place;
  TextWriter scratch;
  std::vector<std::string> shown;
  // Renders once and returns how many ReadFile operations that added to the log. It updates place,
  // so each call depends on the one before it.
  auto reads = [&](const CurrentTag& tag) {
    size_t before = platform_.fileOps.size();
    RenderedTag rendered = RenderTag(run_, tag, MessageInfo(), place, scratch);
    place = rendered.place;
    shown = rendered.lines;
    return std::count_if(
        platform_.fileOps.begin() + before, platform_.fileOps.end(),
        [](const std::string& op) { return op.rfind("ReadFile ", 0) == 0; });
  };
  const CurrentTag kTag{3, 20001};
  // The first rendering has no place and must read through the filler lines; the second seeks
  // straight to the tag.
  EXPECT_GT(reads(kTag), 3);
  EXPECT_LE(reads(kTag), 2);
  EXPECT_EQ(shown,
            (std::vector<std::string>{"JQT the tag", "    its second line"}));
  // Another tag, or the source changed, and the lines are read again.
  EXPECT_GT(reads(CurrentTag{4, 20000}), 3);
  EXPECT_EQ(shown, (std::vector<std::string>{"JQT *", "    the tag",
                                             "    its second line"}));
  // The place now belongs to tag 4, so going back to tag 3 means reading the lines again.
  EXPECT_GT(reads(kTag), 3);
  // The new text is as long as the old, so the offset and the file size stay the same. Number and
  // start line match too; only the stamp can show that the place no longer holds.
  lines[20001] = "THE TAG";
  WriteFileBytes("JQT.SRC", CrLfLines(lines));
  EXPECT_GT(reads(kTag), 3);
  EXPECT_EQ(shown,
            (std::vector<std::string>{"JQT THE TAG", "    its second line"}));
  // The tag was never written with WriteScratchTag, so the writer still holds the file and has to
  // close it.
  CloseTextWriter(scratch);
}

}  // namespace
}  // namespace jqt
