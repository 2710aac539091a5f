// Arbitrary bytes through the frame decoder in data-dependent pieces: the frames must not depend
// on how the stream was cut or whether it was read into the body in place, no body may exceed
// the limit, and re-encoding the complete frames must give back the bytes they came from.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "host_core/native_frames.h"

using namespace vantle;

namespace {

std::vector<Frame> decodeInPieces(std::string_view input, std::size_t max, std::size_t step) {
  FrameDecoder decoder(max);
  std::vector<Frame> frames;
  for (std::size_t at = 0; at < input.size(); at += step) {
    for (auto& f : decoder.append(input.substr(at, step))) frames.push_back(std::move(f));
  }
  return frames;
}

// The same stream given straight into the body wherever the decoder offers room (a body at least
// `step` bytes long), each finished body's buffer handed back scrambled, so stale bytes would show.
std::vector<Frame> decodeInPlace(std::string_view input, std::size_t max, std::size_t step) {
  FrameDecoder decoder(max);
  std::vector<Frame> frames, out;
  for (std::size_t at = 0; at < input.size();) {
    const std::span<char> room = decoder.room(step);
    const std::size_t n = std::min({room.empty() ? step : room.size(), step, input.size() - at});
    if (room.empty()) {
      decoder.append(input.substr(at, n), frames);
    } else {
      std::memcpy(room.data(), input.data() + at, n);
      decoder.filled(n, frames);
    }
    at += n;
    for (auto& f : frames) {
      out.push_back(f);
      std::fill(f.body.begin(), f.body.end(), '\xAA');
      decoder.recycle(std::move(f.body));
    }
    frames.clear();
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const std::size_t max = data[0];  // small limits reach the skipping state with small inputs
  const std::size_t step = 1 + data[1] % 16;
  const std::string_view input(reinterpret_cast<const char*>(data) + 2, size - 2);

  const auto whole = decodeInPieces(input, max, input.size() + 1);
  const auto pieces = decodeInPieces(input, max, step);
  if (whole != pieces) __builtin_trap();
  if (whole != decodeInPlace(input, max, step)) __builtin_trap();

  std::string again;
  for (const auto& f : whole) {
    if (f.isSkipped()) {
      if (f.skipped <= max) __builtin_trap();
      return 0;  // the skipped body is gone, so the rest cannot be compared byte for byte
    }
    if (f.body.size() > max) __builtin_trap();
    again += NativeFrames::encode(f.body);
  }
  if (input.substr(0, again.size()) != again) __builtin_trap();
  return 0;
}
