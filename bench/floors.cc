// floors: the least a run of each kind must do, and nothing else, so that
// the benchmark can hold each program against the cost of its system calls
// rather than against another program.
//
// Usage (each in the library directory, as JQT runs):
//   floors pick
//       JQT Q O: opens the offset file and reads one record at a place
//       drawn from the clock, reads the tag there from the source, and
//       writes it to JQT.!!!.
//   floors merge MESSAGE
//       JQT Q: reads MESSAGE, writes it anew beside itself with a line in
//       place of its marker, syncs it, renames it over MESSAGE, syncs the
//       directory, then saves the dupe list (the first JQTDUPES.* file
//       given as DUPES) the same way: written under a new name, synced,
//       renamed, the directory synced.
//   floors output INDEX_BYTES OFFSET_BYTES
//       JQTComp's output without its scan: writes two new files of those
//       sizes (a library's index and byte offset file) in 64 KiB pieces,
//       syncs each, renames them over floor.tag and floor.ofs and syncs
//       the directory: what the disk itself costs a compile.
//   floors filter DUPES
//       JQT Q P=... -: copies standard input to standard output with a
//       line in place of its marker, syncs standard output when it is a
//       regular file (JQT must: the tag is recorded only once the message
//       it went into is safe, wherever that is), then saves DUPES as merge
//       does. A pipe or a terminal has nothing to sync.
// It reads and writes in blocks of 1 MiB, holding one at a time, and puts
// the tag line in place of the marker line in the first block (the
// benchmark's messages have the marker on their second line); it checks
// every call and ends with 1 on the first that fails.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <string_view>

