// What JQTComp tells on standard error besides its console output: one
// summary line after a compile, warnings about a source that loses text
// or leaves no room for a dupe list, and a hint for a library path given
// without its trailing separator.
#ifndef JQT_COMPILER_COMPILE_REPORT_H_
#define JQT_COMPILER_COMPILE_REPORT_H_

#include <cstdint>
#include <string>
#include <vector>

#include "common/runtime.h"
#include "compiler/compiler.h"

namespace jqt {

/// The names a compile's lines show: the source read and the dupe file
/// made, each as the file system has it.
struct CompileNames {
  std::string source;
  std::string dupeFile;
};

/// The lines to tell after a compile that wrote @a tagCount index records
/// from @a separatorCount separator lines and a dupe file of @a listLength
/// records: the summary, then any warnings.
std::vector<std::string> DescribeCompile(const CompileNames& names,
                                         int64_t tagCount,
                                         int32_t separatorCount,
                                         uint16_t listLength);

/// Tells DescribeCompile's lines, the tag count taken from the index file.
void ReportCompile(Runtime& runtime, const CompileSettings& settings,
                   int32_t separatorCount, uint16_t listLength);

/// A library path that does not end with a separator is put in front of
/// the file names as it stands (TAGS gives TAGSJQT.SRC): gives the run the
/// hint to say so should the source not be found.
void SetPathHint(Runtime& runtime, const CompileSettings& settings);

/// Has failures name the library path as typed where no directory has it
/// (the program works with it upper-cased, as DOS did).
void SetTypedPath(Runtime& runtime, const CompileSettings& settings);

}  // namespace jqt

#endif  // JQT_COMPILER_COMPILE_REPORT_H_
