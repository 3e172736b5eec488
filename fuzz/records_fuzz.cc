// The record files: counting, reading and decoding records, and the dupe
// file as the inserter loads and saves it, against a byte-by-byte reading.
#include <string>
#include <vector>

#include "common/record_file.h"
#include "fuzz/fuzz_support.h"
#include "fuzz/memory_platform.h"
#include "inserter/dupe_list.h"
#include "inserter/run.h"

namespace jqt::fuzz {
namespace {

constexpr Site kSite{0x0010, 0x0010};

// Builds the value from the lowest byte up: 01 02 00 00 gives 513, FF FF FF FF gives -1. The
// caller must make sure that bytes holds all four bytes of record k.
int32_t ReferenceRecord(const std::string& bytes, size_t k) {
  uint32_t value = 0;
  for (size_t i = 0; i < 4; ++i) {
    value |= uint32_t{static_cast<uint8_t>(bytes[4 * k + i])} << (8 * i);
  }
  return static_cast<int32_t>(value);
}

// The list length a dupe file's name gives: the text after its first
// point, as a number taken as 16 bits; 0 when it is none.
uint16_t ReferenceListLength(const std::string& name) {
  size_t point = name.find('.');
  std::string extension =
      point == std::string::npos ? name : name.substr(point + 1);
  bool negative = false, hex = false;
  uint64_t size = 0;
  if (!ReferenceNumber(extension, true, &negative, &hex, &size)) return 0;
  // A decimal number must fit a signed 32-bit integer, or the length is 0; a hex one is not held
  // to that.
  if (!hex && size > (negative ? 0x80000000u : 0x7FFFFFFFu)) return 0;
  // Only the low 16 bits count: 65537 gives 1, 65536 gives 0 and -1 gives 65535.
  return static_cast<uint16_t>(negative ? 0 - size : size);
}

void CheckRecordFile(const std::string& bytes, Control& control) {
  MemoryPlatform platform;
  // Limits of 1 to 16 bytes make single records arrive split over several reads.
  platform.readLimit = 1 + control.Next() % 16;
  Runtime runtime;
  UseWholePlatform(runtime, platform);
  platform.PutFile("R.DAT", bytes);
  RecordFile records;
  OpenRecordFile(records, runtime, "R.DAT", kSite);
  int64_t count = CountRecords(records);
  if (count != static_cast<int64_t>(bytes.size() / 4)) Disagree("count");
  // The start runs from 0 to one past the record count, so reads at and beyond the end are tried
  // as well.
  size_t start = control.Next() % (bytes.size() / 4 + 2);
  SeekRecord(records, static_cast<int64_t>(start));
  size_t wanted = control.Next() % 8;
  std::vector<int32_t> values(wanted);
  // With 10 bytes there are two whole records: reading two from record 1 must fail, as 3 > 2.
  // Reading none succeeds from anywhere.
  bool enough = wanted == 0 || start + wanted <= bytes.size() / 4;
  try {
    ReadRecords(records, values.data(), wanted);
  } catch (const MemoryExit& exit) {
    // A short read must end the run through Exit, which the platform turns into this exception,
    // and with the read error as its code.
    if (enough || exit.code != kDosReadError) Disagree("short read");
    return;
  }
  if (!enough) Disagree("a read past the end succeeded");
  for (size_t i = 0; i < wanted; ++i) {
    if (values[i] != ReferenceRecord(bytes, start + i)) Disagree("record");
  }
  CloseRecordFile(records);
}

void CheckDupeFile(const std::string& suffix, const std::string& bytes,
                   int32_t accepted) {
  MemoryPlatform platform;
  std::string name = "JQTDUPES";
  if (!suffix.empty()) name += "." + suffix;
  platform.PutFile(name, bytes);
  Run run;
  UseWholePlatform(run.runtime, platform);
  uint16_t length = ReferenceListLength(name);
  try {
    LoadDupeList(run);
  } catch (const MemoryExit& exit) {
    // Ending the run is right only when the name asks for more records than the file holds whole;
    // a length of 0 asks for none.
    if (length == 0 || bytes.size() / 4 >= length ||
        exit.code != kDosReadError) {
      Disagree("dupe file load ended the run");
    }
    return;
  }
  const std::vector<int32_t>& entries = run.dupeList.entries;
  if (entries.size() != length) Disagree("list length");
  for (size_t i = 0; i < entries.size(); ++i) {
    if (entries[i] != ReferenceRecord(bytes, i)) Disagree("list entry");
  }
  if (platform.console != " Using dupefile " + name + "\n") {
    Disagree("dupe file line");
  }
  SaveDupeList(run, accepted);
  std::string saved = platform.FindFile(name)->bytes;
  std::string expected;
  if (length == 0) {
    expected = bytes;
  } else {
    // Saving puts the accepted record first and drops the last entry: with length 3, A B C becomes
    // new A B. Bytes after the list's length go too, while a length of 0 leaves the file as it
    // was.
    expected = bytes.substr(0, 4 * (length - 1));
    char first[4];
    EncodeRecord(accepted, first);
    expected.insert(0, first, 4);
  }
  if (saved != expected) Disagree("saved list");
  // Any working file used while saving must be gone by now.
  if (platform.ListFiles() != std::vector<std::string>{name}) {
    Disagree("files beside the saved list");
  }
}

}  // namespace
}  // namespace jqt::fuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace jqt::fuzz;
  std::vector<std::string> fields = SplitFields(data, size, 3);
  Control control{fields[0]};
  // This draws three control values before it can return, so the accepted record below comes from
  // the fourth whichever way the check ends.
  CheckRecordFile(fields[2], control);
  // A name the file system could hold, in the current directory.
  std::string suffix;
  for (char c : fields[1].substr(0, 40)) {
    if (c != '/' && c != '\\' && c != '\0' && c != '*' && c != '?') {
      suffix += c;
    }
  }
  // Multiplying by 257 repeats the byte in the two low bytes, 0x12 becoming 0x1212, so the record
  // has more than one byte that is not zero.
  int32_t accepted = static_cast<int32_t>(control.Next() * 257);
  CheckDupeFile(suffix, fields[2], accepted);
  return 0;
}
