// An open file with a write buffer in front of it: the plumbing that text
// files and record files share. Writes collect in the buffer and go to the
// file in large pieces; every failure ends the run with its code, reported
// at the file's site.
#ifndef JQT_COMMON_BUFFERED_FILE_H_
#define JQT_COMMON_BUFFERED_FILE_H_

#include <cstddef>
#include <string>
#include <string_view>

#include "common/runtime.h"

namespace jqt {

/// How much a file collects before it is written out.
constexpr size_t kWriteBufferSize = 64 * 1024;

struct BufferedFile {
  Runtime* runtime = nullptr;
  FileId file = kNoFile;
  Site site;
  std::string buffer;       // written bytes not yet in the file
  bool cutAtClose = false;  // rewritten in place: ends where writing ended
};

/// Takes over @a file, opened or created by the caller, reporting at
/// @a site. The buffer is allocated by the first write: a file that is
/// only read needs none.
void StartBufferedFile(BufferedFile& out, Runtime& runtime, FileId file,
                       Site site);

/// How a file opened for writing starts.
enum class WriteStart {
  kEmptied,       // created, any file of that name emptied first
  kOverOldBytes,  // written over its old bytes (created when missing);
                  // closing it cuts off what the new bytes did not cover:
                  // for a file that is only written, start to end
};

/// Opens @a name for writing as @a start says and takes it over.
void OpenBufferedFile(BufferedFile& out, Runtime& runtime,
                      std::string_view name, NameKind kind, WriteStart start,
                      Site site);

/// Writes @a bytes behind what was written before.
void WriteBytes(BufferedFile& out, std::string_view bytes);

/// Writes out what is buffered.
void FlushBufferedFile(BufferedFile& out);

/// Writes out what is buffered and forces it to the disk.
void SyncBufferedFile(BufferedFile& out);

/// Writes out what is buffered and closes the file.
void CloseBufferedFile(BufferedFile& out);

}  // namespace jqt

#endif  // JQT_COMMON_BUFFERED_FILE_H_
