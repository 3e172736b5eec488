// The text reader, read a line at a time in every way the programs read,
// at a read-block size the input chooses, against a reading of the line
// rule: a line ends at CR, at CR LF or at an LF alone; Ctrl-Z ends the file.
#include <string>
#include <vector>

#include "common/text_file.h"
#include "fuzz/fuzz_support.h"
#include "fuzz/memory_platform.h"

namespace jqt::fuzz {
namespace {

constexpr Site kSite{0x0010, 0x0010};

size_t CapacityFrom(uint8_t byte) {
  if (byte == 255) return kWholeLine;
  return byte < 200 ? byte % 8 : byte;  // small capacities most often
}

void CheckReads(const std::string& bytes, Control& control) {
  MemoryPlatform platform;
  uint8_t block = control.Next();
  // Read as a tag source is, a byte-order mark at the start is dropped.
  bool dropMark = (block & 1) != 0;
  std::vector<std::string> lines =
      ReferenceLines(dropMark ? WithoutByteOrderMark(bytes) : bytes);
  platform.readLimit = block == 0 ? SIZE_MAX : block;
  Runtime runtime;
  UseWholePlatform(runtime, platform);
  platform.PutFile("IN.TXT", bytes);
  TextReader reader;
  OpenTextReader(reader, runtime, "IN.TXT", kSite);
  reader.dropByteOrderMark = dropMark;
  TextWriter writer;
  CreateTextWriter(writer, runtime, "OUT.TXT", NameKind::kTyped, kSite);
  std::string written;
  size_t k = 0;  // the next line to read
  std::string line;
  for (int step = 0; step < 64 && control.pos < control.bytes.size(); ++step) {
    uint8_t op = control.Next() % 6;
    size_t capacity = CapacityFrom(control.Next());
    std::string whole = LineOr(lines, k, kWholeLine);
    std::string start = whole.substr(0, capacity);
    switch (op) {
      case 0:
        ReadTextLine(reader, capacity, &line);
        if (line != ReferenceCut(whole, capacity)) Disagree("ReadTextLine");
        ++k;
        break;
      case 1:
        ReadLineStart(reader, capacity, &line);
        if (line != start) Disagree("ReadLineStart");
        SkipRestOfLine(reader);
        ++k;
        break;
      case 2:
        ReadLineStart(reader, capacity, &line);
        if (line != start) Disagree("ReadLineStart before a copy");
        CopyRestOfLine(reader, writer);
        written += whole.substr(start.size());
        ++k;
        break;
      case 3:
        CopyTextLine(reader, writer);
        written += whole + "\r\n";
        ++k;
        break;
      case 4: {
        // A few lines, or enough for the skip to count whole blocks.
        uint8_t pick = control.Next();
        size_t count = pick < 192 ? pick % 4u : 64u + (pick - 192u) * 4u;
        SkipTextLines(reader, static_cast<int64_t>(count));
        k += count;
        break;
      }
      default:
        break;
    }
    if (AtEndOfText(reader) != (k >= lines.size())) Disagree("AtEndOfText");
  }
  CloseTextReader(reader);
  CloseTextWriter(writer);
  if (platform.FindFile("OUT.TXT")->bytes != written) Disagree("copies");
}

}  // namespace
}  // namespace jqt::fuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace jqt::fuzz;
  std::vector<std::string> fields = SplitFields(data, size, 2);
  Control control{fields[0]};
  CheckReads(fields[1], control);
  return 0;
}
