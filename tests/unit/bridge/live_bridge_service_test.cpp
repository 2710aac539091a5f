/*
 * Drives the whole bridge service through its operation table, as requests would reach it, with
 * real client sockets and scripted answers about the calling process and the browser host. A test
 * starts a listening request, whose events pile up in a Request while the local io_context runs,
 * then connects clients, sends hellos and frames, and compares events and answers. Nothing on the
 * main side advances unless that io_context is run, so each wait goes through a helper that runs
 * it. The last test checks the list of installed browsers with a faked lookup and needs no
 * service.
 */
#include "bridge/live_bridge_service.h"

#include <gtest/gtest.h>

#include <asio/bind_cancellation_slot.hpp>
#include <asio/cancellation_signal.hpp>
#include <asio/co_spawn.hpp>
#include <atomic>
#include <future>
#include <map>

#include "bridge/bridge_operations.h"
#include "bridge_test_support.h"
#include "build_settings.h"
#include "core/helper_failure.h"
#include "core/schema.h"

namespace vantle::bridge {
namespace {

using test::Client;

// Must equal the accepted origin to the last slash, since it goes into the hello unchanged.
const std::string kOrigin = "chrome-extension://" + std::string(settings::extensionIds[0]) + "/";
const std::string kHello = R"({"t":"host","v":1,"origin":")" + kOrigin +
                           R"(","parent":{"bundleId":"com.google.Chrome","teamId":"EQHXZ8M8AV","pid":77}})";

// The smallest request frame used where the content does not matter, only whether the connection
// is open.
const Json kFrame = {{"t", "req"}, {"id", 1}, {"op", "o"}, {"args", Json::object()}};

// One request's outcome: its events, and its answer or failure once it ended.
struct Request {
  // Grows while the request runs, in the order the service reports; the tests index into it and
  // wait on its size.
  std::vector<Json> events;
  std::optional<Json> answer;
  std::optional<HelperFailure> failure;
  // The completion handler sets one of the two, so a request that is still listening has neither.
  bool done() const { return answer || failure; }
};

// A bridge service over a socket in a temporary folder, with a scripted parent and host check,
// run on a local io_context standing in for the main thread.
class BridgeHarness : public ::testing::Test {
 protected:
  // The setup is built while the fixture is still being constructed. That works because its
  // callbacks only capture `this` and read the members when they are called, which also lets a
  // test change them halfway.
  BridgeHarness() : service_(makeSetup(), fakeBrowsers()) {}
  // True when the client's stream ends within `seconds` while the main thread keeps serving the
  // session (it hands refused clients over to their queue, so it must not stand still meanwhile).
  bool ends(const test::Client& client, double seconds) {
    // Each check polls the socket once, for at most 20 ms, and throws away what it reads, so
    // frames still waiting for this client are lost. Repeating the check after the end is
    // harmless, as an ended stream keeps reading as ended.
    return test::runUntil(
        main_, [&] { return client.endsWithin(0.01); }, seconds);
  }

  ~BridgeHarness() override {
    // Let every queue hand its last items to this io_context before it goes.
    service_.inputClosed();
    // A condition that never holds makes this run for the full time; the same idiom serves as a
    // pause in the tests below.
    test::runUntil(
        main_, [] { return false; }, 0.3);
  }

  BridgeSetup makeSetup() {
    BridgeSetup setup;
    setup.socketPath = [this] { return SocketPlace{path_, true}; };
    setup.caller = [this] {
      // Counts how often the caller is examined, so a test can tell a fresh check from a
      // remembered one.
      ++callerChecks_;
      return facts_;
    };
    setup.parent = [this] { return parent_; };
    setup.isHost = [this](int) { return isHost_.load(); };
    setup.log = [this](const std::string& line) { logs_.push_back(line); };
    // Short, so that tests with silent clients end quickly, yet long enough for a test to pause
    // for 0.1 s and still send its hello in time.
    setup.helloWithin = 0.4;
    setup.peer = [this](int) { return peer_; };
    return setup;
  }

