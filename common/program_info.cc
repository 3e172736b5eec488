/*
 * Recognises a command line that asks only for help or the version, and answers it on the console.
 * AnswerInfoRequest takes the arguments from the process, has ReadInfoRequest classify them, and
 * then either returns with nothing printed or prints one text and ends the program. The usage text
 * comes from the caller, so the same path serves either program.
 */
#include "common/program_info.h"

#include "common/banner.h"

namespace jqt {

InfoRequest ReadInfoRequest(const std::vector<std::string>& arguments) {
  // An empty list leaves here too, which keeps the read of element 0 below in range.
  if (arguments.size() != 1) return InfoRequest::kNone;
  const std::string& word = arguments[0];
  if (word == "--help" || word == "-h" || word == "/?") {
    return InfoRequest::kHelp;
  }
  if (word == "--version") return InfoRequest::kVersion;
  return InfoRequest::kNone;
}

// A const at namespace scope is local to its file by default; the extern declaration in the
// included header is what lets other files link to it.
const std::string_view kInserterUsage =
    "Usage: JQT [E] [O] [Q] [H] [P=library-dir] [[F=]message-file | -]\n"
    "Puts a random tag from a tag library in place of the marker line\n"
    "(#JQT, or #JQH in header mode) of a message.\n"
    "  E        extended: fill the tag's macros from the marker line and\n"
    "           the three lines below it, which the tag replaces too\n"
    "  O        output only: write the accepted tag to JQT.!!! and leave\n"
    "           the message alone\n"
    "  Q        quiet: take the first tag picked, without asking\n"
    "  H        header mode: the JQH library and the #JQH marker\n"
    "  P=dir    the library directory (default: the current directory)\n"
    "  F=file   the message file (default: JQT.IN); any other word that is\n"
    "           no option names it too\n"
    "  -        filter: the message from standard input, the result to\n"
    "           standard output, the console on standard error\n"
    "Each word is judged by its first letter; there is no option prefix.\n"
    "Keys: Enter shows another tag, Esc aborts, any other key accepts.\n"
    "Library: JQT.SRC, JQT.TAG and JQTDUPES.n (JQH... in header mode),\n"
    "compiled by JQTComp. See JQT(1), JQT(5) and jqt-edit(1).\n";

const std::string_view kCompilerUsage =
    "Usage: JQTComp [H] [V] [number] [library-path]\n"
    "Compiles a tag library: reads JQT.SRC, writes the tag index JQT.TAG\n"
    "and the first dupe file JQTDUPES.n.\n"
    "  H        header mode: JQH.SRC, JQH.TAG and JQHDUPES.n\n"
    "  V        verbose: echo the source lines\n"
    "  number   the list length option (default 999; decimal, or $ and hex)\n"
    "  path     put in front of the file names as it is: end a directory\n"
    "           with its / or \\ (JQTComp tags/)\n"
    "See JQTComp(1) and JQT(5).\n";

void AnswerInfoRequest(Runtime& runtime, std::string_view usage) {
  switch (ReadInfoRequest(runtime.process->GetArguments())) {
    case InfoRequest::kNone:
      return;
    case InfoRequest::kHelp:
      runtime.terminal->WriteConsole(usage);
      break;
    case InfoRequest::kVersion:
      runtime.terminal->WriteConsole(VersionText());
      break;
  }
  // Reached only after an answer. EndProgram does not return, and a filter run's input is still
  // passed to the output there; if that fails, the code 0 gives way to a runtime error.
  EndProgram(runtime, 0);
}

}  // namespace jqt
