// SHA-256 (FIPS 180-4), fed in pieces of any size. Used to name program images by their digest;
// it is not meant to be constant-time and holds no secret.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace vantle::platform {

class Sha256 {
 public:
  using Digest = std::array<uint8_t, 32>;
  // Which code compresses the blocks: the fastest this processor runs (its SHA instructions
  // when it has them), or plain C++ (for tests that hold both to the same digests).
  enum class Code { fastest, plain };

  explicit Sha256(Code code = Code::fastest);

  void update(const void* data, std::size_t size);
  void update(std::string_view text) { update(text.data(), text.size()); }
  // The digest of everything fed so far; the hasher starts over afterwards.
  Digest finish();

  // The digest of `text` in one call.
  static Digest of(std::string_view text, Code code = Code::fastest);

 private:
  using Compress = void (*)(std::array<uint32_t, 8>& state, const uint8_t* data, std::size_t blocks);

  Compress compress_;
  std::array<uint32_t, 8> state_ = initialState();
  std::array<uint8_t, 64> block_{};
  std::size_t blockUsed_ = 0;
  uint64_t totalBytes_ = 0;

  static constexpr std::array<uint32_t, 8> initialState() {
    return {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a, 0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
  }
};

// Lowercase hex of `digest`.
std::string toHex(const Sha256::Digest& digest);

}  // namespace vantle::platform
