// SHA-256 against published digests, across the padding edges, and fed in pieces.
#include "platform/sha256.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "platform/pid_facts.h"
#include "temp_folder.h"

namespace vantle::platform {
namespace {

std::string hexOf(std::string_view text) {
  return toHex(Sha256::of(text));
}

// The published examples: empty, one block, the padding spilling into a second block, 896 bits, a million "a"s.
TEST(Sha256, StandardVectors) {
  struct Case {
    const char* message;
    const char* hex;
  };
  const Case cases[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      // 448 bits: the padding's length field no longer fits in the message's block.
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {"abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqrlmnopqrsmnopqrs"
       "tnopqrstu",
       "cf5b16a778af8380036ce59e7b0492370b249b11e8f07a51afac45037afee9d1"},
  };
  for (const auto& c : cases) EXPECT_EQ(hexOf(c.message), c.hex) << '"' << c.message << '"';
  EXPECT_EQ(hexOf(std::string(1'000'000, 'a')), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");
}

TEST(Sha256, OneMillionAFedInPieces) {
  Sha256 hasher;
  const std::string piece(1000, 'a');
  for (int i = 0; i < 1000; ++i) hasher.update(piece);
  EXPECT_EQ(toHex(hasher.finish()), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");
}

TEST(Sha256, LengthsAroundThePaddingEdges) {
  struct Case {
    std::size_t length;
    const char* hex;
  };
  const Case cases[] = {
      {55, "9f4390f8d30c2dd92ec9f095b65e2b9ae9b0a925a5258e241c9f1e910f734318"},
      {56, "b35439a4ac6f0948b6d6f9e3c6af0f5f590ce20f1bde7090ef7970686ec6738a"},
      {57, "f13b2d724659eb3bf47f2dd6af1accc87b81f09f59f2b75e5c0bed6589dfe8c6"},
      {63, "7d3e74a05d7db15bce4ad9ec0658ea98e3f06eeecf16b4c6fff2da457ddc2f34"},
      {64, "ffe054fe7ae0cb6dc65c3af9b61d5209f439851db43d0ba5997337df154668eb"},
      {65, "635361c48bb9eab14198e76ea8ab7f1a41685d6ad62aa9146d301d4f17eb0ae0"},
      {119, "31eba51c313a5c08226adf18d4a359cfdfd8d2e816b13f4af952f7ea6584dcfb"},
      {120, "2f3d335432c70b580af0e8e1b3674a7c020d683aa5f73aaaedfdc55af904c21c"},
      {128, "6836cf13bac400e9105071cd6af47084dfacad4e5e302c94bfed24e013afb73e"},
  };
  for (const auto& c : cases) {
    const std::string message(c.length, 'a');
    EXPECT_EQ(hexOf(message), c.hex) << c.length << " bytes in one piece";
    // The same message a byte at a time goes through the partial-block path only.
    Sha256 hasher;
    for (char ch : message) hasher.update(&ch, 1);
    EXPECT_EQ(toHex(hasher.finish()), c.hex) << c.length << " bytes one at a time";
  }
}

// Bytes that do not repeat with the block size, so a misplaced piece changes the digest.
std::string patterned(std::size_t length) {
  std::string bytes(length, '\0');
  for (std::size_t i = 0; i < length; ++i) bytes[i] = static_cast<char>((i * 7 + i / 251) % 256);
  return bytes;
}

TEST(Sha256, AnySplitGivesTheOneShotDigestAndTheHasherStartsOver) {
  const std::string message = patterned(1000);
  const auto oneShot = Sha256::of(message);
  Sha256 hasher;
  for (std::size_t piece : {1u, 3u, 55u, 56u, 63u, 64u, 65u, 127u, 200u}) {
    for (std::size_t at = 0; at < message.size(); at += piece) {
      hasher.update(std::string_view(message).substr(at, piece));
    }
    EXPECT_EQ(hasher.finish(), oneShot) << "pieces of " << piece;
  }
}

TEST(Sha256, FileReadInChunksMatchesTheReference) {
  test_support::TempFolder folder;
  const std::string path = folder.path() + "/program";
  // Over three read chunks of the file digest, ending mid-block.
  const std::string contents = patterned(3 * 1024 * 1024 + 17);
  std::ofstream(path, std::ios::binary) << contents;
  const auto digest = fileDigest(path);
  ASSERT_TRUE(digest);
  EXPECT_EQ(digest->sha256, "8584f829d64341d188b979f0984ba5615cde6af240c53ff26b023037146d3afb");
  EXPECT_EQ(digest->sha256, toHex(Sha256::of(contents)));
}

}  // namespace
}  // namespace vantle::platform
