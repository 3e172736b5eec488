#include "edit/jqt_edit.h"

#include <algorithm>
#include <vector>

#include "edit/marker_scan.h"

namespace jqt {

namespace {

// Exit codes of jqt-edit's own.
constexpr int kWrongUse = 2;     // a message file that is gone
constexpr int kNotReplaced = 5;  // the message is as it was
constexpr int kNoProgram = 127;  // as the shell says for a missing command

struct EditRun {
  EditFiles* files = nullptr;
  EditProcess* process = nullptr;
  const EditSettings* settings = nullptr;
  // The message's directory, held open: every file of the run is reached
  // through it, never by a path someone could lead elsewhere meanwhile.
  DirectoryId directory = kNoDirectory;
  std::string directoryPath;
  std::string leaf;  // the message's own name in it
  FileId message = kNoFile;
  FileFacts messageFacts;
  std::string copyLeaf;
  FileId copy = kNoFile;
  FileFacts copyFacts;
};

// Says @a text in one line on the terminal and waits there for Enter, so
// that a mail client redrawing its screen at once cannot wipe it; with -n,
// or without a terminal, it goes to standard error and the run goes on.
void Say(EditRun& run, const std::string& text) {
  std::string line = "jqt-edit: " + text;
  if (!run.settings->noWait &&
      run.process->WaitForEnter(line + "; press Enter ")) {
    return;
  }
  run.process->WriteText(line + "\n", false);
}

// What JQT said on standard error about why no tag went in: the first of
// its own lines ("JQT: " and the text), the filter's name for the message
// ("-: ") taken off; @a otherwise when it said nothing of the kind.
std::string ReasonOf(const std::string& errors, const std::string& otherwise) {
  constexpr std::string_view kJqtLine = "JQT: ";
  for (size_t at = 0; at < errors.size();) {
    size_t end = errors.find('\n', at);
    if (end == std::string::npos) end = errors.size();
    std::string_view line(errors.data() + at, end - at);
    at = end + 1;
    if (!line.starts_with(kJqtLine)) continue;
    line.remove_prefix(kJqtLine.size());
    if (line.starts_with("-: ")) line.remove_prefix(3);
    while (line.ends_with('\r')) line.remove_suffix(1);
    return std::string(line);
  }
  return otherwise;
}

// "path: the system's reason" of a failed platform call, as it is told.
std::string DescribeFailure(const IoResult& failure) {
  if (failure.path.empty() && failure.reason.empty()) {
    return "failure code " + std::to_string(failure.code);
  }
  return failure.path + ": " + failure.reason;
}

// Says @a text about the message and gives @a code back.
int FailOnMessage(EditRun& run, const std::string& text, int code) {
  Say(run, run.settings->message + ": " + text);
  return code;
}

// Whether the entry @a leaf of the run's directory is the file @a facts
// were taken from, by device and inode (a link is not followed).
bool LeadsTo(EditRun& run, const std::string& leaf, const FileFacts& facts) {
  FileFacts now;
  return run.files->LookIn(run.directory, leaf, &now).ok() &&
         !now.symbolicLink && IsSameFileStamp(now.stamp, facts.stamp);
}

// Removes the copy, when its name still leads to it: a file someone else
// put under the name is theirs, and stays.
void RemoveCopy(EditRun& run) {
  if (run.copy == kNoFile) return;
  if (LeadsTo(run, run.copyLeaf, run.copyFacts)) {
    (void)run.files->RemoveIn(run.directory, run.copyLeaf);
  }
  (void)run.files->CloseFile(run.copy);
  run.copy = kNoFile;
}

// The editor setting may hold arguments of its own ("vim -c 'set tw=72'"),
// so the shell reads it as a command line, as mail clients do; the file
// name reaches it as a positional parameter, never as part of that text.
// False when the editor could not be started at all.
bool RunEditor(EditRun& run, const std::string& editor, int* exitCode) {
  std::vector<std::string> command = {"/bin/sh", "-c", editor + " \"$1\"",
                                      "jqt-edit", run.settings->message};
  IoResult ran =
      run.process->RunProgram(command, kNoFile, kNoFile, nullptr, exitCode);
  if (!ran.ok()) {
    Say(run, DescribeFailure(ran));
    *exitCode = kNoProgram;
    return false;
  }
  // The shell's codes for a command it could not find or not run.
  if (*exitCode == 126 || *exitCode == kNoProgram) {
    Say(run, run.settings->message + ": the editor (" + editor +
                 ") could not be run: it ended with " +
                 std::to_string(*exitCode));
  }
  return true;
}

// What tells whether the editor wrote the message, as mail clients tell
// it: its stamp (a write changes the change time, which cannot be set
// back), or that it is there at all.
struct MessageState {
  bool present = false;
  FileStamp stamp;
  bool operator==(const MessageState&) const = default;
};

MessageState LookAtMessage(EditRun& run) {
  EditFiles& files = *run.files;
  MessageState state;
  FileId file = kNoFile;
  FileFacts facts;
  if (!files.OpenFile(run.settings->message, &file).ok()) return state;
  if (files.GetFileFacts(file, &facts).ok()) {
    state.present = true;
    state.stamp = facts.stamp;
  }
  (void)files.CloseFile(file);
  return state;
}

// Whether the open message holds the marker line, read as JQT reads it.
bool HoldsMarker(EditRun& run) {
  const std::vector<std::string>& options = run.settings->jqtOptions;
  bool header = std::find(options.begin(), options.end(), "H") != options.end();
  MarkerScan scan;
  scan.marker = header ? "#JQH" : "#JQT";
  std::string block(64 * 1024, '\0');
  for (int64_t offset = 0;;) {
    size_t got = 0;
    // A message that cannot be read is JQT's to report.
    IoResult read = run.files->ReadFileAt(run.message, offset, block.data(),
                                          block.size(), &got);
    if (!read.ok()) return true;
    if (got == 0 || scan.found || scan.ended) break;
    ScanForMarker(scan, std::string_view(block.data(), got));
    offset += static_cast<int64_t>(got);
  }
  return FinishMarkerScan(scan);
}

// Opens the message where it lies: a symbolic link is followed to the file
// it leads to, which is the one tagged (the link stays a link).
int OpenMessage(EditRun& run) {
  EditFiles& files = *run.files;
  std::string target;
  if (!files.ResolvePath(run.settings->message, &target).ok()) {
    return FailOnMessage(run, "no such file", kWrongUse);
  }
  size_t slash = target.rfind('/');
  run.directoryPath = slash == 0 ? "/" : target.substr(0, slash);
  run.leaf = target.substr(slash + 1);
  IoResult opened = files.OpenDirectory(run.directoryPath, &run.directory);
  if (opened.ok()) {
    opened = files.OpenFileIn(run.directory, run.leaf, &run.message);
  }
  if (opened == kDosFileNotFound || opened == kDosPathNotFound) {
    return FailOnMessage(run, "no such file", kWrongUse);
  }
  if (!opened.ok()) {
    Say(run, DescribeFailure(opened));
    return kWrongUse;
  }
  IoResult looked = files.GetFileFacts(run.message, &run.messageFacts);
  if (!looked.ok()) {
    return FailOnMessage(run, DescribeFailure(looked), kNotReplaced);
  }
  return 0;
}

// In a sticky directory (such as /tmp) a file may be renamed over the
// message only by the message's owner, the directory's owner or root. JQT
// records its tag before the copy can be put in place, so that is looked
// at first: a message that could not be replaced is left alone with
// nothing recorded.
int CheckMayReplace(EditRun& run) {
  EditFiles& files = *run.files;
  EditProcess& process = *run.process;
  uint32_t user = process.UserId();
  FileFacts directory;
  if (user == 0 || !files.GetFileFacts(run.directory, &directory).ok() ||
      !directory.sticky || run.messageFacts.owner == user ||
      directory.owner == user) {
    return 0;
  }
  return FailOnMessage(run,
                       "another user's file in a sticky directory, which a "
                       "tagged copy may not replace: left as it was",
                       kNotReplaced);
}

// The facts the leftover rules decide on, of a file jqt-edit looked at.
EntryFacts EntryFactsOf(const FileFacts& facts, uint32_t user) {
  EntryFacts entry;
  if (facts.regular) entry.type = EntryFacts::Type::kFile;
  if (facts.symbolicLink) entry.type = EntryFacts::Type::kSymbolicLink;
  entry.ownedByUser = facts.owner == user;
  entry.links = facts.links;
  entry.permissions = facts.permissions;
  return entry;
}

// Removes the copies killed runs left in the message's directory
// (IsLeftoverCopy). A run still going keeps its copy, as does anyone else.
void SweepLeftovers(EditRun& run) {
  EditFiles& files = *run.files;
  EditProcess& process = *run.process;
  std::vector<std::string> names;
  if (!files.ListDirectory(run.directory, &names).ok()) return;
  for (const std::string& name : names) {
    int64_t pid = 0;
    if (name == run.leaf || !IsCopyName(name, &pid)) continue;
    bool ownProcess = pid == process.ProcessId();
    bool alive = !ownProcess && process.IsProcessAlive(pid);
    FileFacts facts;
    if (files.LookIn(run.directory, name, &facts).ok() &&
        IsLeftoverCopy(EntryFactsOf(facts, process.UserId()), ownProcess,
                       alive)) {
      (void)files.RemoveIn(run.directory, name);
    }
  }
}

// Makes the copy beside the message, exclusively under a name no entry
// has, for the user alone until it is complete.
int MakeCopy(EditRun& run) {
  EditFiles& files = *run.files;
  EditProcess& process = *run.process;
  const std::string stem =
      std::string(kCopyNamePrefix) + std::to_string(process.ProcessId()) + ".";
  constexpr int kTries = 100;
  std::string reason = "no free name";
  for (int i = 0; i < kTries; ++i) {
    std::string marks;
    IoResult drawn = process.DrawCharacters(kCopyNameMarks, &marks);
    if (!drawn.ok()) {
      reason = DescribeFailure(drawn);
      break;
    }
    run.copyLeaf = stem + marks;
    IoResult made = files.CreateFileIn(run.directory, run.copyLeaf, &run.copy);
    if (made.ok()) {
      IoResult looked = files.GetFileFacts(run.copy, &run.copyFacts);
      if (looked.ok()) return 0;
      reason = DescribeFailure(looked);
      (void)files.RemoveIn(run.directory, run.copyLeaf);
      (void)files.CloseFile(run.copy);
      run.copy = kNoFile;
      break;
    }
    reason = DescribeFailure(made);
    // An entry under the drawn name, of whatever kind, only sends it to
    // draw another.
    FileFacts taken;
    if (!files.LookIn(run.directory, run.copyLeaf, &taken).ok()) break;
  }
  Say(run,
      run.directoryPath + ": no new file can be made here (" + reason + ")");
  return kNotReplaced;
}

// JQT tags the message as a filter, from the message file to the copy. It
// is found on PATH, else beside jqt-edit. False when it could not be run
// at all (@a exitCode then says so).
bool RunJqt(EditRun& run, std::string* errors, int* exitCode) {
  EditProcess& process = *run.process;
  std::string jqt = process.FindProgram("JQT");
  if (jqt.empty()) {
    Say(run, "JQT: not found on PATH nor beside jqt-edit");
    *exitCode = kNoProgram;
    return false;
  }
  std::vector<std::string> command = {jqt};
  const std::vector<std::string>& options = run.settings->jqtOptions;
  command.insert(command.end(), options.begin(), options.end());
  // "p=P=": JQT takes out the first "p=" and then the first "P=" of the
  // argument, so these two go and any library path comes through whole.
  command.push_back("p=P=" + run.settings->library);
  command.push_back("-");
  IoResult ran =
      process.RunProgram(command, run.message, run.copy, errors, exitCode);
  if (!ran.ok()) {
    Say(run, DescribeFailure(ran));
    *exitCode = kNoProgram;
    return false;
  }
  return true;
}

// Whether the copy holds exactly what the message holds; false also when
// either cannot be read.
bool CopyIsUnchanged(EditRun& run) {
  EditFiles& files = *run.files;
  FileFacts message;
  FileFacts copy;
  if (!files.GetFileFacts(run.message, &message).ok() ||
      !files.GetFileFacts(run.copy, &copy).ok() ||
      message.stamp.size != copy.stamp.size) {
    return false;
  }
  constexpr size_t kBlock = 64 * 1024;
  std::string a(kBlock, '\0');
  std::string b(kBlock, '\0');
  for (int64_t offset = 0; offset < copy.stamp.size;) {
    size_t gotA = 0;
    size_t gotB = 0;
    if (!files.ReadFileAt(run.message, offset, a.data(), kBlock, &gotA).ok() ||
        !files.ReadFileAt(run.copy, offset, b.data(), kBlock, &gotB).ok() ||
        gotA != gotB || gotA == 0 || a.compare(0, gotA, b, 0, gotB) != 0) {
      return false;
    }
    offset += static_cast<int64_t>(gotA);
  }
  return true;
}

// Says why the tagged copy could not take the message's name.
int FailToPutInPlace(EditRun& run, const IoResult& failure) {
  return FailOnMessage(run,
                       "the tagged message could not be put in place (" +
                           DescribeFailure(failure) + ")",
                       kNotReplaced);
}

// Gives the copy the message's name. Where the system can, the two names
// are swapped in one step and then looked at: should someone have put
// another file under the copy's name in the instant after the last check,
// that file now stands under the message's name, and swapping back gives
// the message its name again, whole. The old message, under the copy's
// name after a good swap, goes.
int PutCopyInPlace(EditRun& run) {
  EditFiles& files = *run.files;
  IoResult moved = files.ExchangeIn(run.directory, run.copyLeaf, run.leaf);
  if (moved == kDosInvalidFunction) {
    moved = files.RenameIn(run.directory, run.copyLeaf, run.leaf);
  } else if (moved.ok() && !LeadsTo(run, run.leaf, run.copyFacts)) {
    (void)files.ExchangeIn(run.directory, run.copyLeaf, run.leaf);
    return FailOnMessage(run,
                         "the name of its tagged copy was given to another "
                         "file: left as it was",
                         kNotReplaced);
  } else if (moved.ok() && LeadsTo(run, run.copyLeaf, run.messageFacts)) {
    (void)files.RemoveIn(run.directory, run.copyLeaf);
  }
  if (!moved.ok()) return FailToPutInPlace(run, moved);
  return 0;
}

// Puts the tagged copy in the message's place. The tag is recorded
// already: the copy takes the message's owner, group and permission bits
// and is forced to the disk before it takes the message's name, and the
// directory after, so that a power cut leaves the whole old message or the
// whole new one under the name. The rename is made only while both names
// still lead to the files the run read and wrote.
int ReplaceMessage(EditRun& run) {
  EditFiles& files = *run.files;
  IoResult readied = files.GiveOwnerAndMode(run.copy, run.messageFacts);
  if (readied.ok()) readied = files.SyncFile(run.copy);
  if (!readied.ok()) return FailToPutInPlace(run, readied);
  if (!LeadsTo(run, run.leaf, run.messageFacts)) {
    return FailOnMessage(run,
                         "its name was given to another file while JQT ran: "
                         "left as it was",
                         kNotReplaced);
  }
  if (!LeadsTo(run, run.copyLeaf, run.copyFacts)) {
    return FailOnMessage(run,
                         "the name of its tagged copy was given to another "
                         "file: left as it was",
                         kNotReplaced);
  }
  if (int code = PutCopyInPlace(run)) return code;
  (void)files.SyncDirectory(run.directory);
  // A name swapped in the instant between the check and the rename would
  // have taken the message's name: told, never taken for the tag.
  if (!LeadsTo(run, run.leaf, run.copyFacts)) {
    return FailOnMessage(run,
                         "the name of its tagged copy was given to another "
                         "file, which took the message's name",
                         kNotReplaced);
  }
  run.copy = kNoFile;  // it is the message now
  return 0;
}

// From the edited message to the tagged one in its place.
int TagMessage(EditRun& run) {
  EditFiles& files = *run.files;
  EditProcess& process = *run.process;
  if (int code = OpenMessage(run)) return code;
  // Without a marker line there is nothing to tag: JQT is not asked.
  if (!HoldsMarker(run)) return 0;
  if (int code = CheckMayReplace(run)) return code;
  SweepLeftovers(run);
  if (int code = MakeCopy(run)) return code;
  // A hangup or a kill request that came before JQT starts ends the run.
  if (int code = process.CaughtSignalCode()) return code;
  int jqtCode = 0;
  std::string errors;
  if (!RunJqt(run, &errors, &jqtCode)) return jqtCode;
  // The marker stays in the message: the user is told why before the mail
  // client goes on with it.
  if (jqtCode != 0) {
    // 255 is JQT's break: Ctrl-C, or a hangup or kill request.
    const char* otherwise = jqtCode == 255 ? "broken off" : "a failure";
    return FailOnMessage(run,
                         "no tag went in: JQT ended with " +
                             std::to_string(jqtCode) + " (" +
                             ReasonOf(errors, otherwise) + ")",
                         jqtCode);
  }
  // JQT has recorded its tag: a signal now is not acted on, and the run
  // finishes. JQT writes the whole message, tagged or as it came in;
  // where nothing changed the message file is not touched at all.
  if (CopyIsUnchanged(run)) {
    return FailOnMessage(
        run, "no tag went in: " + ReasonOf(errors, "JQT left it as it was"), 0);
  }
  FileFacts copy;
  if (files.GetFileFacts(run.copy, &copy).ok() && copy.stamp.size == 0) {
    return FailOnMessage(run, "JQT gave no message back, left as it was",
                         kNotReplaced);
  }
  return ReplaceMessage(run);
}

}  // namespace

int RunJqtEdit(EditFiles& files, EditProcess& process,
               const EditSettings& settings, const std::string& editor) {
  EditRun run;
  run.files = &files;
  run.process = &process;
  run.settings = &settings;
  process.CatchSignals();
  // An editor that ends without writing the file (":q!", a mail client's
  // way to cancel) leaves it unchanged: nothing is tagged or recorded, so
  // that the client sees an unmodified message.
  MessageState before = LookAtMessage(run);
  int editorCode = 0;
  if (!RunEditor(run, editor, &editorCode) || editorCode != 0) {
    return editorCode;
  }
  if (before.present && LookAtMessage(run) == before) return 0;
  int code = TagMessage(run);
  RemoveCopy(run);
  return code;
}

}  // namespace jqt
