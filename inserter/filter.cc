#include "inserter/filter.h"

#include "common/sites.h"
#include "inserter/render.h"
#include "inserter/run.h"

namespace jqt {

void StartFilterRun(Run& run) {
  Platform& platform = *run.runtime.platform;
  // The library is named from the directory the run was started in.
  run.settings.libraryPath = platform.FullName(run.settings.libraryPath);
  CheckIo(run.runtime, platform.StartFilter(!run.settings.outputOnly),
          SiteOf(sites::kFilterInput, FileOp::kRead));
}

void SendFilteredMessage(Run& run, const StoredName& storedMessage) {
  CheckIo(run.runtime, run.runtime.platform->SendToOutput(storedMessage, false),
          SiteOf(sites::kFilterOutput, FileOp::kWrite));
}

void SendFilteredTag(Run& run) {
  CheckIo(run.runtime,
          run.runtime.platform->SendToOutput(kScratchTagFile, true),
          SiteOf(sites::kFilterOutput, FileOp::kWrite));
}

}  // namespace jqt
