// SHA-256 of a 200 MB program image, read the way the helper reads one (1 MiB pieces through
// platform::Sha256), beside `sha256sum` on the same file. Both digests must be equal. Rounds
// alternate which runs first, the file stays in the page cache throughout, and the figure is the
// median of the per-round ratios ours / sha256sum.
// Usage: bench_sha256 [rounds]
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "platform/sha256.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr std::size_t kFileBytes = 200u * 1000 * 1000;

// A file of bytes that do not repeat with the block size, written in pieces.
void writeImage(const std::string& path) {
  std::ofstream out(path, std::ios::binary);
  std::vector<char> piece(1 << 20);
  for (std::size_t at = 0; at < kFileBytes;) {
    const std::size_t take = std::min(piece.size(), kFileBytes - at);
    for (std::size_t i = 0; i < take; ++i) piece[i] = static_cast<char>(((at + i) * 7 + (at + i) / 251) % 256);
    out.write(piece.data(), static_cast<std::streamsize>(take));
    at += take;
  }
}

std::string ours(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return "open failed";
  vantle::platform::Sha256 hasher;
  std::vector<unsigned char> chunk(1 << 20);
  ssize_t n;
  while ((n = ::read(fd, chunk.data(), chunk.size())) > 0) hasher.update(chunk.data(), static_cast<std::size_t>(n));
  ::close(fd);
  return n < 0 ? "read failed" : vantle::platform::toHex(hasher.finish());
}

std::string sha256sum(const std::string& path) {
  const std::string command = "sha256sum '" + path + "'";
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(::popen(command.c_str(), "r"), ::pclose);
  if (!pipe) return "sha256sum failed";
  char hex[65] = {};
  if (std::fread(hex, 1, 64, pipe.get()) != 64) return "sha256sum failed";
  return hex;
}

template <typename Run>
double timedMs(Run run, const std::string& path, std::string& digest) {
  const auto start = Clock::now();
  digest = run(path);
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t mid = values.size() / 2;
  return values.size() % 2 ? values[mid] : (values[mid - 1] + values[mid]) / 2;
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = std::max(1, argc > 1 ? std::atoi(argv[1]) : 7);
  char folder[] = "/tmp/bench_sha256.XXXXXX";
  if (!::mkdtemp(folder)) return 1;
  const std::string path = std::string(folder) + "/image";
  writeImage(path);

  std::string mine, theirs;
  // Once each so the file is read from the page cache in every timed run.
  timedMs(ours, path, mine);
  timedMs(sha256sum, path, theirs);
  std::vector<double> ourMs, baselineMs, ratios;
  bool equal = mine == theirs;
  for (int round = 0; round < rounds && equal; ++round) {
    double a, b;
    if (round % 2 == 0) {
      a = timedMs(ours, path, mine);
      b = timedMs(sha256sum, path, theirs);
    } else {
      b = timedMs(sha256sum, path, theirs);
      a = timedMs(ours, path, mine);
    }
    equal = mine == theirs;
    ourMs.push_back(a);
    baselineMs.push_back(b);
    ratios.push_back(a / b);
  }
  std::filesystem::remove_all(folder);
  if (!equal) {
    std::printf("digests differ: ours %s, sha256sum %s\n", mine.c_str(), theirs.c_str());
    return 1;
  }
  const double megabytes = kFileBytes / 1e6;
  std::printf("sha256 of %.0f MB: ours %.0f ms (%.0f MB/s), sha256sum %.0f ms (%.0f MB/s), digest %s\n", megabytes,
              median(ourMs), megabytes / median(ourMs) * 1e3, median(baselineMs),
              megabytes / median(baselineMs) * 1e3, mine.c_str());
  std::printf("ours / sha256sum: median of paired ratios x%.2f over %d rounds\n", median(ratios), rounds);
  return 0;
}