  // Finds no browser at all, which keeps the tests independent of what is installed on the
  // machine.
  static InstalledBrowsers::Lookup fakeBrowsers() {
    InstalledBrowsers::Lookup lookup;
    lookup.app = [](const std::string&) { return std::nullopt; };
    lookup.defaultApp = [] { return std::nullopt; };
    lookup.version = [](const std::string&) { return std::nullopt; };
    lookup.identifier = [](const std::string&) { return std::nullopt; };
    return lookup;
  }

  // Returns before the operation has done anything: the coroutine advances only while main_ runs.
  // A request refused by the table comes back already failed.
  std::shared_ptr<Request> start(const std::string& op, Json args = Json::object(),
                                 asio::cancellation_slot slot = {}) {
    auto request = std::make_shared<Request>();
    // As the helper serves it: through the operation's row, whose shape may refuse it first.
    // The call is kept until its request ends, as the request service keeps it.
    auto served = std::make_shared<OperationCall>();
    try {
      *served = table_.admit(op, std::move(args));
    } catch (const HelperFailure& refusal) {
      request->failure = refusal;
      return request;
    }
    // Events and the final result are written into the shared request, which the handlers keep
    // alive even if the test drops it. Without a slot from the caller, the default empty one means
    // the request cannot be cancelled.
    asio::co_spawn(
        main_, (*served)([request](Json event) { request->events.push_back(std::move(event)); }),
        asio::bind_cancellation_slot(slot, [request, served](std::exception_ptr error, Json answer) {
          if (!error) {
            request->answer = std::move(answer);
            return;
          }
          // The error arrives as an exception pointer, and rethrowing is the way to get its type
          // back. An unexpected type is recorded as well, so that the request still counts as
          // ended and no wait hangs until its time limit.
          try {
            std::rethrow_exception(error);
          } catch (const HelperFailure& failure) {
            request->failure = failure;
          } catch (...) {
            request->failure = HelperFailure("helper_failed", "");
          }
        }));
    return request;
  }

  // For operations that end by themselves. After a timeout the returned request has neither answer
  // nor failure, and the comparison in the test fails too.
  std::shared_ptr<Request> call(const std::string& op, Json args = Json::object()) {
    auto request = start(op, std::move(args));
    EXPECT_TRUE(test::runUntil(main_, [&] { return request->done(); }));
    return request;
  }

  // A listening request stays open for the whole session, so this waits for its first event, or
  // for its end when it is refused.
  std::shared_ptr<Request> listen() {
    auto request = start("bridge.listen");
    EXPECT_TRUE(test::runUntil(main_, [&] { return !request->events.empty() || request->done(); }));
    return request;
  }

  // Waits for a total, counting from the first event of the session and including "listening".
  bool waitFor(const std::shared_ptr<Request>& request, std::size_t events, double seconds = 5) {
    return test::runUntil(
        main_, [&] { return request->events.size() >= events; }, seconds);
  }

  // Connects a client and waits for its "open" event.
  std::unique_ptr<Client> openClient(const std::shared_ptr<Request>& listening) {
    auto client = std::make_unique<Client>(path_);
    // The wait is by count alone: another event arriving at this moment would be taken for the
    // "open", so no other client should be about to cause one.
    std::size_t before = listening->events.size();
    client->send(kHello);
    EXPECT_TRUE(waitFor(listening, before + 1));
    return client;
  }

  // Puts the events into one line to compare, each followed by a space: an open of c1 gives
  // "open:c1 ", its close by stop "close:c1(stopped) ", and a refusal, which has no connection,
  // "refused(...) ".
  static std::string kinds(const std::shared_ptr<Request>& request) {
    std::string out;
    for (const auto& event : request->events) {
      out += event["kind"].get<std::string>();
      if (event.contains("conn")) out += ":" + event["conn"].get<std::string>();
      if (event.contains("reason")) out += "(" + event["reason"].get<std::string>() + ")";
      out += " ";
    }
    return out;
  }

