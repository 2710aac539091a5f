#include "platform/loadable_module.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <future>
#include <vector>

#include "platform/pdf_parser.h"
#include "temp_folder.h"

namespace vantle::platform {
namespace {

namespace fs = std::filesystem;

const fs::path kPdfModuleFile = LoadableModule::inProgramFolder(kPdfModule);

// The message of the ModuleUnavailable that `symbol` throws ("" when it throws none).
std::string failureOf(LoadableModule& module, const char* symbol) {
  try {
    module.symbol(symbol);
  } catch (const ModuleUnavailable& e) {
    return e.what();
  }
  return "";
}

TEST(LoadableModuleTest, TheBuildPutsModulesInTheProgramsModuleFolder) {
  EXPECT_EQ(kPdfModuleFile.parent_path().filename(), "vantle");
  EXPECT_EQ(kPdfModuleFile.filename(), "pdf.so");
  EXPECT_TRUE(fs::is_regular_file(kPdfModuleFile)) << kPdfModuleFile;
}

TEST(LoadableModuleTest, ThreadsAtTheFirstUseShareOneLoad) {
  LoadableModule module(kPdfModuleFile);
  std::vector<std::future<void*>> lookups;
  for (int i = 0; i < 8; ++i)
    lookups.push_back(std::async(std::launch::async, [&] { return module.symbol(kPdfParserFactory); }));
  void* first = lookups.front().get();
  ASSERT_NE(first, nullptr);
  for (std::size_t i = 1; i < lookups.size(); ++i) EXPECT_EQ(lookups[i].get(), first);

  const PdfParser* parser = module.function<PdfParserFactory>(kPdfParserFactory)();
  ASSERT_NE(parser, nullptr);
  EXPECT_EQ(parser->open("not a document"), nullptr);
}

TEST(LoadableModuleTest, AModuleThatCannotBeUsedIsAnErrorNamingTheFileAndCause) {
  test_support::TempFolder temp("module-test");
  const fs::path junk = fs::path(temp.path()) / "junk.so";
  std::ofstream(junk) << "not a shared library";
  struct Case {
    fs::path file;
    const char* symbol;
    const char* cause;
  };
  const std::vector<Case> cases = {
      {fs::path(temp.path()) / "missing.so", kPdfParserFactory, "No such file"},
      {junk, kPdfParserFactory, "cannot be loaded"},
      {kPdfModuleFile, "no_such_symbol", "has no no_such_symbol"},
      {fs::path(), kPdfParserFactory, "cannot be found"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    LoadableModule module(c.file);
    const std::string failure = failureOf(module, c.symbol);
    EXPECT_NE(failure.find(c.file.string()), std::string::npos) << failure;
    EXPECT_NE(failure.find(c.cause), std::string::npos) << failure;
  }
}

TEST(LoadableModuleTest, AFailedLoadIsNotRetried) {
  test_support::TempFolder temp("module-test");
  const fs::path file = fs::path(temp.path()) / "late.so";
  LoadableModule module(file);
  EXPECT_NE(failureOf(module, kPdfParserFactory), "");
  fs::copy_file(kPdfModuleFile, file);
  EXPECT_NE(failureOf(module, kPdfParserFactory), "");
}

}  // namespace
}  // namespace vantle::platform
