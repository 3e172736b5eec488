#include "tests/inserter_fixture.h"

#include "compiler/compiler.h"
#include "inserter/inserter.h"
#include "inserter/run_settings.h"

namespace jqt {

InserterFixture::InserterFixture() {
  UseWholePlatform(run_.runtime, platform_);
}

void InserterFixture::MakeLibrary(const std::vector<std::string>& lines,
                                  const std::string& directory, TagMode mode) {
  WriteFileBytes(directory + std::string(PrefixOf(mode)) + ".SRC",
                 CrLfLines(lines));
  // The library is made as JQTComp makes it, only without waiting for the
  // disk: how soon a run follows the source's writing decides what the
  // run reads, which some tests count on.
  TestPlatform compilerPlatform;
  compilerPlatform.skipSyncs = true;
  Runtime runtime;
  UseWholePlatform(runtime, compilerPlatform);
  CompileSettings settings;
  settings.mode = mode;
  if (!directory.empty()) settings.libraryPath = directory;
  int32_t separators = CompileIndex(runtime, settings);
  WriteInitialDupeFile(runtime, settings,
                       ChooseListLength(settings.listLengthOption, separators));
}

int InserterFixture::RunInserterWith(const std::vector<std::string>& arguments,
                                     const std::string& keys) {
  platform_.arguments = arguments;
  platform_.keys = keys;
  run_.settings = ReadCommandLine(platform_);
  int code = RunToExit([this] { RunInserter(run_); });
  // A run that ends well has closed every file it opened: one left open
  // would be one opened again and again where a run repeats a step.
  if (code == 0) {
    EXPECT_EQ(platform_.OpenFileNames(), std::vector<std::string>())
        << "files a finished run left open";
  }
  return code;
}

void InserterFixture::WriteScratchTag(const std::string& bytes) {
  WriteFileBytes("JQT.!!!", bytes);
  // Kept open for the merge, as the rendering keeps the file it wrote.
  ASSERT_EQ(platform_.OpenForReading("JQT.!!!", &accepted_.scratchFile),
            kDosOk);
  platform_.fileOps.clear();
}

void InserterFixture::ResetRun() {
  platform_ = TestPlatform();
  run_ = jqt::Run();
  accepted_ = RenderedTag();
  UseWholePlatform(run_.runtime, platform_);
}

}  // namespace jqt
