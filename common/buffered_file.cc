#include "common/buffered_file.h"

#include <utility>

namespace jqt {

namespace {

void WriteOut(BufferedFile& out, std::string_view bytes) {
  CheckIo(
      *out.runtime,
      out.runtime->fileSystem->WriteFile(out.file, bytes.data(), bytes.size()),
      SiteOf(out.site, FileOp::kWrite));
}

}  // namespace

void StartBufferedFile(BufferedFile& out, Runtime& runtime, FileId file,
                       Site site) {
  out.runtime = &runtime;
  out.file = file;
  out.site = site;
  out.buffer.clear();
  out.cutAtClose = false;
}

void OpenBufferedFile(BufferedFile& out, Runtime& runtime,
                      std::string_view name, NameKind kind, WriteStart start,
                      Site site) {
  FileSystem& fileSystem = *runtime.fileSystem;
  bool overOldBytes = start == WriteStart::kOverOldBytes;
  FileId file = kNoFile;
  IoResult code = overOldBytes ? fileSystem.RewriteFile(name, kind, &file)
                               : fileSystem.CreateFile(name, kind, &file);
  CheckIo(runtime, code, SiteOf(site, FileOp::kOpen));
  StartBufferedFile(out, runtime, file, site);
  out.cutAtClose = overOldBytes;
}

void WriteBytes(BufferedFile& out, std::string_view bytes) {
  if (out.buffer.size() + bytes.size() > kWriteBufferSize) {
    FlushBufferedFile(out);
    // More than a buffer's worth goes out as it is, not through it.
    if (bytes.size() > kWriteBufferSize) {
      WriteOut(out, bytes);
      return;
    }
  }
  if (out.buffer.capacity() < kWriteBufferSize) {
    out.buffer.reserve(kWriteBufferSize);
  }
  out.buffer.append(bytes);
}

void FlushBufferedFile(BufferedFile& out) {
  if (out.buffer.empty()) return;
  WriteOut(out, out.buffer);
  out.buffer.clear();
}

void SyncBufferedFile(BufferedFile& out) {
  FlushBufferedFile(out);
  // A file rewritten in place is cut before it is synced, so that its new
  // end reaches the disk as well. Once cut, no old byte lies past what was
  // written, whatever is written after.
  if (out.cutAtClose) {
    CheckIo(*out.runtime, out.runtime->fileSystem->CutFile(out.file),
            SiteOf(out.site, FileOp::kWrite));
    out.cutAtClose = false;
  }
  CheckIo(*out.runtime, out.runtime->fileSystem->SyncFile(out.file),
          SiteOf(out.site, FileOp::kSync));
}

void CloseBufferedFile(BufferedFile& out) {
  FlushBufferedFile(out);
  if (out.cutAtClose) {
    CheckIo(*out.runtime, out.runtime->fileSystem->CutFile(out.file),
            SiteOf(out.site, FileOp::kWrite));
  }
  // Marked closed first: a failed close still frees the descriptor, and a
  // rescue must not close it again.
  FileId file = std::exchange(out.file, kNoFile);
  CheckIo(*out.runtime, out.runtime->fileSystem->CloseFile(file),
          SiteOf(out.site, FileOp::kClose));
}

}  // namespace jqt
