// SHA-256 (FIPS 180-4), fed in pieces of any size. Used to name program images by their digest;
// it is not meant to be constant-time and holds no secret. The hashing itself is the system's
// cryptography library (nettle, loaded by the first hasher), which picks the processor's SHA
// instructions when it has them.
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

  // Throws ModuleUnavailable (platform/loadable_module.h) when the library cannot be loaded.
  Sha256();

  void update(const void* data, std::size_t size);
  void update(std::string_view text) { update(text.data(), text.size()); }
  // The digest of everything fed so far; the hasher starts over afterwards.
  Digest finish();

  // The digest of `text` in one call.
  static Digest of(std::string_view text);

 private:
  // The library's hashing state, held in place so callers need not see the library's header
  // (sha256.cpp checks that it fits).
  alignas(8) std::array<unsigned char, 128> context_;
};

// Lowercase hex of `digest`.
std::string toHex(const Sha256::Digest& digest);

}  // namespace vantle::platform
