/*
 * Checks from tables how ReadEditCommandLine turns arguments and an environment into a request,
 * and how ChooseEditor picks the editor to start. Each row is one independent call under its own
 * trace. What is compared after the request depends on it: a run by its library, options and
 * message, a wrong command line by its complaint.
 */
#include "edit/edit_settings.h"

#include <gtest/gtest.h>

namespace jqt {
namespace {

const std::string kUsage(kEditUsage);

TEST(ReadEditCommandLineTest, Table) {
  struct Case {
    std::vector<std::string> arguments;
    EditEnvironment environment;
    EditRequest request;
    std::string complaint;  // or, for a run, the library
    std::vector<std::string> jqtOptions;
    std::string message;
  };
  // The values go by position, library first and home second, so reordering the fields of
  // EditEnvironment would shift them.
  const EditEnvironment kHome = {"", "/home/u", "", "", ""};
  // -P takes the next word even when it looks like an option, as the row with library "-Q" shows.
  // A message name starting with - or + comes back with "./" before it, so that it reads as a
  // path. -h decides before the unknown -x after it matters, while an option after the message is
  // refused.
  const Case kCases[] = {
      {{"msg"}, kHome, EditRequest::kRun, "/home/u/.jqt", {}, "msg"},
      {{"msg"}, {}, EditRequest::kRun, "./.jqt", {}, "msg"},
      {{"msg"},
       {"/lib", "/home/u", "", "", ""},
       EditRequest::kRun,
       "/lib",
       {},
       "msg"},
      {{"-P", "tags", "-Q", "-H", "-E", "msg"},
       kHome,
       EditRequest::kRun,
       "tags",
       {"Q", "H", "E"},
       "msg"},
      {{"-Ptags", "msg"}, kHome, EditRequest::kRun, "tags", {}, "msg"},
      {{"-P", "-Q", "msg"}, kHome, EditRequest::kRun, "-Q", {}, "msg"},
      {{"--", "-Q"}, kHome, EditRequest::kRun, "/home/u/.jqt", {}, "./-Q"},
      {{"+10"}, kHome, EditRequest::kRun, "/home/u/.jqt", {}, "./+10"},
      {{"-"}, kHome, EditRequest::kRun, "/home/u/.jqt", {}, "./-"},
      {{"a b\\c"}, kHome, EditRequest::kRun, "/home/u/.jqt", {}, "a b\\c"},
      {{"-h", "-x"}, kHome, EditRequest::kHelp, "", {}, ""},
      {{"--help"}, kHome, EditRequest::kHelp, "", {}, ""},
      {{"-x", "msg"},
       kHome,
       EditRequest::kWrongCommandLine,
       "jqt-edit: unknown option -x\n" + kUsage,
       {},
       ""},
      {{"--version"}, kHome, EditRequest::kVersion, "", {}, ""},
      {{"--ver", "msg"},
       kHome,
       EditRequest::kWrongCommandLine,
       "jqt-edit: unknown option --ver\n" + kUsage,
       {},
       ""},
      {{}, kHome, EditRequest::kWrongCommandLine, kUsage, {}, ""},
      {{"a", "b"}, kHome, EditRequest::kWrongCommandLine, kUsage, {}, ""},
      {{"msg", "-Q"}, kHome, EditRequest::kWrongCommandLine, kUsage, {}, ""},
      {{"-P"}, kHome, EditRequest::kWrongCommandLine, kUsage, {}, ""},
      {{"-P", "", "msg"},
       kHome,
       EditRequest::kWrongCommandLine,
       "jqt-edit: the library path is empty\n",
       {},
       ""},
      {{"-P", "a\\b", "msg"},
       kHome,
       EditRequest::kWrongCommandLine,
       "jqt-edit: a\\b: JQT reads \\ in a path as /\n",
       {},
       ""},
  };
  for (const Case& c : kCases) {
    std::string line;
    // Brackets keep the word limits visible: one word with a blank gives [a b], two words give
    // [a][b].
    for (const std::string& word : c.arguments) line += "[" + word + "]";
    SCOPED_TRACE(line);
    EditSettings settings = ReadEditCommandLine(c.arguments, c.environment);
    EXPECT_EQ(settings.request, c.request);
    // For help and version only the request is compared; the other columns of those rows are
    // placeholders.
    if (c.request == EditRequest::kWrongCommandLine) {
      EXPECT_EQ(settings.complaint, c.complaint);
    } else if (c.request == EditRequest::kRun) {
      EXPECT_EQ(settings.library, c.complaint);
      EXPECT_EQ(settings.jqtOptions, c.jqtOptions);
      EXPECT_EQ(settings.message, c.message);
    }
  }
}

TEST(ReadEditCommandLineTest, WaitsForEnterUnlessAskedNotTo) {
  struct Case {
    std::vector<std::string> arguments;
    std::string variable;
    bool noWait;
  };
  // Of the values tried only "1" turns the wait off; "0" and "yes" leave it on.
  const Case kCases[] = {
      {{"msg"}, "", false},  {{"-n", "msg"}, "", true}, {{"msg"}, "1", true},
      {{"msg"}, "0", false}, {{"msg"}, "yes", false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.arguments.size());
    SCOPED_TRACE(c.variable);
    EditEnvironment environment;
    environment.noWait = c.variable;
    EditSettings settings = ReadEditCommandLine(c.arguments, environment);
    EXPECT_EQ(settings.request, EditRequest::kRun);
    EXPECT_EQ(settings.noWait, c.noWait);
  }
}

TEST(ChooseEditorTest, TakesVisualThenEditorThenViButNeverItself) {
  struct Case {
    std::string visual;
    std::string editor;
    std::string chosen;
  };
  // The last path part of the first word decides: "/usr/bin/jqt-edit -Q" is passed over,
  // "jqt-editor" is kept. Chosen as its own editor, jqt-edit would start itself over and over.
  const Case kCases[] = {
      {"", "", "vi"},
      {"vim", "nano", "vim"},
      {"", "nano -w", "nano -w"},
      {"", "jqt-edit", "vi"},
      {"jqt-edit -P ~/tags", "nano", "nano"},
      {"jqt-edit", "jqt-edit -Q", "vi"},
      {"/usr/bin/jqt-edit", "", "vi"},
      {"/usr/bin/jqt-edit -Q", "", "vi"},
      {"jqt-editor", "", "jqt-editor"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.visual + "|" + c.editor);
    EXPECT_EQ(ChooseEditor({"", "", c.visual, c.editor, ""}), c.chosen);
  }
}

}  // namespace
}  // namespace jqt