  // The order of the members matters. The io_context and the folder are declared before the
  // service, so they outlive it, and the path is built from the folder.
  asio::io_context main_;
  test::TempDir dir_;
  std::string path_ = (dir_.path / "r" / "b.sock").string();
  CallerFacts facts_{4321, true, true, true};
  // Equal to the process id in facts_, which the gate requires; tests change one or both to make
  // it refuse.
  pid_t parent_ = 4321;
  int callerChecks_ = 0;
  std::atomic<bool> isHost_ = true;
  std::optional<pid_t> peer_;
  std::vector<std::string> logs_;
  LiveBridgeService service_;
  // Its rows are made from the service, so it has to be declared after it.
  RequestSchema table_{bridgeOperations(service_)};
};

TEST_F(BridgeHarness, GateRunsAgainOnlyWhenTheParentChanges) {
  // Stopping succeeds even though nothing listens, so this call tests the gate alone.
  EXPECT_EQ(call("bridge.stop")->answer, (Json{{"stopped", true}}));
  EXPECT_EQ(call("bridge.close", {{"conn", "c1"}})->answer, (Json{{"closed", false}}));
  // Two calls under the same parent need one check: a passed gate is remembered.
  EXPECT_EQ(callerChecks_, 1);

  parent_ = 1;  // the app quit; the helper was handed to the first process
  facts_ = CallerFacts{1, false, false, false};
  const HelperFailure unavailable("unavailable",
                                  "The browser bridge runs only for the Vantle app that started it.");
  EXPECT_EQ(call("bridge.stop")->failure, unavailable);
  EXPECT_EQ(call("bridge.listen")->failure, unavailable);
  // Both refused calls looked at the caller again, 1 + 2 = 3, so a refusal is not remembered.
  EXPECT_EQ(callerChecks_, 3);

  EXPECT_TRUE(call("browsers.installed")->answer);  // no gate

  parent_ = 5000;  // facts of another process than the one asked about
  facts_ = CallerFacts{4321, true, true, true};
  EXPECT_EQ(call("bridge.stop")->failure, unavailable);
  // With the process id now right, each round turns off one of the three facts, and each alone is
  // enough to refuse.
  for (CallerFacts facts : {CallerFacts{5000, false, true, true}, CallerFacts{5000, true, false, true},
                            CallerFacts{5000, true, true, false}}) {
    facts_ = facts;
    EXPECT_EQ(call("bridge.stop")->failure, unavailable);
  }
}

TEST_F(BridgeHarness, ListenStreamsFramesAndAnswersAfterStop) {
  auto listening = listen();
  ASSERT_EQ(kinds(listening), "listening ");
  // The second listen fails at once and leaves the first session running, as the rest of the test
  // shows.
  EXPECT_EQ(call("bridge.listen")->failure,
            HelperFailure("busy", "The browser bridge is already listening."));

  auto client = openClient(listening);
  const Json& open = listening->events.back();
  EXPECT_EQ(open,
            (Json{{"kind", "open"},
                  {"conn", "c1"},
                  {"origin", kOrigin},
                  {"parent", {{"bundleId", "com.google.Chrome"}, {"teamId", "EQHXZ8M8AV"}, {"pid", 77}}}}));

  // Of these seven bodies only the "res", "evt" and "hello" frames are passed on. The "req" and
  // "host" kinds, the object without a kind and the array are dropped without an event and without
  // closing the connection.
  for (std::string body : {R"({"t":"req","id":1})", R"({"t":"host","v":1})", R"({"x":1})", R"([1])",
                           "{\"t\":\"res\",\r\n\"id\":1}", R"({"t":"evt","e":"a/b"})", R"({"t":"hello"})"}) {
    client->send(body);
  }
  // Five events: "listening", "open" and three frames.
  ASSERT_TRUE(waitFor(listening, 5));
  // The line break between the tokens is gone, and the order of the keys is as the client sent it.
  EXPECT_EQ(rawJsonBytes(listening->events[2]["frame"]), R"({"t":"res","id":1})");
  EXPECT_EQ(rawJsonBytes(listening->events[3]["frame"]), R"({"t":"evt","e":"a/b"})");
  EXPECT_EQ(rawJsonBytes(listening->events[4]["frame"]), R"({"t":"hello"})");
  EXPECT_EQ(listening->events[4]["conn"], "c1");

  EXPECT_EQ(call("bridge.stop")->answer, (Json{{"stopped", true}}));
  ASSERT_TRUE(test::runUntil(main_, [&] { return listening->done(); }));
  EXPECT_EQ(listening->answer, (Json{{"ended", "stop"}}));
  // The close event is delivered before the listening request gets its answer.
  EXPECT_EQ(kinds(listening), "listening open:c1 frame:c1 frame:c1 frame:c1 close:c1(stopped) ");
  EXPECT_TRUE(ends(*client, 2));
  EXPECT_FALSE(std::filesystem::exists(path_));

  auto again = listen();  // a new session starts at c1 again
  auto second = openClient(again);
  EXPECT_EQ(again->events.back()["conn"], "c1");
}

