// The bare recorder that bench_watch.py sets beside the helper's key flood: it watches the
// desktop folder for tap.json, and for every key-down it has not seen writes the line the helper
// writes for it, {"event":{"at":...,"count":<UTF-16 length of its text>,"kind":"typed"},"id":ID},
// the lines of one change in one write. Ends when its standard input closes.
// Usage: tap_lines DESKTOP_FOLDER ID
#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <fstream>
#include <sstream>
#include <string>

#include <nlohmann/json.hpp>

namespace {

using Json = nlohmann::json;

std::string now() {
  const auto at = std::chrono::system_clock::now();
  const std::time_t seconds = std::chrono::system_clock::to_time_t(at);
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(at.time_since_epoch()).count() % 1000;
  std::tm utc{};
  gmtime_r(&seconds, &utc);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &utc);
  return std::string(text) + "." + std::to_string(1000 + ms).substr(1) + "Z";
}

int64_t utf16Length(const std::string& text) {
  int64_t units = 0;
  for (unsigned char c : text) {
    if ((c & 0xC0) != 0x80) units += c >= 0xF0 ? 2 : 1;
  }
  return units;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) return 2;
  const std::string folder = argv[1];
  const std::string id = argv[2];
  const int watch = inotify_init1(IN_CLOEXEC);
  if (watch < 0 || inotify_add_watch(watch, folder.c_str(), IN_CLOSE_WRITE | IN_MOVED_TO) < 0) return 1;
  int64_t seen = 0;
  alignas(inotify_event) char buffer[16384];
  pollfd fds[2] = {{watch, POLLIN, 0}, {0, POLLIN, 0}};
  for (;;) {
    if (poll(fds, 2, -1) < 0) continue;
    if (fds[1].revents & (POLLIN | POLLHUP)) {
      char byte;
      if (read(0, &byte, 1) <= 0) return 0;
    }
    if (!(fds[0].revents & POLLIN)) continue;
    const ssize_t n = read(watch, buffer, sizeof buffer);
    bool tap = false;
    for (char* p = buffer; n > 0 && p < buffer + n;) {
      auto* event = reinterpret_cast<inotify_event*>(p);
      p += sizeof(inotify_event) + event->len;
      tap = tap || (event->len > 0 && std::strcmp(event->name, "tap.json") == 0);
    }
    if (!tap) continue;
    std::ifstream in(folder + "/tap.json");
    std::stringstream text;
    text << in.rdbuf();
    const Json doc = Json::parse(text.str(), nullptr, false);
    if (!doc.is_object() || !doc.contains("events")) continue;
    std::string out;
    for (const Json& e : doc["events"]) {
      const int64_t seq = e.value("seq", int64_t{0});
      if (seq <= seen) continue;
      seen = seq;
      if (e.value("type", "") != "keyDown") continue;
      const int64_t count = utf16Length(e.value("text", ""));
      if (count < 1) continue;
      out += Json{{"event", {{"at", now()}, {"count", count}, {"kind", "typed"}}}, {"id", id}}.dump() + "\n";
    }
    for (std::size_t done = 0; done < out.size();) {
      const ssize_t w = write(1, out.data() + done, out.size() - done);
      if (w <= 0) return 1;
      done += static_cast<std::size_t>(w);
    }
  }
}
