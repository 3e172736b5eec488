// The compiler's two ways through a source, the bulk scan of a quiet run
// and the line-by-line reading of a verbose one, against each other and
// against a reading of the index rule.
#include <string>
#include <vector>

#include "compiler/compiler.h"
#include "fuzz/fuzz_support.h"
#include "fuzz/memory_platform.h"

namespace jqt::fuzz {
namespace {

struct Compiled {
  int32_t separators = 0;
  std::string index;
  std::string console;
};

Compiled Compile(const std::string& source, bool verbose, size_t readLimit) {
  MemoryPlatform platform;
  platform.readLimit = readLimit;
  platform.PutFile("JQT.SRC", source);
  Runtime runtime;
  UseWholePlatform(runtime, platform);
  CompileSettings settings;
  settings.verbose = verbose;
  Compiled compiled;
  compiled.separators = CompileIndex(runtime, settings);
  compiled.index = platform.FindFile("JQT.TAG")->bytes;
  compiled.console = platform.console;
  return compiled;
}

std::string Record(uint32_t value) {
  std::string bytes;
  for (int i = 0; i < 4; ++i) bytes += static_cast<char>(value >> (8 * i));
  return bytes;
}

}  // namespace
}  // namespace jqt::fuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace jqt::fuzz;
  std::vector<std::string> fields = SplitFields(data, size, 2);
  Control control{fields[0]};
  size_t readLimit = 1 + control.Next() * 64;
  const std::string& source = fields[1];
  // A byte-order mark at the start is no part of any line.
  std::vector<std::string> lines = ReferenceLines(WithoutByteOrderMark(source));
  // An empty source still reads one empty line.
  if (lines.empty()) lines.emplace_back();
  std::string index = Record(0);
  std::string console;
  int32_t separators = 0;
  for (size_t k = 0; k < lines.size(); ++k) {
    bool separator = !lines[k].empty() && lines[k][0] == '*';
    console += (separator ? "" : ReferenceCut(lines[k], 255)) + "\n";
    if (!separator) continue;
    ++separators;
    if (k + 1 < lines.size()) index += Record(static_cast<uint32_t>(k + 1));
  }
  Compiled quiet = Compile(source, false, readLimit);
  Compiled verbose = Compile(source, true, readLimit);
  if (quiet.index != verbose.index) Disagree("bulk scan and line by line");
  if (quiet.separators != verbose.separators) Disagree("separator counts");
  if (quiet.index != index) Disagree("index");
  if (quiet.separators != separators) Disagree("separator count");
  if (!quiet.console.empty() || verbose.console != console) {
    Disagree("echo");
  }
  return 0;
}
