#include "platform/sha256.h"

#include <nettle/sha2.h>

#include <tuple>

#include "platform/loadable_module.h"

namespace vantle::platform {
namespace {

static_assert(SHA256_DIGEST_SIZE == std::tuple_size_v<Sha256::Digest>);

// The library's three calls. The program links no nettle: mapping it at start would keep its
// pages in every idle helper, and most helpers never hash.
struct Nettle {
  decltype(&nettle_sha256_init) init;
  decltype(&nettle_sha256_update) update;
  decltype(&nettle_sha256_digest) digest;
};

// The library, loaded by the first hasher. Throws ModuleUnavailable when it cannot be loaded, on
// every call (the load is not retried).
const Nettle& nettle() {
  static LoadableModule library("libnettle.so.8");
  static const Nettle bound{library.function<decltype(Nettle::init)>("nettle_sha256_init"),
                            library.function<decltype(Nettle::update)>("nettle_sha256_update"),
                            library.function<decltype(Nettle::digest)>("nettle_sha256_digest")};
  return bound;
}

sha256_ctx* state(unsigned char* room) {
  return reinterpret_cast<sha256_ctx*>(room);
}

}  // namespace

Sha256::Sha256() {
  // The room is the object's only member, so it has the object's alignment.
  static_assert(sizeof(sha256_ctx) <= sizeof context_ && alignof(sha256_ctx) <= alignof(Sha256),
                "the hashing state does not fit the room kept for it");
  nettle().init(state(context_.data()));
}

void Sha256::update(const void* data, std::size_t size) {
  nettle().update(state(context_.data()), size, static_cast<const uint8_t*>(data));
}

Sha256::Digest Sha256::finish() {
  Digest digest;
  // Writing the digest also starts the state over.
  nettle().digest(state(context_.data()), digest.size(), digest.data());
  return digest;
}

Sha256::Digest Sha256::of(std::string_view text) {
  Sha256 hasher;
  hasher.update(text);
  return hasher.finish();
}

std::string toHex(const Sha256::Digest& digest) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string hex;
  hex.reserve(2 * digest.size());
  for (uint8_t byte : digest) {
    hex += kHex[byte >> 4];
    hex += kHex[byte & 15];
  }
  return hex;
}

}  // namespace vantle::platform
