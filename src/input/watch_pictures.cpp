#include "input/watch_pictures.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "base/unique_fd.h"
#include "core/text.h"
#include "platform/png_encode.h"
#include "runtime/main_loop.h"

namespace vantle {
namespace {

const Json kSkipped = {{"kind", "picture"}, {"skipped", "secure_input"}};

// Writes all of `data`; false on any error.
bool writeAll(int fd, const std::vector<uint8_t>& data) {
  size_t done = 0;
  while (done < data.size()) {
    const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

// The windows no picture shows: browsers' and the assistant's signs, in the content's order.
std::vector<uint32_t> leftOut(const platform::ShareableContent& content) {
  std::vector<uint32_t> out;
  for (const auto& w : content.windows)
    if (isBrowserBundleId(w.bundleId.value_or("")) || watchSignTitles().count(w.title) > 0)
      out.push_back(w.windowId);
  return out;
}

}  // namespace

const std::set<std::string>& watchSignTitles() {
  static const std::set<std::string> titles = {"Kelo is watching how you do this",
                                               "Kelo is using this computer", "Vantle setup guide"};
  return titles;
}

PictureFile writePicture(const platform::Image& image, const std::string& folder, const std::string& uuid) {
  std::optional<std::vector<uint8_t>> data = platform::encodePng(image);
  if (!data) return {PictureFile::notEncoded, {}};
  const std::string path = folder + (folder.back() == '/' ? "" : "/") + "picture-" + uuid + ".png";
  UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
  if (!fd.valid()) return {PictureFile::failed, {}};
  bool ok = ::fchmod(fd.get(), 0600) == 0 && writeAll(fd.get(), *data);
  ok = ::close(fd.get()) == 0 && ok;
  fd = UniqueFd(-1);  // closed above, whatever close said
  if (!ok) {
    ::unlink(path.c_str());  // never leave a truncated picture behind
    return {PictureFile::failed, {}};
  }
  return {PictureFile::written, path};
}

Awaitable<void> takePictures(PictureSystem& system, std::string folder, std::function<bool()> current,
                             std::function<void(Json)> record) {
  auto& live = current;
  if (!live()) co_return;
  if (system.secureInput()) {
    record(kSkipped);
    co_return;
  }
  if (isBrowserBundleId(system.frontBundleId())) co_return;
  std::optional<platform::ShareableContent> content;
  try {
    content = co_await system.shareableContent();
  } catch (...) {
  }
  if (!content || !live()) co_return;
  const std::vector<uint32_t> excluded = leftOut(*content);
  for (const auto& display : content->displays) {
    platform::ContentFilter filter{display, excluded};
    platform::StreamConfiguration configuration{display.width, display.height, true};
    if (!live()) continue;
    if (system.secureInput()) {
      record(kSkipped);
      continue;
    }
    platform::ImagePtr image;
    try {
      image = co_await system.capture(std::move(filter), configuration);
    } catch (...) {
      co_return;  // a failed or late capture ends this set quietly
    }
    if (!live() || !image) continue;
    if (system.secureInput()) {
      record(kSkipped);
      continue;
    }
    auto write = [image, folder, uuid = system.newUuid()] { return writePicture(*image, folder, uuid); };
    PictureFile file;
    try {
      file = co_await runtime::offload(std::move(write));
    } catch (...) {
      co_return;  // cancelled while writing: the recording ended
    }
    if (file.outcome == PictureFile::failed) co_return;
    if (file.outcome == PictureFile::written && live())
      record({{"kind", "picture"}, {"path", file.path}, {"display", display.displayId}});
  }
}

}  // namespace vantle