TEST_F(BridgeHarness, SendWritesFramesUpToTheLimit) {
  EXPECT_EQ(call("bridge.send", {{"conn", "c1"}, {"frame", kFrame}})->failure,
            HelperFailure("not_found", "That browser connection is not open."));
  auto listening = listen();
  Client waiting(path_);
  // Long enough for the service to take the connection, so the next send fails because the hello
  // is missing and not because the client is still unknown.
  test::runUntil(
      main_, [] { return false; }, 0.1);
  auto notYet = call("bridge.send", {{"conn", "c1"}, {"frame", kFrame}});
  EXPECT_EQ(notYet->failure, HelperFailure("not_found", "That browser connection is not open."));

  waiting.send(kHello);
  ASSERT_TRUE(waitFor(listening, 2));
  Json frame = {{"t", "req"}, {"id", 3}, {"op", "x/y"}, {"args", {{"s", ""}}}};
  // Measured with the string empty, here 45 bytes, so 999955 letters fill the frame to exactly
  // 1000000. The letter needs no escape and adds one byte each.
  std::size_t overhead = frame.dump().size();
  frame["args"]["s"] = std::string(1'000'000 - overhead, 'a');
  ASSERT_EQ(frame.dump().size(), 1'000'000u);
  auto sent = start("bridge.send", {{"conn", "c1"}, {"frame", frame}});
  // A frame of this size may not fit in the socket's buffers, so the client reads on another
  // thread while this one runs the service. Waiting for the send first could block both.
  auto received = std::async(std::launch::async, [&] { return waiting.receive(); });
  ASSERT_TRUE(test::runUntil(main_, [&] { return sent->done(); }));
  auto body = received.get();
  EXPECT_EQ(sent->answer, (Json{{"sent", true}}));
  ASSERT_TRUE(body);
  EXPECT_EQ(body->size(), 1'000'000u);
  EXPECT_NE(body->find("\"op\":\"x/y\""), std::string::npos);

  // One letter more gives 1000001 bytes, the first size refused.
  frame["args"]["s"] = std::string(1'000'000 - overhead + 1, 'a');
  EXPECT_EQ(call("bridge.send", {{"conn", "c1"}, {"frame", frame}})->failure,
            HelperFailure("too_large", "That request is larger than the browser accepts."));
  // The frame is still too large, but the 17-character connection id is refused first, by the
  // shape of the arguments.
  EXPECT_EQ(call("bridge.send", {{"conn", std::string(17, 'c')}, {"frame", frame}})->failure,
            HelperFailure::badInput());
}

TEST_F(BridgeHarness, CloseByTheAppAndByTheHost) {
  auto listening = listen();
  auto first = openClient(listening);
  auto second = openClient(listening);
  EXPECT_EQ(call("bridge.close", {{"conn", "c1"}})->answer, (Json{{"closed", true}}));
  // The id was already closed, which is answered with false and is not a failure.
  EXPECT_EQ(call("bridge.close", {{"conn", "c1"}})->answer, (Json{{"closed", false}}));
  EXPECT_TRUE(ends(*first, 2));
  ::shutdown(second->fd, SHUT_RDWR);
  // Five events: "listening", two opens and two closes, one by the app and one by the host.
  ASSERT_TRUE(waitFor(listening, 5));
  auto third = openClient(listening);
  // The new client is c3: within a session the ids of closed connections are not used again.
  EXPECT_EQ(kinds(listening), "listening open:c1 open:c2 close:c1(app) close:c2(host) open:c3 ");
  auto afterClose = call("bridge.send", {{"conn", "c2"}, {"frame", kFrame}});
  EXPECT_EQ(afterClose->failure, HelperFailure("not_found", "That browser connection is not open."));
}

