/*
 * Checks a framing in which a four-byte length comes before the body, from encoding through
 * decoding to real descriptors. NativeFrames builds and writes the bytes. FrameDecoder takes them
 * in arbitrary pieces, by append() or by room() followed by filled(), and turns them into Frame
 * values that hold either a whole body or the size of one over the limit. FrameReader gets the
 * same frames from a pipe or socket, one per next(), and gives nullopt at the end or on an error.
 * Where a test sends more than a socket buffer may hold, a second thread works the other end so
 * neither side blocks for good.
 */
#include "host_core/native_frames.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <span>
#include <string>
#include <thread>
#include <vector>

namespace vantle {
namespace {

// Encodes a real body of the given length and keeps just the four header bytes, so a test can
// announce a body and then send it in pieces, cut it short or leave it out.
std::string header(std::uint32_t length) {
  return NativeFrames::encode(std::string(length, 'x')).substr(0, 4);
}

TEST(NativeFrames, EncodesLengthInNativeOrder) {
  // The explicit sizes matter: a string built from the bare literal would end at the header's
  // first zero byte.
  EXPECT_EQ(NativeFrames::encode(""), std::string("\0\0\0\0", 4));
  EXPECT_EQ(NativeFrames::encode("{}"), std::string("\x02\x00\x00\x00{}", 6));
  // Three different bytes make the order visible: 0x010203 must start with its lowest byte, 03.
  EXPECT_EQ(header(0x010203), std::string("\x03\x02\x01\x00", 4));
}

TEST(FrameDecoder, HeaderSplitAcrossAppendsGivesFrameOnlyWhenBodyArrives) {
  FrameDecoder decoder(NativeFrames::fromExtensionMax);
  const std::string framed = NativeFrames::encode(R"({"t":"hello"})");
  EXPECT_TRUE(decoder.append(framed.substr(0, 2)).empty());
  EXPECT_TRUE(decoder.append(framed.substr(2, 2)).empty());
  const auto frames = decoder.append(framed.substr(4));
  ASSERT_EQ(frames.size(), 1u);
  EXPECT_EQ(frames[0], Frame::complete(R"({"t":"hello"})"));
}

TEST(FrameDecoder, EveryByteSeparatelyGivesTheSameFrames) {
  // The 16 bytes split as 5 + 4 + 7. The empty frame puts two headers back to back, so the decoder
  // must start a new header without having seen a body byte.
  const std::string stream =
      NativeFrames::encode("a") + NativeFrames::encode("") + NativeFrames::encode("bcd");
  FrameDecoder decoder(100);
  std::vector<Frame> frames;
  for (char c : stream) {
    for (auto& f : decoder.append(std::string(1, c))) frames.push_back(f);
  }
  EXPECT_EQ(frames, (std::vector<Frame>{Frame::complete("a"), Frame::complete(""), Frame::complete("bcd")}));
}

TEST(FrameDecoder, LimitIsInclusiveAndOverLimitBodyIsSkippedAcrossAppends) {
  const std::size_t max = NativeFrames::fromExtensionMax;
  FrameDecoder decoder(max);
  const std::string atLimit = NativeFrames::encode(std::string(max, 'a'));
  auto frames = decoder.append(atLimit);
  ASSERT_EQ(frames.size(), 1u);
  EXPECT_EQ(frames[0].body.size(), max);

  // An oversized frame is reported when its last byte has been skipped, not when its header is
  // read, so this append and the next two give nothing.
  EXPECT_TRUE(decoder.append(header(max + 1)).empty());
  const std::string body(max + 1, 'b');
  EXPECT_TRUE(decoder.append(std::string_view(body).substr(0, 3'000'000)).empty());
  EXPECT_TRUE(decoder.append(std::string_view(body).substr(3'000'000, 4'000'000)).empty());
  // After 3,000,000 and 4,000,000 bytes, one byte of the 7,000,001 is left. It shares this append
  // with the next frame, which shows that skipping stops exactly at the body's end.
  frames = decoder.append(body.substr(7'000'000) + NativeFrames::encode("{}"));
  EXPECT_EQ(frames, (std::vector<Frame>{Frame::over(max + 1), Frame::complete("{}")}));
}

TEST(FrameDecoder, ZeroLengthFrameAndZeroByteAppend) {
  FrameDecoder decoder(10);
  EXPECT_TRUE(decoder.append("").empty());
  const auto frames = decoder.append(NativeFrames::encode("") + NativeFrames::encode("x"));
  EXPECT_EQ(frames, (std::vector<Frame>{Frame::complete(""), Frame::complete("x")}));
  EXPECT_TRUE(decoder.append("").empty());
}

TEST(FrameDecoder, SkippedFrameKeepsItsPlaceAmongGoodOnes) {
  FrameDecoder decoder(4);
  const auto frames = decoder.append(NativeFrames::encode("1") + NativeFrames::encode("too long") +
                                     NativeFrames::encode("3"));
  // Frame::over carries the announced size, 8, rather than the limit of 4.
  EXPECT_EQ(frames, (std::vector<Frame>{Frame::complete("1"), Frame::over(8), Frame::complete("3")}));
}

TEST(FrameDecoder, MaximumAnnouncedLengthIsSkippedNotAllocated) {
  FrameDecoder decoder(NativeFrames::fromExtensionMax);
  // Four 0xff bytes announce 4,294,967,295 bytes. The 1000 that follow are nowhere near the end of
  // that body, so no frame is due yet.
  EXPECT_TRUE(decoder.append("\xff\xff\xff\xff").empty());
  EXPECT_TRUE(decoder.append(std::string(1000, 'z')).empty());
}

TEST(FrameReader, ReadsFramesAndStopsAtEndInsideABody) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  // The last header promises 10 bytes but only 4 follow. With the write end closed, the reader
  // meets the end of the stream in the middle of that body and must not hand out the partial one.
  const std::string stream = NativeFrames::encode("one") + NativeFrames::encode("two") + header(10) + "half";
  ASSERT_TRUE(NativeFrames::writeAll(fds[1], stream));
  ::close(fds[1]);
  FrameReader reader(fds[0], 100);
  EXPECT_EQ(reader.next(), Frame::complete("one"));
  EXPECT_EQ(reader.next(), Frame::complete("two"));
  EXPECT_EQ(reader.next(), std::nullopt);
  ::close(fds[0]);
}

TEST(FrameReader, ReadErrorEndsTheReader) {
  FrameReader reader(-1, 100);
  EXPECT_EQ(reader.next(), std::nullopt);
}

TEST(FrameReader, LargeFrameArrivesWholeThroughManyReads) {
  int fds[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
  const std::string body(1'000'000, 'q');
  // Writing about a megabyte on the test's own thread could block forever, since nothing would be
  // reading yet.
  std::thread writer([&] {
    NativeFrames::writeAll(fds[1], NativeFrames::encode(body));
    ::close(fds[1]);
  });
  FrameReader reader(fds[0], NativeFrames::fromExtensionMax);
  const auto frame = reader.next();
  // Joined before the fatal assertion: returning from the test with a joinable thread would
  // terminate the process.
  writer.join();
  ASSERT_TRUE(frame);
  EXPECT_EQ(frame->body, body);
  ::close(fds[0]);
}

TEST(NativeFramesWriteAll, EmptyBufferWritesNothingAndErrorsGiveFalse) {
  EXPECT_TRUE(NativeFrames::writeAll(-1, ""));  // no write call made, so the bad descriptor never shows
  EXPECT_FALSE(NativeFrames::writeAll(-1, "x"));
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  ::close(fds[0]);
  ::signal(SIGPIPE, SIG_IGN);
  // SIGPIPE is ignored, so writing to a pipe without a reader returns an error instead of killing
  // the test process.
  EXPECT_FALSE(NativeFrames::writeAll(fds[1], "x"));  // EPIPE
  ::close(fds[1]);
}

// Many frames (more than one writev takes), empty and large bodies, through a socket whose buffer
// is far smaller than the total, so writes come back partial: the bytes are the encoded frames.
TEST(NativeFramesWriteFrames, SameBytesAsEncodedFramesAcrossPartialWrites) {
  std::vector<std::string> bodies;
  std::string expected;
  for (int i = 0; i < 3000; ++i) {
    bodies.push_back(i % 7 == 0 ? std::string()
                                : std::string(static_cast<std::size_t>(i % 300), char('a' + i % 26)));
    // 1500 is a multiple of 300, so this body would otherwise be empty; the large one replaces it
    // in the middle of the small ones.
    if (i == 1500) bodies.back() = std::string(300'000, 'L');
    expected += NativeFrames::encode(bodies.back());
  }
  // The views point into the strings in bodies, so they are made once the vector has stopped
  // growing and bodies must stay unchanged until writeFrames returns.
  const std::vector<std::string_view> views(bodies.begin(), bodies.end());
  int fds[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
  std::string received;
  std::thread reader([&] {
    char chunk[4096];
    // The loop ends when read() returns 0, which needs the write end closed; that is why the close
    // comes before the join.
    for (ssize_t n; (n = ::read(fds[0], chunk, sizeof chunk)) > 0;)
      received.append(chunk, static_cast<std::size_t>(n));
  });
  EXPECT_TRUE(NativeFrames::writeFrames(fds[1], views));
  EXPECT_TRUE(NativeFrames::writeFrame(fds[1], "{}"));
  ::close(fds[1]);
  reader.join();
  ::close(fds[0]);
  // Reading received is free of a race here because the thread that fills it has been joined.
  EXPECT_EQ(received, expected + NativeFrames::encode("{}"));
}

TEST(NativeFramesWriteFrames, NothingToWriteAndErrors) {
  // No frames means no write call, so the bad descriptor goes unnoticed.
  EXPECT_TRUE(NativeFrames::writeFrames(-1, {}));
  EXPECT_FALSE(NativeFrames::writeFrame(-1, ""));  // even an empty body has a header to write
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  ::close(fds[0]);
  ::signal(SIGPIPE, SIG_IGN);
  EXPECT_FALSE(NativeFrames::writeFrame(fds[1], "x"));  // EPIPE
  ::close(fds[1]);
}

// A recycled buffer's old bytes never leak into the next body; a buffer over 1 MiB is not kept.
TEST(FrameDecoder, RecycledBufferStartsEmpty) {
  FrameDecoder decoder(NativeFrames::fromExtensionMax);
  decoder.recycle(std::string(1000, 'z'));
  EXPECT_EQ(decoder.append(NativeFrames::encode("ab")), std::vector{Frame::complete("ab")});
  decoder.recycle(std::string(2'000'000, 'z'));
  const std::string big(1'500'000, 'b');
  EXPECT_EQ(decoder.append(NativeFrames::encode(big)), std::vector{Frame::complete(big)});
}

// A reader may fill the rest of a large body in place, up to its end: room() offers it for a body
// at least the asked-for size, and bytes given either way make the same frames, in order.
TEST(FrameDecoder, RoomTakesTheRestOfABodyInPlace) {
  FrameDecoder decoder(NativeFrames::fromExtensionMax);
  decoder.recycle(std::string(1000, 'z'));  // its old bytes must not show through
  std::string body(500, 'a');
  // Cycling through the alphabet makes a misplaced or repeated piece show up, which a body of one
  // letter would hide.
  for (std::size_t i = 0; i < body.size(); ++i) body[i] = static_cast<char>('a' + i % 26);
  const std::string stream = NativeFrames::encode(body) + NativeFrames::encode("next");
  std::vector<Frame> frames;
  EXPECT_TRUE(decoder.room(1).empty());  // between bodies
  decoder.append(std::string_view(stream).substr(0, 104), frames);  // the header and 100 bytes
  EXPECT_TRUE(decoder.room(501).empty());                           // a shorter body
  EXPECT_EQ(decoder.collected(), body.substr(0, 100));
  // The size asked for is compared with the whole body, 500, not with what is missing; the span
  // then covers the missing 400 bytes.
  const std::span<char> room = decoder.room(500);
  ASSERT_EQ(room.size(), 400u);
  std::memcpy(room.data(), stream.data() + 104, 399);
  // Bytes copied into the span count once filled() reports them. 100 + 399 leaves the body one
  // byte short, so no frame comes out.
  decoder.filled(399, frames);
  EXPECT_TRUE(frames.empty());
  EXPECT_EQ(decoder.collected(), body.substr(0, 499));
  const std::span<char> last = decoder.room(500);
  ASSERT_EQ(last.size(), 1u);
  // The body's last byte sits at 4 + 499 = 503 in the stream, and the next frame's header starts
  // at 504.
  last[0] = stream[503];
  decoder.filled(1, frames);
  EXPECT_TRUE(decoder.room(1).empty());
  decoder.append(std::string_view(stream).substr(504), frames);
  EXPECT_EQ(frames, (std::vector{Frame::complete(body), Frame::complete("next")}));
}

TEST(FrameReader, HasReadyOnlyWhileDecodedFramesWait) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  ASSERT_TRUE(NativeFrames::writeAll(fds[1], NativeFrames::encode("one") + NativeFrames::encode("two")));
  ::close(fds[1]);
  FrameReader reader(fds[0], 100);
  // Both frames are already in the pipe, yet hasReady() is false: it does not count bytes that
  // have not been read.
  EXPECT_FALSE(reader.hasReady());
  EXPECT_EQ(reader.next(), Frame::complete("one"));
  // The first next() took in both short frames, so the second can be handed out without waiting on
  // the descriptor.
  EXPECT_TRUE(reader.hasReady());
  EXPECT_EQ(reader.next(), Frame::complete("two"));
  EXPECT_FALSE(reader.hasReady());
  EXPECT_EQ(reader.next(), std::nullopt);
  ::close(fds[0]);
}

}  // namespace
}  // namespace vantle
