/*
 * Sends request lines through a service on top of a fake back end and compares the exact output
 * lines, in order. Each send admits one line, starts the request as a coroutine and polls until
 * nothing is ready, so a request either finishes or stays suspended on its stream's timer. That
 * makes the order of events, answers and refusals repeatable. The tests use this to hold ids busy,
 * free them again, and mix failures with requests that still run.
 */
#include "core/request_service.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <map>
#include <new>
#include <stdexcept>
#include <system_error>

#include "core/helper_failure.h"
#include "core/wire.h"

namespace vantle {
namespace {

// A back end whose "contacts.changes" streams until "contacts.changesStop" names its stream.
class FakeBackend : public OperationBackend {
 public:
  // The members are set up in declaration order, so the schema comes last. Its rows capture this,
  // which ties them to the object's address: the back end must not be copied or moved.
  explicit FakeBackend(asio::io_context& context) : context_(context), schema_(rows()) {}

  const RequestSchema& schema() const override { return schema_; }
  Awaitable<Json> run(OperationCall& call, Emit emit) override { return call(std::move(emit)); }

  void inputClosed() override { ++inputClosedCalls; }
  int inputClosedCalls = 0;

 private:
  Awaitable<Json> changes(std::string stream, Emit emit) {
    // The timer never expires by itself; it serves as a gate that only cancel opens. The coroutine
    // holds its own share, so the gate lives for as long as it is being waited on.
    auto gate = std::make_shared<asio::steady_timer>(context_, asio::steady_timer::time_point::max());
    // A second stream of the same name would replace the entry and leave the first with no way to
    // be stopped, so streams running together need different names.
    gates_[stream] = gate;
    emit(Json{{"n", 1}});
    std::error_code ignored;
    // Cancelling ends the wait with an error. Redirecting it into a variable turns that into an
    // ordinary return, so the stream goes on to its last event and result and does not throw.
    co_await gate->async_wait(asio::redirect_error(asio::use_awaitable, ignored));
    emit(Json{{"n", 2}});
    co_return Json{{"ended", "stopped"}};
  }

  Awaitable<Json> changesStop(std::string stream) {
    // cancel only queues the waiting coroutine for the loop. This answer is therefore sent before
    // the stream's second event, the order the first test expects.
    if (gates_.contains(stream)) gates_[stream]->cancel();
    co_return Json{{"stopped", true}};
  }

  static Awaitable<Json> fail(std::exception_ptr error) {
    std::rethrow_exception(error);
    // Never reached, but it makes the function a coroutine: the exception then comes out when the
    // result is awaited and not at the call.
    co_return Json::object();
  }

  static Awaitable<Json> apps() { co_return Json{{"apps", Json::array()}}; }

  std::vector<Operation> rows() {
    const auto stream = [] { return Field::object({{"streamId", Field::string(64, 1)}}, {"streamId"}); };
    const auto streamOf = [](const Json& args) { return args.at("streamId").get<std::string>(); };
    std::vector<Operation> r;
    r.push_back(typedOperation("contacts.changes", stream, streamOf,
                               [this](std::string id, Emit emit) { return changes(std::move(id), std::move(emit)); }));
    r.push_back(typedOperation("contacts.changesStop", stream, streamOf,
                               [this](std::string id, Emit) { return changesStop(std::move(id)); }));
    r.push_back(plainOperation("calendar.list", [](Emit) {
      return fail(std::make_exception_ptr(std::runtime_error("plain error")));
    }));
    r.push_back(jsonOperation("contacts.byHandlesStop",
                              [] { return Field::object({{"runId", Field::string(64, 1)}}, {"runId"}); },
                              [](Json, Emit) {
                                // Unlike the plain error above, this failure carries its own code
                                // and message, which must reach the output unchanged.
                                return fail(std::make_exception_ptr(
                                    HelperFailure("not_found", "That calendar event could not be found.")));
                              }));
    r.push_back(plainOperation("apps.list", [](Emit) { return apps(); }));
    // Its reading fails the way a reader's own code can, past its shape's check.
    const auto kind = [] { return Field::object({{"kind", Field::string(16, 1)}}, {"kind"}); };
    // Each of the four special kinds throws a different type of exception while the arguments are
    // being read, that is, during admit and before any coroutine exists. Any other kind is
    // returned as it is.
    const auto readOrThrow = [](const Json& args) -> std::string {
      const auto& kind = args.at("kind").get_ref<const std::string&>();
      if (kind == "memory") throw std::bad_alloc();
      if (kind == "length") throw std::length_error("too long");
      if (kind == "json") return args.at("absent").get<std::string>();
      if (kind == "thread") throw std::system_error(EAGAIN, std::generic_category());
      return kind;
    };
    r.push_back(
        typedOperation("contacts.search", kind, readOrThrow, [](std::string, Emit) { return apps(); }));
    return r;
  }

  asio::io_context& context_;
  std::map<std::string, std::shared_ptr<asio::steady_timer>> gates_;
  RequestSchema schema_;
};

class ServiceTest : public ::testing::Test {
 protected:
  ServiceTest() {
    auto backend = std::make_unique<FakeBackend>(context);
    // The service owns the back end from here on; this bare pointer only lets a test look at its
    // counters.
    fake = backend.get();
    service = std::make_unique<Service>(std::move(backend));
  }