TEST_F(BridgeHarness, RefusesBadHellosSilentClientsAndUnsignedPeers) {
  auto listening = listen();
  Client wrongVersion(path_);
  wrongVersion.send(R"({"t":"host","v":2,"origin":"x"})");
  ASSERT_TRUE(waitFor(listening, 2));
  EXPECT_TRUE(ends(wrongVersion, 2));

  Client silent(path_);
  auto started = std::chrono::steady_clock::now();
  ASSERT_TRUE(waitFor(listening, 3));
  // The clock starts just after the connect, so the lower bound sits a little under the 0.4 s
  // deadline.
  EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(350));
  EXPECT_TRUE(ends(silent, 3));

  Client gone(path_);
  ::shutdown(gone.fd, SHUT_RDWR);  // leaves before a frame: no event at all

  isHost_ = false;
  // Both clients below report this process id, and together they cause a single refused event,
  // which is why the wait is for four events and not five.
  peer_ = 999;
  Client unsigned1(path_), unsigned2(path_);
  ASSERT_TRUE(waitFor(listening, 4));
  EXPECT_TRUE(ends(unsigned1, 3));  // drained, then closed at its deadline
  // A different process id is reported anew, although the reason is the same.
  peer_ = 1000;
  Client unsigned3(path_);
  ASSERT_TRUE(waitFor(listening, 5));
  // Gives a surplus event time to arrive before the whole list is compared.
  test::runUntil(
      main_, [] { return false; }, 0.2);
  EXPECT_EQ(kinds(listening),
            "listening refused(its client speaks another version of the bridge protocol) "
            "refused(its client sent no hello) refused(its client is not Vantle's signed browser host) "
            "refused(its client is not Vantle's signed browser host) ");
  // One log line for each refused event; the client that left early and the repeated refusal add
  // none.
  EXPECT_EQ(logs_.size(), 4u);
  EXPECT_EQ(logs_[1], "refused a connection: its client sent no hello");
}

TEST_F(BridgeHarness, TheSeventeenthConnectionIsRefused) {
  auto listening = listen();
  std::vector<std::unique_ptr<Client>> clients;
  for (int i = 0; i < 15; ++i) clients.push_back(openClient(listening));
  // A client without its hello takes up a place too. Its own deadline would add a refused event
  // after 0.4 s, so the steps up to the refusal below have to be quicker than that.
  clients.push_back(std::make_unique<Client>(path_));  // the 16th, still without its hello
  test::runUntil(
      main_, [] { return false; }, 0.05);
  Client seventeenth(path_);
  ASSERT_TRUE(waitFor(listening, 17));
  // Index 16 follows "listening" and 15 opens.
  EXPECT_EQ(listening->events[16],
            (Json{{"kind", "refused"}, {"reason", "it has as many connections as it takes"}}));
  clients[0].reset();  // c1 ends; the next client gets c17
  ASSERT_TRUE(waitFor(listening, 18));
  auto next = openClient(listening);
  // The waiting 16th client holds c16 though it never opened, and the refused one used up no id,
  // so the next is c17.
  EXPECT_EQ(listening->events.back()["conn"], "c17");
  EXPECT_EQ(call("bridge.stop")->answer, (Json{{"stopped", true}}));
  ASSERT_TRUE(test::runUntil(main_, [&] { return listening->done(); }));
  // Close events in ascending text order of the ids: c10 before c2.
  std::vector<std::string> closed;
  for (const auto& event : listening->events) {
    // The filter on the reason leaves out c1, which ended earlier through its client, so c10 is
    // the first in text order.
    if (event["kind"] == "close" && event["reason"] == "stopped") closed.push_back(event["conn"]);
  }
  ASSERT_GE(closed.size(), 3u);
  EXPECT_EQ(closed[0], "c10");
  EXPECT_EQ(closed[1], "c11");
  EXPECT_TRUE(std::is_sorted(closed.begin(), closed.end()));
}

