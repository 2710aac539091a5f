#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>

#include "runtime/main_loop.h"

namespace vantle {
namespace {

// Work with owning captures runs off the calling thread, its result and its exception come back,
// and each capture is destroyed exactly once (the sanitizer build catches a second destruction).
TEST(Offload, RunsOnThePoolAndResumesOnTheCaller) {
  asio::io_context context;
  const auto caller = std::this_thread::get_id();
  std::thread::id ranOn, resumedOn;
  int result = 0;
  bool threw = false;
  auto owned = std::make_shared<int>(41);
  std::weak_ptr<int> watch = owned;

  auto body = [&]() -> Awaitable<void> {
    auto work = [value = std::move(owned), text = std::string(100, 'x'), &ranOn] {
      ranOn = std::this_thread::get_id();
      return *value + static_cast<int>(text.size()) - 99;
    };
    result = co_await runtime::offload(std::move(work));
    resumedOn = std::this_thread::get_id();
    auto failing = [text = std::string(100, 'y')]() -> int { throw std::runtime_error(text); };
    try {
      co_await runtime::offload(std::move(failing));
    } catch (const std::runtime_error&) {
      threw = true;
    }
  };
  asio::co_spawn(context, body(), asio::detached);
  context.run();

  EXPECT_EQ(result, 42);
  EXPECT_NE(ranOn, caller);
  EXPECT_EQ(resumedOn, caller);
  EXPECT_TRUE(threw);
  EXPECT_TRUE(watch.expired());
}

}  // namespace
}  // namespace vantle
