/*
 * Checks the parts of jqt-add that turn strings into strings: parsing arguments, splitting text,
 * finding tags, tidying and joining them, and building the new source. None of these needs a
 * Runtime or a file, so inputs and expected results stand as literals, mostly in tables. The loops
 * use EXPECT, so one failing row does not hide the rows after it, and each failure prints the
 * row's name or input.
 */
#include "adder/adder.h"

#include <gtest/gtest.h>

#include "adder/add_settings.h"

namespace jqt {
namespace {

TEST(ParseAddArgsTest, Table) {
  // Rows fill these fields by position: the two inputs first, then the expected settings. A field
  // added in the middle shifts the values in every row.
  struct Case {
    std::vector<std::string> arguments;
    std::string libraryVariable;
    AddInput input;
    std::vector<std::string> lines;
    std::string messageFile;
    std::string libraryPath;
    TagMode mode;
    std::string error;
  };
  const AddInput kArgs = AddInput::kArguments;
  const AddInput kStdin = AddInput::kStandardInput;
  const AddInput kMail = AddInput::kMessage;
  const TagMode kLine = TagMode::kTagline;
  const TagMode kHead = TagMode::kHeader;
  const Case kCases[] = {
      {{}, "", kStdin, {}, "", ".\\", kLine, ""},
      {{"One", "two"}, "", kArgs, {"One", "two"}, "", ".\\", kLine, ""},
      // Options only before the first line: a later line may begin "-".
      {{"Quote", "-- Author", "-H"},
       "",
       kArgs,
       {"Quote", "-- Author", "-H"},
       "",
       ".\\",
       kLine,
       ""},
      {{"--", "-H"}, "", kArgs, {"-H"}, "", ".\\", kLine, ""},
      {{"-H", "x"}, "", kArgs, {"x"}, "", ".\\", kHead, ""},
      {{"-", "x"}, "", kArgs, {"-", "x"}, "", ".\\", kLine, ""},
      {{"", "x"}, "", kArgs, {"", "x"}, "", ".\\", kLine, ""},
      // The library: -P, else JQT_LIBRARY, else the current directory.
      {{"-P", "tags"}, "", kStdin, {}, "", "tags\\", kLine, ""},
      {{"-Ptags"}, "/lib", kStdin, {}, "", "tags\\", kLine, ""},
      {{}, "/usr/share/jqt", kStdin, {}, "", "/usr/share/jqt\\", kLine, ""},
      {{"--from", "mail"}, "", kMail, {}, "mail", ".\\", kLine, ""},
      {{"--from=mail", "-H"}, "", kMail, {}, "mail", ".\\", kHead, ""},
      {{"--from", "mail", "x"},
       "",
       kMail,
       {"x"},
       "mail",
       ".\\",
       kLine,
       "--from takes no tag lines besides"},
      {{"--from"},
       "",
       kMail,
       {},
       "",
       ".\\",
       kLine,
       "option --from needs a file"},
      {{"-P"}, "", kStdin, {}, "", ".\\", kLine, "option -P needs a directory"},
      {{"-x"}, "", kStdin, {}, "", ".\\", kLine, "unknown option -x"},
  };
  for (const Case& c : kCases) {
    std::string context = ::testing::PrintToString(c.arguments);
    AddSettings settings = ParseAddArgs(c.arguments, c.libraryVariable);
    EXPECT_EQ(settings.error, c.error) << context;
    // A row with an error is compared by its message alone; its other columns are not checked,
    // since RunAdder ends before using them.
    if (!c.error.empty()) continue;
    EXPECT_EQ(settings.input, c.input) << context;
    EXPECT_EQ(settings.lines, c.lines) << context;
    EXPECT_EQ(settings.messageFile, c.messageFile) << context;
    EXPECT_EQ(settings.libraryPath, c.libraryPath) << context;
    EXPECT_EQ(settings.mode, c.mode) << context;
  }
}

TEST(SplitTextLinesTest, EachLineEndAndAByteOrderMark) {
  using Lines = std::vector<std::string>;
  EXPECT_EQ(SplitTextLines(""), Lines());
  // CR LF counts as one line end, so no empty line appears between "a" and "b", and "d" counts
  // without any. The parentheses around the braced list keep its commas from splitting the macro's
  // arguments.
  EXPECT_EQ(SplitTextLines("a\r\nb\nc\rd"), (Lines{"a", "b", "c", "d"}));
  EXPECT_EQ(SplitTextLines("a\n\nb\n"), (Lines{"a", "", "b"}));
  // The escape \xBF ends at "x" because that is no hex digit; text beginning with 0-9 or a-f would
  // be read into the escape.
  EXPECT_EQ(SplitTextLines("\xEF\xBB\xBFx\r\n"), Lines{"x"});
}

// Tags as the inputs give them, before MakeStoredTag tidies them.
TEST(ReadTagsTest, ListsAndMessages) {
  using Tags = std::vector<TagLines>;
  struct Case {
    const char* name;
    bool message;
    std::vector<std::string> lines;
    Tags tags;
  };
  // In "paragraphs" each blank line opens a new tag, so the two at the end leave two empty tags,
  // which RunAdder drops later. In the quoted row the quoting is "> ", so a later line has five
  // blanks after its ">": one of the quoting and four of the indent.
  const Case kCases[] = {
      // A "%" line anywhere makes "%" lines the only parting.
      {"fortune", false, {"a", "", "b", "%", "c"}, {{"a", "", "b"}, {"c"}}},
      {"paragraphs",
       false,
       {"a", "b", " \t", "c", "", ""},
       {{"a", "b"}, {"c"}, {}, {}}},
      {"tagline and its later lines",
       true,
       {"Hi,", "JQT First", "    second", "    third", "Bye"},
       {{"First", "second", "third"}}},
      {"quoted, each line with the quoting",
       true,
       {"> JQT Quoted", ">     later", ">>JQT Twice", ">>    on"},
       {{"Quoted", "later"}, {"Twice", "on"}}},
      {"later lines without the quoting are not the tag's",
       true,
       {"> JQT Quoted", "      not its"},
       {{"Quoted"}}},
      {"three blanks are no later line",
       true,
       {"JQT One", "   not its"},
       {{"One"}}},
      {"the marker, JQT too far in, no blank after it",
       true,
       {"#JQT", "#JQT x", "    JQT far", "JQTComp ran", "JQT: said"},
       {}},
      {"a later line only after a tagline",
       true,
       {"text", "    indented", "JQT A", "", "    B"},
       {{"A"}}},
  };
  for (const Case& c : kCases) {
    Tags tags = c.message ? ReadMessageTags(c.lines) : ReadListedTags(c.lines);
    EXPECT_EQ(tags, c.tags) << c.name;
  }
}

TEST(MakeStoredTagTest, Table) {
  struct Case {
    TagLines given;
    TagLines stored;
  };
  // Ctrl-Z goes before the ends are trimmed: the line holding only "\x1A" becomes empty and is
  // then dropped. An empty line inside a tag stays, and a "*" matters only at the start of a line.
  const Case kCases[] = {
      {{"", "  ", "a", "", "b", "\t"}, {"a", "", "b"}},
      {{"*star", "**", "a*"}, {" *star", " **", "a*"}},
      {{"end\x1A", "\x1A"}, {"end"}},
      {{"", " "}, {}},
  };
  for (const Case& c : kCases) {
    EXPECT_EQ(MakeStoredTag(c.given), c.stored)
        << ::testing::PrintToString(c.given);
  }
}

TEST(MakeNewSourceTest, KeepsTheSourceAndItsLineEnds) {
  struct Case {
    const char* name;
    std::string source;
    std::string made;
  };
  // Two tags, one of two lines, show that a separator follows each tag and not each line.
  const std::vector<TagLines> kTags = {{"New", "two"}, {"Next"}};
  // "neither" has no line end to copy, so CR LF is used: "A" gets a line end, then a separator,
  // then the tags. With empty lines after the last separator, the tags go in directly behind it
  // and the empty lines move to the end. A "*" behind a Ctrl-Z does not count as a separator, so
  // one is added before the Ctrl-Z.
  const Case kCases[] = {
      {"CR LF", "A\r\n*\r\n", "A\r\n*\r\nNew\r\ntwo\r\n*\r\nNext\r\n*\r\n"},
      {"LF", "A\n*\n", "A\n*\nNew\ntwo\n*\nNext\n*\n"},
      {"CR alone", "A\r*\r", "A\r*\rNew\rtwo\r*\rNext\r*\r"},
      {"no separator at the end", "A\n", "A\n*\nNew\ntwo\n*\nNext\n*\n"},
      {"no line end at the end", "A\n*", "A\n*\nNew\ntwo\n*\nNext\n*\n"},
      {"neither", "A", "A\r\n*\r\nNew\r\ntwo\r\n*\r\nNext\r\n*\r\n"},
      {"empty", "", "New\r\ntwo\r\n*\r\nNext\r\n*\r\n"},
      {"byte-order mark", "\xEF\xBB\xBF",
       "\xEF\xBB\xBFNew\r\ntwo\r\n*\r\nNext\r\n*\r\n"},
      {"empty lines after the last", "A\n*\n\n \n",
       "A\n*\nNew\ntwo\n*\nNext\n*\n\n \n"},
      {"a Ctrl-Z ends the text", "A\r\n*\r\n\x1A",
       "A\r\n*\r\nNew\r\ntwo\r\n*\r\nNext\r\n*\r\n\x1A"},
      {"text after a Ctrl-Z is never read", "A\n\x1A*\n",
       "A\n*\nNew\ntwo\n*\nNext\n*\n\x1A*\n"},
      {"a separator with text", "A\n* x  \n",
       "A\n* x  \nNew\ntwo\n*\nNext\n*\n"},
  };
  for (const Case& c : kCases) {
    EXPECT_EQ(MakeNewSource(c.source, kTags), c.made) << c.name;
  }
}

// SelectNewTags compares tags by this text, so two tags that differ only past the cut count as the
// same one. Here 300 bytes become 255, and the line after the cut one is still joined whole.
TEST(JoinTagLinesTest, CutsEachLineAsTheInserterReadsIt) {
  EXPECT_EQ(JoinTagLines({"a", "", "b"}), "a\n\nb");
  EXPECT_EQ(JoinTagLines({std::string(300, 'x'), "y"}),
            std::string(255, 'x') + "\ny");
}

}  // namespace
}  // namespace jqt