  void send(const std::string& line) {
    const Output output = [this](const Json& out) { lines.push_back(Wire::encode(out)); };
    // A refused line is answered through output inside admit, which then returns nothing, so only
    // admitted requests are started.
    if (auto request = service->admit(line, output))
      asio::co_spawn(context, service->run(std::move(*request), output), asio::detached);
    // An earlier poll may have left the context stopped for lack of work, and poll would then do
    // nothing.
    context.restart();
    context.poll();
  }

  // Runs until no work is left. A stream that is still open keeps its timer waiting for ever, so a
  // test must stop its streams before calling this.
  void drain() {
    context.restart();
    context.run();
  }

  // The values are pasted into the JSON without escaping, so they must not contain quotes or
  // backslashes.
  static std::string changes(const std::string& id, const std::string& stream) {
    return R"({"id":")" + id + R"(","op":"contacts.changes","args":{"streamId":")" + stream + R"("}})";
  }
  static std::string stop(const std::string& id, const std::string& stream) {
    return R"({"id":")" + id + R"(","op":"contacts.changesStop","args":{"streamId":")" + stream + R"("}})";
  }

  asio::io_context context;
  FakeBackend* fake = nullptr;
  std::unique_ptr<Service> service;
  std::vector<std::string> lines;
};

TEST_F(ServiceTest, BusyIdIsRefusedAndTheRunningRequestAnswersLater) {
  send(changes("r1", "s"));
  send(changes("r1", "t"));
  send(R"({"id":"r1","op":"contacts.changes"})");  // malformed with a running id: bad_input, not busy
  send(stop("x", "s"));
  drain();
  // The refused second request never starts, so no event of stream "t" appears. The whole text is
  // compared, which also fixes the key order, here alphabetical.
  const std::vector<std::string> expected = {
      R"({"event":{"n":1},"id":"r1"})"
      "\n",
      R"({"error":{"code":"busy","message":"The Mac helper is already handling this request."},"id":"r1","ok":false})"
      "\n",
      R"({"error":{"code":"bad_input","message":"The Mac helper request is invalid."},"id":"r1","ok":false})"
      "\n",
      R"({"id":"x","ok":true,"result":{"stopped":true}})"
      "\n",
      R"({"event":{"n":2},"id":"r1"})"
      "\n",
      R"({"id":"r1","ok":true,"result":{"ended":"stopped"}})"
      "\n",
  };
  EXPECT_EQ(lines, expected);

  // The id is free again once answered.
  lines.clear();
  send(R"({"id":"r1","op":"apps.list","args":{}})");
  drain();
  EXPECT_EQ(lines, std::vector<std::string>{R"({"id":"r1","ok":true,"result":{"apps":[]}})"
                                            "\n"});
}

TEST_F(ServiceTest, FailuresKeepOrMapTheirCodeAndFreeTheId) {
  send(R"({"id":"e","op":"calendar.list","args":{}})");
  send(R"({"id":"f","op":"contacts.byHandlesStop","args":{"runId":"1"}})");
  // The same id as the first failure: it can succeed only if failing released the id.
  send(R"({"id":"e","op":"apps.list","args":{}})");
  drain();
  const std::vector<std::string> expected = {
      R"({"error":{"code":"helper_failed","message":"The Mac helper could not finish this operation."},"id":"e","ok":false})"
      "\n",
      R"({"error":{"code":"not_found","message":"That calendar event could not be found."},"id":"f","ok":false})"
      "\n",
      R"({"id":"e","ok":true,"result":{"apps":[]}})"
      "\n",
  };
  EXPECT_EQ(lines, expected);
}

// A reader that throws anything but a HelperFailure at admit fails its own line, to its id, and
// the service goes on admitting.
TEST_F(ServiceTest, AReaderThrowingAnyOtherErrorFailsItsLineAlone) {
  // Stops right after the opening quote of the id, so each kind can be appended as the id that the
  // refusal must carry.
  const std::string failed =
      R"({"error":{"code":"helper_failed","message":"The Mac helper could not finish this operation."},"id":")";
  for (const std::string kind : {"memory", "length", "json", "thread"}) {
    lines.clear();
    send(R"({"id":")" + kind + R"(","op":"contacts.search","args":{"kind":")" + kind + R"("}})");
    // Sent to the same service and reused in every round, so it also shows that a failed reading
    // leaves nothing behind that blocks later lines.
    send(R"({"id":"after","op":"contacts.search","args":{"kind":"plain"}})");
    drain();
    EXPECT_EQ(lines, (std::vector<std::string>{failed + kind +
                                                   R"(","ok":false})"
                                                   "\n",
                                               R"({"id":"after","ok":true,"result":{"apps":[]}})"
                                               "\n"}))
        << kind;
  }
}

TEST_F(ServiceTest, AtMost128RunningIds) {
  // Every request needs its own id and stream to stay open; the 128 first events are then cleared
  // so that only the answer to the next request remains.
  for (int i = 0; i < 128; ++i) send(changes("id" + std::to_string(i), "s" + std::to_string(i)));
  lines.clear();
  send(changes("one-more", "z"));
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find(R"("code":"busy")"), std::string::npos);
  EXPECT_NE(lines[0].find(R"("id":"one-more")"), std::string::npos);
}

TEST_F(ServiceTest, InputClosedReachesTheBackendWhileRequestsRun) {
  send(changes("r", "s"));
  // Closing the input is only passed on to the back end. It does not cancel what is running, so
  // the stream adds no second event and no result.
  service->inputClosed();
  EXPECT_EQ(fake->inputClosedCalls, 1);
  context.restart();
  context.poll();
  EXPECT_EQ(lines.size(), 1u);  // still streaming: only its first event
}

}  // namespace
}  // namespace vantle