TEST_F(BridgeHarness, InputClosedAndCancellationEndTheSession) {
  auto listening = listen();
  auto client = openClient(listening);
  service_.inputClosed();
  ASSERT_TRUE(test::runUntil(main_, [&] { return listening->done(); }));
  // The answer names what ended the session, while the close event above it says "stopped"
  // whichever way the service ended it.
  EXPECT_EQ(listening->answer, (Json{{"ended", "input_closed"}}));
  EXPECT_EQ(kinds(listening), "listening open:c1 close:c1(stopped) ");

  // Has to outlive the request, because the slot passed on belongs to it.
  asio::cancellation_signal cancel;
  auto cancelled = start("bridge.listen", Json::object(), cancel.slot());
  // Cancels only once the session is listening, so that there is a socket and a lock to release.
  ASSERT_TRUE(test::runUntil(main_, [&] { return !cancelled->events.empty(); }));
  cancel.emit(asio::cancellation_type::terminal);
  ASSERT_TRUE(test::runUntil(main_, [&] { return cancelled->done(); }));
  // Cancelling a listening request gives a normal answer and not a failure.
  EXPECT_EQ(cancelled->answer, (Json{{"ended", "cancelled"}}));
  EXPECT_EQ(kinds(listen()), "listening ");  // the socket and its lock were released
}

TEST(InstalledBrowsers, ListsInstalledBrowsersInTableOrder) {
  // The copy in the Trash must not be listed. The map sorts by id with Safari first, unlike the
  // expected answer, so the order there cannot come from this map.
  std::map<std::string, std::string> apps = {
      {"com.apple.Safari", "/Applications/Safari.app"},
      {"com.google.Chrome.beta", "/Applications/Chrome Beta.app"},
      {"com.google.Chrome", "/Users/me/.Trash/Chrome.app"},
      {"org.chromium.Chromium", "/Applications/Chromium.app"},
  };
  InstalledBrowsers::Lookup lookup;
  lookup.app = [&](const std::string& id) -> std::optional<std::string> {
    auto found = apps.find(id);
    if (found == apps.end()) return std::nullopt;
    return found->second;
  };
  lookup.defaultApp = [] { return std::optional<std::string>("/Applications/Other.app"); };
  lookup.version = [](const std::string& path) -> std::optional<std::string> {
    // 70 characters, of which the answer keeps the first 64.
    if (path == "/Applications/Safari.app") return std::string(70, '9');
    // A browser without a readable version is still listed, with null as its version.
    if (path == "/Applications/Chromium.app") return std::nullopt;
    return "1.2";
  };
  // The default app is named by the id found for its path, even when it is not one of the listed
  // browsers.
  lookup.identifier = [](const std::string&) { return std::optional<std::string>("com.example.other"); };
  Json answer = InstalledBrowsers::read(lookup);
  EXPECT_EQ(
      answer,
      (Json{{"browsers",
             {{{"kind", "chrome"}, {"bundleId", "com.google.Chrome.beta"}, {"version", "1.2"}},
              {{"kind", "chromium"}, {"bundleId", "org.chromium.Chromium"}, {"version", nullptr}},
              {{"kind", "safari"}, {"bundleId", "com.apple.Safari"}, {"version", std::string(64, '9')}}}},
            {"defaultBundleId", "com.example.other"}}));
  // The identifier lookup would still give an id, so the null comes from there being no default
  // app.
  lookup.defaultApp = [] { return std::nullopt; };
  EXPECT_EQ(InstalledBrowsers::read(lookup)["defaultBundleId"], nullptr);
}

}  // namespace
}  // namespace vantle::bridge
