// Where each failure report of the two programs points: one site for each
// file the programs open, erase or rename. A file's operations report at
// its site plus the operation's number (FileOp), so the sites stand
// 0x10 apart and no report can be taken for another's.
#ifndef JQT_COMMON_SITES_H_
#define JQT_COMMON_SITES_H_

#include "common/runtime.h"

namespace jqt::sites {

// The compiler.
constexpr Site kCompilerSource{0x0001, 0x0010};
constexpr Site kCompilerIndex{0x0001, 0x0020};
constexpr Site kCompilerDupes{0x0001, 0x0030};
// The offset file reports only a name too long for it: any other failure
// of that cache leaves the library without one.
constexpr Site kCompilerOffsets{0x0001, 0x0040};

// The locks on the directories a run shares with other runs.
constexpr Site kLockDirectories{0x0002, 0x0010};

// The tag pick and the dupe list.
constexpr Site kCountTags{0x0003, 0x0010};
constexpr Site kLoadDupes{0x0003, 0x0020};
constexpr Site kPickTag{0x0003, 0x0030};
constexpr Site kNewDupes{0x0003, 0x0040};
constexpr Site kReplaceDupes{0x0003, 0x0050};
constexpr Site kRewriteDupes{0x0003, 0x0060};
// The search of the library directory for the dupe file.
constexpr Site kFindDupes{0x0003, 0x0070};
// The tag source read for its tags, where it changed since its compile.
constexpr Site kCheckSource{0x0003, 0x0080};
// The directories above the user's own dupe file of a shared library.
constexpr Site kUserDupes{0x0003, 0x0090};

// The message scan.
constexpr Site kScanMessage{0x0004, 0x0010};

// The tag rendering.
constexpr Site kRenderSource{0x0005, 0x0010};
constexpr Site kRenderScratch{0x0005, 0x0020};

// The merge.
constexpr Site kMergeScratch{0x0006, 0x0010};
constexpr Site kLeftoverBackup{0x0006, 0x0020};
constexpr Site kMakeBackup{0x0006, 0x0030};
constexpr Site kReadBackup{0x0006, 0x0040};
constexpr Site kNewMessage{0x0006, 0x0050};
constexpr Site kEraseScratch{0x0006, 0x0060};
constexpr Site kEraseBackup{0x0006, 0x0070};

// The filter run.
constexpr Site kFilterInput{0x0007, 0x0010};
constexpr Site kFilterOutput{0x0007, 0x0020};
constexpr Site kFilterPassInput{0x0007, 0x0030};

// jqt-find.
constexpr Site kFindSource{0x0010, 0x0010};

// jqt-add.
constexpr Site kAddInput{0x0011, 0x0010};
constexpr Site kAddSource{0x0011, 0x0020};
constexpr Site kAddNewSource{0x0011, 0x0030};
constexpr Site kAddCompile{0x0011, 0x0040};

/// Every site above, for the test that no two reports meet.
constexpr Site kAll[] = {
    kCompilerSource,  kCompilerIndex,   kCompilerDupes, kCompilerOffsets,
    kLockDirectories, kCountTags,       kLoadDupes,     kPickTag,
    kNewDupes,        kReplaceDupes,    kRewriteDupes,  kFindDupes,
    kCheckSource,     kScanMessage,     kRenderSource,  kRenderScratch,
    kMergeScratch,    kLeftoverBackup,  kMakeBackup,    kReadBackup,
    kNewMessage,      kEraseScratch,    kEraseBackup,   kFilterInput,
    kFilterOutput,    kFilterPassInput, kFindSource,    kAddInput,
    kAddSource,       kAddNewSource,    kAddCompile,    kUserDupes,
};

}  // namespace jqt::sites

#endif  // JQT_COMMON_SITES_H_
