#include "inserter/user_dupes.h"

#include "common/library_files.h"
#include "common/sites.h"
#include "inserter/file_checks.h"
#include "inserter/run.h"

namespace jqt {

namespace {

// The user's state directory for the programs: $XDG_STATE_HOME/jqt, or
// ~/.local/state/jqt where that is unset, empty or not a full path (the
// base directory rule reads such a value as unset). Empty without either.
std::string StateDirectory(Process& process) {
  std::string state = process.GetEnvironmentValue("XDG_STATE_HOME");
  if (state.empty() || state[0] != '/') {
    std::string home = process.GetEnvironmentValue("HOME");
    if (home.empty() || home[0] != '/') return {};
    state = home + "/.local/state";
  }
  while (state.size() > 1 && state.back() == '/') state.pop_back();
  return state + "/jqt";
}

// The directory part of @a name, its separator kept.
std::string DirectoryPartOf(const std::string& name) {
  size_t separator = name.rfind('/');
  return separator == std::string::npos ? std::string()
                                        : name.substr(0, separator + 1);
}

}  // namespace

std::string UserDupeDirectory(Run& run) {
  FileSystem& fileSystem = *run.runtime.fileSystem;
  Process& process = *run.runtime.process;
  std::string state = StateDirectory(process);
  if (state.empty()) return {};
  // The library as the system reaches it, so that every path to one
  // library (a link, a relative name) leads to the same history.
  std::string library;
  if (fileSystem.GetRealDirectory(run.settings.libraryPath, &library) !=
          kDosOk ||
      library.empty() || library[0] != '/') {
    return {};
  }
  if (library.back() != '/') library += '/';
  return state + library;
}

std::string FindUserDupeFile(Run& run, const std::string& libraryDupeName,
                             const std::string& leaf) {
  FileSystem& fileSystem = *run.runtime.fileSystem;
  Process& process = *run.runtime.process;
  if (StateDirectory(process).empty()) return {};
  // The library's own file first: where the user may write it, as in most
  // runs, the library's directory is not resolved for the user's at all.
  FileId file = kNoFile;
  IoResult code = fileSystem.OpenForUpdate(libraryDupeName, &file);
  if (code == kDosOk) {
    (void)fileSystem.CloseFile(file);
    return {};
  }
  // Only a dupe file the user may not write (read-only, another user's, on
  // a read-only file system) is kept apart; any other failure is the
  // library's own and is met where the file is read.
  if (code != kDosAccessDenied) return {};
  std::string directory = UserDupeDirectory(run);
  if (directory.empty()) return {};
  return directory + leaf;
}

bool PrepareUserDupeFile(Run& run, const std::string& userFile) {
  Runtime& runtime = run.runtime;
  if (runtime.fileSystem->ProbeFile(userFile) == kDosOk) return true;
  std::string directory = DirectoryPartOf(userFile);
  CheckIo(runtime, runtime.fileSystem->MakePrivateDirectories(directory),
          SiteOf(sites::kUserDupes, FileOp::kOpen));
  // The run took its locks before the directory was there: runs at once on
  // this library wait for each other on the library's lock meanwhile, and
  // from here on on this one too.
  LockDirectoriesOf(runtime, {userFile});
  return false;
}

}  // namespace jqt