namespace {

constexpr size_t kBlock = 1 << 20;
constexpr size_t kOffsetHeader = 144;
constexpr size_t kOffsetRecord = 8;
constexpr std::string_view kMarker = "#JQT";
constexpr std::string_view kTagLine = "JQT A tag of about the usual length.\n";

[[noreturn]] void Fail(const char* what) {
  std::perror(what);
  _exit(1);
}

void WriteAll(int fd, const char* data, size_t size) {
  while (size > 0) {
    ssize_t n = write(fd, data, size);
    if (n < 0) Fail("write");
    data += n;
    size -= static_cast<size_t>(n);
  }
}

int Open(const char* name, int flags, mode_t mode = 0) {
  int fd = open(name, flags | O_CLOEXEC, mode);
  if (fd < 0) Fail(name);
  return fd;
}

void SyncDirectory() {
  int dir = Open(".", O_RDONLY | O_DIRECTORY);
  if (fsync(dir) != 0) Fail("fsync .");
  close(dir);
}

// Writes the first block with the tag line in place of the marker line.
void WriteTagged(int out, std::string_view block) {
  size_t marker = block.find(kMarker);
  if (marker == std::string_view::npos) {
    WriteAll(out, block.data(), block.size());
    return;
  }
  size_t start = block.rfind('\n', marker);
  start = start == std::string_view::npos ? 0 : start + 1;
  size_t end = block.find('\n', marker);
  end = end == std::string_view::npos ? block.size() : end + 1;
  WriteAll(out, block.data(), start);
  WriteAll(out, kTagLine.data(), kTagLine.size());
  WriteAll(out, block.data() + end, block.size() - end);
}

// Copies @a in to @a out block by block, the first one tagged.
void CopyTagged(int in, int out) {
  static char block[kBlock];
  bool first = true;
  for (;;) {
    ssize_t n = read(in, block, kBlock);
    if (n < 0) Fail("read");
    if (n == 0) break;
    std::string_view piece(block, static_cast<size_t>(n));
    if (first) {
      WriteTagged(out, piece);
    } else {
      WriteAll(out, piece.data(), piece.size());
    }
    first = false;
  }
}

// Opens a new file beside @a name, to take its place once written.
int OpenBeside(const char* name, std::string* temp) {
  *temp = std::string(name) + ".floor";
  return Open(temp->c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
}

// Syncs the new file, renames it over @a name and syncs the directory: how
// a file is replaced safely.
void PutInPlace(int fd, const std::string& temp, const char* name) {
  if (fsync(fd) != 0) Fail("fsync");
  close(fd);
  if (rename(temp.c_str(), name) != 0) Fail("rename");
  SyncDirectory();
}

// The dupe list saved as JQT saves it: the new tag in front, the oldest
// gone, written whole under a new name and renamed over the old file.
void SaveDupes(const char* dupes) {
  int in = Open(dupes, O_RDONLY);
  static char list[kBlock];
  ssize_t n = read(in, list + 4, kBlock - 4);
  if (n < 0) Fail("read dupes");
  close(in);
  std::memset(list, 0, 4);
  std::string temp;
  int out = OpenBeside(dupes, &temp);
  WriteAll(out, list, static_cast<size_t>(n));
  PutInPlace(out, temp, dupes);
}

int Pick() {
  int offsets = Open("JQT.OFS", O_RDONLY);
  struct stat st;
  if (fstat(offsets, &st) != 0) Fail("fstat");
  uint64_t count =
      (static_cast<uint64_t>(st.st_size) - kOffsetHeader) / kOffsetRecord;
  if (count == 0) Fail("JQT.OFS holds no records");
  uint64_t k = static_cast<uint64_t>(std::time(nullptr)) % count;
  unsigned char record[kOffsetRecord];
  if (pread(offsets, record, sizeof record,
            static_cast<off_t>(kOffsetHeader + k * kOffsetRecord)) !=
      static_cast<ssize_t>(sizeof record)) {
    Fail("pread JQT.OFS");
  }
  close(offsets);
  uint64_t offset = 0;
  for (int i = 4; i >= 0; --i) offset = (offset << 8) | record[i];
  int source = Open("JQT.SRC", O_RDONLY);
  char text[4096];
  ssize_t got = pread(source, text, sizeof text, static_cast<off_t>(offset));
  if (got < 0) Fail("pread JQT.SRC");
  close(source);
  // The tag runs from the line after the separator to the next one.
  std::string_view view(text, static_cast<size_t>(got));
  size_t start = view.find('\n');
  start = start == std::string_view::npos ? 0 : start + 1;
  size_t end = view.find("\n*", start);
  end = end == std::string_view::npos ? view.size() : end + 1;
  int out = Open("JQT.!!!", O_WRONLY | O_CREAT | O_TRUNC, 0644);
  WriteAll(out, "JQT ", 4);
  WriteAll(out, view.data() + start, end - start);
  close(out);
  return 0;
}

int Merge(const char* message, const char* dupes) {
  int in = Open(message, O_RDONLY);
  std::string temp;
  int out = OpenBeside(message, &temp);
  CopyTagged(in, out);
  close(in);
  PutInPlace(out, temp, message);
  SaveDupes(dupes);
  return 0;
}

int Filter(const char* dupes) {
  CopyTagged(STDIN_FILENO, STDOUT_FILENO);
  struct stat st;
  if (fstat(STDOUT_FILENO, &st) != 0) Fail("fstat standard output");
  if (S_ISREG(st.st_mode) && fsync(STDOUT_FILENO) != 0) Fail("fsync");
  SaveDupes(dupes);
  return 0;
}

// Writes @a size bytes to a new file beside @a name, syncs it and renames
// it over @a name.
void WriteFileOf(const char* name, uint64_t size) {
  static char piece[64 * 1024];
  std::memset(piece, 'x', sizeof piece);
  std::string temp;
  int out = OpenBeside(name, &temp);
  for (uint64_t done = 0; done < size;) {
    size_t n =
        static_cast<size_t>(std::min<uint64_t>(sizeof piece, size - done));
    WriteAll(out, piece, n);
    done += n;
  }
  if (fsync(out) != 0) Fail("fsync");
  close(out);
  if (rename(temp.c_str(), name) != 0) Fail("rename");
}

int Output(const char* indexBytes, const char* offsetBytes) {
  WriteFileOf("floor.tag", std::strtoull(indexBytes, nullptr, 10));
  WriteFileOf("floor.ofs", std::strtoull(offsetBytes, nullptr, 10));
  SyncDirectory();
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::string_view mode = argc > 1 ? argv[1] : "";
  if (mode == "pick" && argc == 2) return Pick();
  if (mode == "merge" && argc == 4) return Merge(argv[2], argv[3]);
  if (mode == "filter" && argc == 3) return Filter(argv[2]);
  if (mode == "output" && argc == 4) return Output(argv[2], argv[3]);
  std::fprintf(
      stderr,
      "usage: floors pick | floors merge MESSAGE DUPES | "
      "floors filter DUPES | floors output INDEX_BYTES OFFSET_BYTES\n");
  return 2;
}
