// The platform's file system, as the programs take it: its open files
// (platform/open_files.h) and its names with the locks of their
// directories (platform/names.h) in one part. A new call goes into the
// one of the two it belongs to; this header stays as it is.
#ifndef JQT_PLATFORM_FILE_SYSTEM_H_
#define JQT_PLATFORM_FILE_SYSTEM_H_

#include "platform/names.h"
#include "platform/open_files.h"

namespace jqt {

// The two are virtual bases, so that a file system made of the failing
// bases below is still one OpenFiles and one Names.
class FileSystem : public virtual OpenFiles, public virtual Names {};

/// A file system that has nothing: every call fails with
/// kDosInvalidFunction (or finds nothing), so that a platform for a test
/// or a fuzz target overrides only the calls it models.
class FailingFileSystem : public FileSystem,
                          public FailingOpenFiles,
                          public FailingNames {};

}  // namespace jqt

#endif  // JQT_PLATFORM_FILE_SYSTEM_H_
