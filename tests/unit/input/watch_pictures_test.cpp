// One set of demonstration pictures over a fake capture: what is left out, secure input turning
// on between steps, a recording that ends during a capture, and files that are never overwritten.
#include "input/watch_pictures.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "run_task.h"
#include "temp_folder.h"

namespace vantle {
namespace {

const platform::ShareableDisplay kMain{1, 0, 0, 4, 3};
const platform::ShareableDisplay kSide{7, 4, 0, 2, 2};

// A task without a value, for runTask.
Awaitable<bool> ended(Awaitable<void> task) {
  co_await std::move(task);
  co_return true;
}

std::string fileText(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

class FakePictures final : public PictureSystem {
 public:
  std::vector<bool> secure;  // what each successive ask answers; false once used up
  std::string front = "com.apple.Notes";
  std::optional<platform::ShareableContent> content =
      platform::ShareableContent{{kMain, kSide},
                                 {{1, "com.apple.Notes", "Groceries"},
                                  {2, "com.google.Chrome", "Docs"},
                                  {3, std::nullopt, "Kelo is using this computer"},
                                  {4, std::nullopt, "Vantle setup guide"},
                                  {5, "ai.vantle", "Kelo is watching how you do this"}}};
  std::vector<std::string> uuids = {"11111111-1111-1111-1111-111111111111",
                                    "22222222-2222-2222-2222-222222222222"};
  std::function<void()> duringCapture = [] {};
  bool captureFails = false;
  std::vector<platform::ContentFilter> filters;

  bool secureInput() override {
    if (asked_ >= secure.size()) return false;
    return secure[asked_++];
  }
  std::string frontBundleId() override { return front; }
  Awaitable<std::optional<platform::ShareableContent>> shareableContent() override { co_return content; }
  Awaitable<platform::ImagePtr> capture(platform::ContentFilter filter,
                                        platform::StreamConfiguration configuration) override {
    filters.push_back(filter);
    duringCapture();
    if (captureFails) throw std::runtime_error("capture failed");
    auto image = std::make_shared<platform::Image>();
    image->width = configuration.width;
    image->height = configuration.height;
    image->rgb.assign(size_t{image->width} * image->height * 3, 0x40);
    co_return image;
  }
  std::string newUuid() override { return uuids.at(made_++); }

 private:
  size_t asked_ = 0, made_ = 0;
};

struct PicturesTest : ::testing::Test {
  test_support::TempFolder folder{"pictures-test"};
  FakePictures system;
  bool current = true;
  std::vector<Json> events;

  void take() {
    test_support::runTask(ended(takePictures(
        system, folder.path(), [this] { return current; },
        [this](Json e) { events.push_back(std::move(e)); })));
  }
  std::string path(int n) const { return folder.path() + "/picture-" + system.uuids.at(size_t(n)) + ".png"; }
  size_t files() const {
    return static_cast<size_t>(std::distance(std::filesystem::directory_iterator(folder.path()), {}));
  }
};

TEST_F(PicturesTest, OneFilePerDisplayInOrderLeavingOutBrowsersAndSigns) {
  take();
  ASSERT_EQ(events, (std::vector<Json>{{{"kind", "picture"}, {"path", path(0)}, {"display", 1}},
                                       {{"kind", "picture"}, {"path", path(1)}, {"display", 7}}}));
  for (int n : {0, 1}) {
    struct stat st {};
    ASSERT_EQ(::stat(path(n).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    EXPECT_EQ(fileText(path(n)).substr(0, 8), "\x89PNG\r\n\x1a\n");
  }
  ASSERT_EQ(system.filters.size(), 2u);
  EXPECT_EQ(system.filters[1].display.displayId, 7u);
  EXPECT_EQ(system.filters[1].excludingWindows, (std::vector<uint32_t>{2, 3, 4, 5}));
}

TEST_F(PicturesTest, SecureInputSkipsPicturesWhereverItTurnsOn) {
  struct Case {
    std::vector<bool> secure;  // asked at the start, then before and after each display's capture
    size_t skipped, pictures, captures;
  };
  for (const Case& c : {Case{{true}, 1, 0, 0},                          // on at the start: one event only
                        Case{{false, false, true, true}, 2, 0, 1},      // on after the first capture
                        Case{{false, true, false, false}, 1, 1, 1}}) {  // on for the first display only
    test_support::TempFolder own{"pictures-case"};
    FakePictures fake;
    fake.secure = c.secure;
    std::vector<Json> seen;
    test_support::runTask(ended(takePictures(
        fake, own.path(), [] { return true; }, [&](Json e) { seen.push_back(e); })));
    size_t skipped = 0;
    for (const auto& e : seen) skipped += e == Json{{"kind", "picture"}, {"skipped", "secure_input"}};
    EXPECT_EQ(skipped, c.skipped);
    EXPECT_EQ(seen.size() - skipped, c.pictures);
    EXPECT_EQ(fake.filters.size(), c.captures);
  }
}

TEST_F(PicturesTest, ARecordingThatEndsDuringACaptureGetsNoFileAndNoEvent) {
  system.duringCapture = [this] { current = false; };
  take();
  EXPECT_TRUE(events.empty());
  EXPECT_EQ(files(), 0u);
  EXPECT_EQ(system.filters.size(), 1u);  // the next display is not taken either
}

TEST_F(PicturesTest, NothingIsTakenForABrowserInFrontOrWithoutContent) {
  system.front = "com.google.Chrome";
  take();
  system.front = "com.apple.Notes";
  system.content.reset();
  take();
  EXPECT_TRUE(events.empty());
  EXPECT_TRUE(system.filters.empty());
}

TEST_F(PicturesTest, AFailedCaptureEndsTheSetQuietly) {
  system.captureFails = true;
  take();
  EXPECT_TRUE(events.empty());
  EXPECT_EQ(system.filters.size(), 1u);
}

TEST_F(PicturesTest, AFileNameThatExistsIsNeverOverwrittenAndEndsTheSet) {
  system.uuids = {"11111111-1111-1111-1111-111111111111", "11111111-1111-1111-1111-111111111111"};
  std::ofstream(path(0)) << "earlier";
  ::chmod(path(0).c_str(), 0644);
  take();
  EXPECT_TRUE(events.empty());
  EXPECT_EQ(fileText(path(0)), "earlier");
  EXPECT_EQ(files(), 1u);
  EXPECT_EQ(system.filters.size(), 1u);
}

TEST(WritePicture, AnImageThatCannotBeEncodedWritesNothing) {
  test_support::TempFolder folder{"pictures-empty"};
  EXPECT_EQ(writePicture(platform::Image{}, folder.path(), "A").outcome, PictureFile::notEncoded);
  EXPECT_TRUE(std::filesystem::is_empty(folder.path()));
}

TEST(WritePicture, AFailedWriteLeavesNoFileBehind) {
  // A file-size limit below the picture's size makes the write fail after the file was made.
  test_support::TempFolder folder{"pictures-full"};
  platform::Image image{64, 64, std::vector<uint8_t>(64 * 64 * 3)};
  for (size_t i = 0; i < image.rgb.size(); ++i) image.rgb[i] = static_cast<uint8_t>(i * 7919 % 251);
  rlimit before{};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &before), 0);
  auto oldHandler = ::signal(SIGXFSZ, SIG_IGN);
  rlimit small = before;
  small.rlim_cur = 100;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  const PictureFile file = writePicture(image, folder.path(), "F");
  ::setrlimit(RLIMIT_FSIZE, &before);
  ::signal(SIGXFSZ, oldHandler);
  EXPECT_EQ(file.outcome, PictureFile::failed);
  EXPECT_TRUE(std::filesystem::is_empty(folder.path()));
}

}  // namespace
}  // namespace vantle
