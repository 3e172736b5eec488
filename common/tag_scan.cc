#include "common/tag_scan.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "common/separator_scan.h"

namespace jqt {

namespace {

// The bytes the bulk scan takes at a time: its output arrays hold every
// separator line that fits in them.
constexpr size_t kScanPiece = 16 * 1024;

// The source is mapped in windows of up to a GiB, which cost address space
// only: the system is given the pages of each part back once it is
// scanned, since the pages mapped count as the program's memory. Fewer,
// larger windows mean fewer waits for every thread to finish one.
constexpr size_t kMapWindow = size_t{1} << 30;
constexpr size_t kReleasePart = 1024 * 1024;

// A thread takes half a MiB at a time: handing parts over costs little
// next to scanning them, and the pages of the parts in flight stay a few
// MiB (whole MiBs measured slower, with half as much memory again). A
// thread holds what it finds in a part up to kPartFinds separator lines;
// the rest of a part with more (a source of nothing but short tags) is
// scanned as it is handed on, so the parts in flight hold little whatever
// the source.
constexpr size_t kThreadPart = 512 * 1024;
constexpr size_t kPartFinds = 32 * 1024;

// Below a few MiB, starting threads costs more than they save.
constexpr size_t kThreadedFrom = 4 * 1024 * 1024;

// Past eight threads the scan waits on memory, not on the processors.
constexpr size_t kMostThreads = 8;

// What the scan hands on. Place 0 of the arrays holds the latest separator
// line, held back until a later one shows that it is not the file's last
// line; a scan writes its finds from place 1 on, so that the one held back
// goes out with them in one piece.
struct TagStarts {
  const TakeTagStarts* take = nullptr;
  std::vector<int64_t> lines =
      std::vector<int64_t>(SeparatorCapacity(kScanPiece) + 1);
  std::vector<int64_t> offsets =
      std::vector<int64_t>(SeparatorCapacity(kScanPiece) + 1);
  bool holding = false;
  int64_t separatorCount = 0;
};

// Hands on the @a found separator lines in places 1 on, behind the one
// held back, and holds back the last of them.
void HandOn(TagStarts& starts, size_t found, int64_t linesScanned) {
  if (found == 0) {
    (*starts.take)(linesScanned, nullptr, nullptr, 0);
    return;
  }
  // The first line begins at the file's start, a byte-order mark before
  // its text included, as the reader and the offset file have it.
  if (starts.lines[1] == 1) starts.offsets[1] = 0;
  size_t from = starts.holding ? 0 : 1;
  (*starts.take)(linesScanned, starts.lines.data() + from,
                 starts.offsets.data() + from, found - from);
  starts.lines[0] = starts.lines[found];
  starts.offsets[0] = starts.offsets[found];
  starts.holding = true;
  starts.separatorCount += static_cast<int64_t>(found);
}

// Scans the next @a size bytes of the source on this thread.
void ScanBlock(const char* data, size_t size, SeparatorScanState& state,
               TagStarts& starts) {
  for (size_t at = 0; at < size && !state.ended; at += kScanPiece) {
    size_t found =
        ScanSeparators(data + at, std::min(kScanPiece, size - at), &state,
                       starts.lines.data() + 1, starts.offsets.data() + 1);
    HandOn(starts, found, LinesScanned(state));
  }
}

// Scans a mapped window on this thread, giving its pages back as it goes.
void ScanWindow(FileSystem& fileSystem, const char* data, size_t size,
                SeparatorScanState& state, TagStarts& starts) {
  for (size_t at = 0; at < size && !state.ended; at += kReleasePart) {
    size_t part = std::min(kReleasePart, size - at);
    ScanBlock(data + at, part, state, starts);
    fileSystem.ReleaseWindowPart(data + at, part);
  }
}

// What a thread found in one part of a window: its line numbers counted
// from the part's start and its offsets from the part's first byte, which
// fit 32 bits and so keep the parts in flight small.
struct PartScan {
  std::vector<uint32_t> lines;
  std::vector<uint32_t> offsets;
  // Begun at the part with no line ends; where the thread stopped, short
  // of the part's end when it found too many separator lines.
  SeparatorScanState state;
  size_t part = 0;
  bool done = false;
};

// The threads that scan the parts of a window and what they share. A
// thread claims the next part when a place for what it finds is free: the
// parts in flight are at most as many as the places. Only the calling
// thread calls the platform; the others only read the window.
struct ThreadedScan {
  const TagScanSeams* seams = nullptr;
  size_t partSize = kThreadPart;
  std::mutex mutex;
  std::condition_variable work;      // a part to claim, or stopping
  std::condition_variable partDone;  // a part scanned
  std::vector<PartScan> places;
  std::vector<std::thread> threads;
  // The window being scanned, set while no part of it is claimed.
  const char* data = nullptr;
  size_t size = 0;       // its bytes
  int64_t start = 0;     // where in the file data[0] stands
  char before = '\n';    // the byte before data[0]
  size_t parts = 0;      // the parts of the window that may be claimed
  size_t firstPart = 0;  // the number over the whole scan of its part 0
  size_t claimed = 0;    // the parts of the window claimed
  size_t handedOn = 0;   // the parts of the window handed on
  size_t inFlight = 0;   // claimed and not yet done
  bool stopping = false;
};

// Scans one part on a scanning thread.
void ScanPart(const char* data, size_t size, int64_t start, char before,
              PartScan& part, int64_t* lines, int64_t* offsets) {
  part.lines.clear();
  part.offsets.clear();
  part.lines.reserve(kPartFinds);
  part.offsets.reserve(kPartFinds);
  part.state = SeparatorScanState();
  part.state.offset = start;
  part.state.last = before;
  for (size_t at = 0; at < size && !part.state.ended; at += kScanPiece) {
    if (part.lines.size() + SeparatorCapacity(kScanPiece) > kPartFinds) break;
    size_t piece = std::min(kScanPiece, size - at);
    size_t found =
        ScanSeparators(data + at, piece, &part.state, lines, offsets);
    for (size_t i = 0; i < found; ++i) {
      part.lines.push_back(static_cast<uint32_t>(lines[i]));
      part.offsets.push_back(static_cast<uint32_t>(offsets[i] - start));
    }
  }
}

void RunScanThread(ThreadedScan& scan) {
  std::vector<int64_t> lines(SeparatorCapacity(kScanPiece));
  std::vector<int64_t> offsets(SeparatorCapacity(kScanPiece));
  std::unique_lock lock(scan.mutex);
  for (;;) {
    scan.work.wait(lock, [&scan] {
      return scan.stopping ||
             (scan.claimed < scan.parts &&
              scan.claimed < scan.handedOn + scan.places.size());
    });
    if (scan.stopping) return;
    size_t index = scan.claimed++;
    ++scan.inFlight;
    PartScan& place = scan.places[index % scan.places.size()];
    size_t at = index * scan.partSize;
    const char* data = scan.data + at;
    int64_t start = scan.start + static_cast<int64_t>(at);
    char before = at == 0 ? scan.before : data[-1];
    size_t size = std::min(scan.partSize, scan.size - at);
    size_t number = scan.firstPart + index;
    lock.unlock();
    if (scan.seams->beforePart) scan.seams->beforePart(number);
    ScanPart(data, size, start, before, place, lines.data(), offsets.data());
    if (scan.seams->afterPart) scan.seams->afterPart(number);
    lock.lock();
    place.part = index;
    place.done = true;
    --scan.inFlight;
    // Only the calling thread waits for parts: for the next one to hand
    // on, or for the last one in flight.
    if (index == scan.handedOn || scan.inFlight == 0) {
      scan.partDone.notify_one();
    }
  }
}

// Stops the threads once they are done with the parts they hold; the
// window stays mapped until then.
void StopThreads(ThreadedScan& scan) {
  {
    std::lock_guard lock(scan.mutex);
    scan.stopping = true;
  }
  scan.work.notify_all();
  for (std::thread& thread : scan.threads) {
    if (thread.joinable()) thread.join();
  }
}

// Hands on what a part found, its numbers counted on from the scan's, and
// moves the scan's state past the part.
void HandOnPart(const PartScan& part, int64_t partStart,
                SeparatorScanState& state, TagStarts& starts) {
  int64_t lineEnds = state.lineEnds;
  SeparatorScanState after = state;
  after.lineEnds += part.state.lineEnds;
  after.offset = part.state.offset;
  after.ended = part.state.ended;
  if (part.state.offset > partStart) {
    after.last = part.state.last;
    after.sawText = true;
  }
  int64_t linesScanned = LinesScanned(after);
  const size_t count = part.lines.size();
  if (count == 0) HandOn(starts, 0, linesScanned);
  const size_t room = starts.lines.size() - 1;
  for (size_t at = 0; at < count; at += room) {
    size_t piece = std::min(room, count - at);
    for (size_t i = 0; i < piece; ++i) {
      starts.lines[1 + i] = lineEnds + part.lines[at + i];
      starts.offsets[1 + i] = partStart + part.offsets[at + i];
    }
    HandOn(starts, piece, linesScanned);
  }
  state = after;
}

// Scans a mapped window on the threads, handing on part after part in
// order as each is done and giving its pages back.
void ScanWindowOnThreads(FileSystem& fileSystem, ThreadedScan& scan,
                         const char* data, size_t size,
                         SeparatorScanState& state, TagStarts& starts) {
  const size_t parts = (size + scan.partSize - 1) / scan.partSize;
  {
    std::lock_guard lock(scan.mutex);
    scan.data = data;
    scan.size = size;
    scan.start = state.offset;
    scan.before = state.last;
    scan.parts = parts;
    scan.claimed = 0;
    scan.handedOn = 0;
  }
  scan.work.notify_all();
  for (size_t index = 0; index < parts && !state.ended; ++index) {
    size_t at = index * scan.partSize;
    size_t partSize = std::min(scan.partSize, size - at);
    PartScan& place = scan.places[index % scan.places.size()];
    bool ownPart = false;
    {
      std::unique_lock lock(scan.mutex);
      // A part no thread has taken yet is scanned here rather than waited
      // for: with the processors busy with other work, the threads may
      // come late, and the scan then goes on at one thread's speed.
      ownPart = scan.claimed == index;
      if (ownPart) {
        ++scan.claimed;
      } else {
        scan.partDone.wait(lock, [&place, index] {
          return place.done && place.part == index;
        });
      }
    }
    if (ownPart) {
      if (scan.seams->beforePart)
        scan.seams->beforePart(scan.firstPart + index);
      ScanBlock(data + at, partSize, state, starts);
      if (scan.seams->afterPart) scan.seams->afterPart(scan.firstPart + index);
    } else {
      HandOnPart(place, scan.start + static_cast<int64_t>(at), state, starts);
      // The rest of a part that its thread left, scanned here.
      size_t scanned = static_cast<size_t>(state.offset - scan.start) - at;
      if (!state.ended && scanned < partSize) {
        ScanBlock(data + at + scanned, partSize - scanned, state, starts);
      }
    }
    fileSystem.ReleaseWindowPart(data + at, partSize);
    {
      std::lock_guard lock(scan.mutex);
      place.done = false;
      ++scan.handedOn;
    }
    scan.work.notify_one();
  }
  // A Ctrl-Z ends the source: the parts after it are not claimed, and
  // those claimed already are waited for, since they read the window.
  std::unique_lock lock(scan.mutex);
  scan.parts = scan.claimed;
  scan.partDone.wait(lock, [&scan] { return scan.inFlight == 0; });
  for (size_t index = scan.handedOn; index < scan.claimed; ++index) {
    scan.places[index % scan.places.size()].done = false;
  }
  scan.firstPart += parts;
  scan.data = nullptr;
}

// The threads a window of @a size bytes is scanned on.
size_t ChooseThreads(Process& process, const TagScanSeams& seams, size_t size) {
  size_t from = seams.threadedFrom != 0 ? seams.threadedFrom : kThreadedFrom;
  if (size < from) return 1;
  if (seams.threads != 0) return seams.threads;
  return std::clamp<size_t>(process.CountProcessors(), 1, kMostThreads);
}

// Starts the threads, unless they run already.
void StartThreads(ThreadedScan& scan, size_t count) {
  if (!scan.threads.empty()) return;
  // A place more than threads: a thread that is done can go on with the
  // next part while the one before waits to be handed on.
  scan.places.resize(count + 1);
  for (size_t i = 0; i < count; ++i) {
    scan.threads.emplace_back(RunScanThread, std::ref(scan));
  }
}

// The scan's window, given back whatever ends the scan; a failure to give
// it back when the scan goes on is the caller's to report.
struct MappedWindow {
  FileSystem* fileSystem = nullptr;
  const char* data = nullptr;
  size_t size = 0;
  ~MappedWindow() {
    if (data != nullptr) (void)fileSystem->UnmapWindow(data, size);
  }
};

// Scans the source window by window as the system maps it; false when it
// cannot be mapped from @a state's place on, which is then to be read.
bool ScanMapped(TextReader& source, SeparatorScanState& state,
                TagStarts& starts, const TagScanSeams& seams) {
  Runtime& runtime = *source.runtime;
  FileSystem& fileSystem = *runtime.fileSystem;
  Process& process = *runtime.process;
  ThreadedScan scan;
  scan.seams = &seams;
  if (seams.partSize != 0) scan.partSize = seams.partSize;
  // Declared after the threads, so gone before them: the threads are
  // stopped first, whatever ends the scan, even a failure that ends the
  // run without coming back here.
  MappedWindow window{&fileSystem};
  RescueScope stopThreads(runtime, [&scan] { StopThreads(scan); });
  struct Stopper {
    ThreadedScan& scan;
    ~Stopper() { StopThreads(scan); }
  } stopper{scan};
  while (!state.ended) {
    const char* data = nullptr;
    size_t mapped = 0;
    if (fileSystem.MapWindow(source.file, state.offset, kMapWindow, &data,
                             &mapped) != kDosOk) {
      return false;
    }
    if (mapped == 0) break;
    window.data = data;
    window.size = mapped;
    size_t threads = ChooseThreads(process, seams, mapped);
    if (threads > 1) {
      StartThreads(scan, threads);
      ScanWindowOnThreads(fileSystem, scan, data, mapped, state, starts);
    } else {
      ScanWindow(fileSystem, data, mapped, state, starts);
    }
    window.data = nullptr;
    CheckIo(runtime, fileSystem.UnmapWindow(data, mapped),
            SiteOf(source.site, FileOp::kRead));
  }
  return true;
}

// Reads the rest of the source from @a state's place through the
// reader's buffer.
void ScanRead(TextReader& source, SeparatorScanState& state,
              TagStarts& starts) {
  Runtime& runtime = *source.runtime;
  CheckIo(runtime, runtime.fileSystem->SeekFile(source.file, state.offset),
          SiteOf(source.site, FileOp::kSeek));
  while (!state.ended) {
    size_t got = 0;
    CheckIo(runtime,
            runtime.fileSystem->ReadFile(source.file, source.buffer.get(),
                                         kReadBufferSize, &got),
            SiteOf(source.site, FileOp::kRead));
    if (got == 0) break;
    ScanBlock(source.buffer.get(), got, state, starts);
  }
}

}  // namespace

TagScanResult ScanTagStarts(TextReader& source, int64_t linesBefore,
                            const TakeTagStarts& take,
                            const TagScanSeams& seams) {
  TagStarts starts;
  starts.take = &take;
  SeparatorScanState state;
  // As after that many lines, each ended by an LF.
  state.lineEnds = linesBefore;
  state.sawText = linesBefore > 0;
  // The scan begins where the reader's first line does: past a byte-order
  // mark, as at a line start.
  if (DroppedByteOrderMark(source)) {
    state.offset = static_cast<int64_t>(kByteOrderMark.size());
  }
  if (!ScanMapped(source, state, starts, seams))
    ScanRead(source, state, starts);
  TagScanResult result;
  result.linesScanned = LinesScanned(state);
  result.separatorCount = starts.separatorCount;
  // The latest separator line begins a tag unless it is the file's last
  // line.
  if (starts.holding && starts.lines[0] != result.linesScanned) {
    take(result.linesScanned, starts.lines.data(), starts.offsets.data(), 1);
  } else {
    take(result.linesScanned, nullptr, nullptr, 0);
  }
  return result;
}

}  // namespace jqt
