/*
 * Runs the sign-in store against an in-memory keychain and checks its answers, its failures and
 * the keychain calls it makes. Most tests build a SigninCall with a helper and pass it to the
 * static perform() on the test's own thread, with a gate and a fixed request moment. store()
 * plants items directly, and the fake's scripted statuses and counters show how the store reacts
 * and how often it asked. The last tests go through run() instead, which queues calls and serves
 * them in order on another thread.
 */
#include "personal/live_signin_store.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <future>
#include <mutex>
#include <thread>

#include "fake_keychain.h"
#include "run_task.h"

namespace vantle {
namespace {

using test_support::FakeKeychain;
namespace status = platform::keychain_status;
using Steady = std::chrono::steady_clock;

const std::string kOrg = "0f8e5c1a-2b3c-4d5e-8f90-a1b2c3d4e5f6";
const std::string kMember = "11111111-2222-4333-8444-555555555555";
// Another member of the same organisation, whose items the calls made for kMember must not list,
// count or delete.
const std::string kOther = "99999999-2222-4333-8444-555555555555";

// Accounts and passwords travel as base64 of their bytes, so zero bytes and text that is not UTF-8
// get through.
std::string b64(const std::string& text) {
  return encodeBase64(Bytes(text.begin(), text.end()));
}

Json membership(const std::string& member = kMember) {
  return {{"org", kOrg}, {"member", member}};
}

Json at(const std::string& host, int port = 443, const std::string& scheme = "https") {
  Json args = membership();
  args["scheme"] = scheme;
  args["host"] = host;
  args["port"] = port;
  return args;
}

SigninCall saveCall(const std::string& account, const std::string& password, const std::string& site,
                    const std::string& host = "example.com", int port = 443,
                    const std::string& scheme = "https", const std::string& member = kMember) {
  Json args = at(host, port, scheme);
  args["org"] = kOrg;
  args["member"] = member;
  args["account"] = b64(account);
  args["password"] = b64(password);
  args["site"] = site;
  return SigninCall("signins.save", args);
}

SigninCall readCall(const std::string& host = "example.com") {
  return SigninCall("signins.read", at(host));
}

// Without an account, the call covers the member's sign-ins for all accounts at that place.
SigninCall deleteCall(std::optional<std::string> account = std::nullopt) {
  Json args = at("example.com");
  if (account) args["account"] = b64(*account);
  return SigninCall("signins.delete", args);
}

SigninCall deleteAllCall() {
  return SigninCall("signins.deleteAll", membership());
}

SigninCall placesCall(std::optional<int64_t> from = std::nullopt) {
  Json args = membership();
  if (from) args["from"] = *from;
  return SigninCall("signins.places", args);
}

std::vector<SigninCall> everyCall() {
  return {saveCall("ann", "pw", "Example"),
          readCall(),
          deleteCall("ann"),
          deleteCall(),
          deleteAllCall(),
          placesCall()};
}

class LiveSigninStoreTest : public ::testing::Test {
 protected:
  FakeKeychain keychain;
  bool allowed = true;
  // Reads allowed at the time of each call, so a test can close the gate halfway.
  LiveSigninStore::CallerGate gate = [this] { return allowed; };

  // A fixed moment, so a keychain call that carried a freshly read time would not match it.
  Steady::time_point asked = Steady::time_point(std::chrono::seconds(7));

  Json perform(const SigninCall& call) {
    return LiveSigninStore::perform(keychain, gate, call, asked).object();
  }

  // A failure of another type is not caught here, so it cannot pass for the expected one.
  std::optional<HelperFailure> failure(const SigninCall& call) {
    try {
      perform(call);
    } catch (const HelperFailure& f) {
      return f;
    }
    return std::nullopt;
  }

  // A stored item as the store saves it, at example.com:443 over HTTPS unless given.
  void store(const std::string& account, const std::string& label = "Vantle: Example",
             const std::string& host = "example.com", const std::string& protocol = "htps",
             int64_t port = 443, const std::string& member = kMember) {
    // Goes straight into the item list: no keychain call is counted and the duplicate check of
    // add() is passed over, so two items with equal attributes can be made.
    FakeKeychain::Item item;
    item.attributes = SigninQuery::item({"https", host, port}, {kOrg, member}, account);
    item.attributes["protocol"] = protocol;
    item.secret = Bytes{'p', 'w'};
    item.label = label;
    item.modified = keychain.now;
    keychain.items.push_back(std::move(item));
  }
};

// The gate is asked before the keychain, so a refusal leaves the call count at zero for each kind
// of call.
TEST_F(LiveSigninStoreTest, ARefusedCallerTouchesNothing) {
  store("ann");
  allowed = false;
  for (const auto& call : everyCall()) {
    EXPECT_EQ(failure(call), LiveSigninStore::unavailable());
  }
  EXPECT_EQ(keychain.calls(), 0);
  EXPECT_EQ(keychain.items.size(), 1u);
}

TEST_F(LiveSigninStoreTest, StatusesMapToUnavailableOrFailed) {
  const std::vector<std::pair<int32_t, std::string>> cases = {
      {status::kUserCanceled, "unavailable"},
      {status::kMissingEntitlement, "unavailable"},
      {status::kInteractionNotAllowed, "unavailable"},
      {status::kNoDefaultKeychain, "unavailable"},
      {status::kNoSuchKeychain, "unavailable"},
      {status::kAuthFailed, "unavailable"},
      {status::kReadOnly, "unavailable"},
      {status::kNotAvailable, "unavailable"},
      {status::kParam, "keychain_failed"},
      {status::kInternalComponent, "keychain_failed"},
      {-1, "keychain_failed"},
      {status::kDuplicateItem, "keychain_failed"},  // a duplicate only means something to save
  };
  for (const auto& [code, expected] : cases) {
    SCOPED_TRACE(code);
    // A new keychain clears the statuses, items and counts of the case before.
    FakeKeychain fresh;
    keychain = fresh;
    store("ann");
    keychain.listStatus = code;
    for (const auto& call : {readCall(), deleteCall(), deleteAllCall(), placesCall()}) {
      auto f = failure(call);
      ASSERT_TRUE(f);
      EXPECT_EQ(f->code(), expected);
    }
    keychain.listStatus.reset();
    keychain.addStatus = code;
    // bob is not stored, so the add meets the status. After a forced duplicate the store goes on
    // to update, which finds no bob, and that ends as keychain_failed too.
    EXPECT_EQ(failure(saveCall("bob", "pw", "Example"))->code(), expected);
    keychain.addStatus.reset();
    // The listing that counts the matches succeeds here, so the status comes from the removal
    // itself.
    keychain.removeStatus = code;
    EXPECT_EQ(failure(deleteCall())->code(), expected);
    keychain.removeStatus.reset();
    keychain.secretStatus = code;
    EXPECT_EQ(failure(readCall())->code(), expected);
  }
  EXPECT_EQ(LiveSigninStore::unavailable().message(), "The keychain is not available to the Mac helper.");
  EXPECT_EQ(LiveSigninStore::failed().message(), "The keychain could not finish this operation.");
}

// Saving tries to add first and updates when the keychain answers that the item exists, so two
// saves make two adds and one update. The update replaces both the password and the label.
TEST_F(LiveSigninStoreTest, SavingTwiceUpdatesTheOneItem) {
  EXPECT_EQ(perform(saveCall("ann", "first", "Example")), Json({{"saved", true}}));
  EXPECT_EQ(perform(saveCall("ann", "second", "Example Two")), Json({{"saved", true}}));
  ASSERT_EQ(keychain.items.size(), 1u);
  EXPECT_EQ(keychain.items[0].secret, (Bytes{'s', 'e', 'c', 'o', 'n', 'd'}));
  EXPECT_EQ(keychain.items[0].label, "Vantle: Example Two");
  EXPECT_EQ(keychain.adds, 2);
  EXPECT_EQ(keychain.updates, 1);

  // Another account, port or member is another item.
  perform(saveCall("bob", "pw", "Example"));
  perform(saveCall("ann", "pw", "Example", "example.com", 8443));
  perform(saveCall("ann", "pw", "Example", "example.com", 443, "https", kOther));
  EXPECT_EQ(keychain.items.size(), 4u);

  // The add still meets a duplicate, the update then finds nothing, and the save has to fail
  // instead of claiming success.
  keychain.updateStatus = status::kItemNotFound;  // the duplicate vanished before the update
  EXPECT_EQ(failure(saveCall("ann", "third", "Example")), LiveSigninStore::failed());
}

TEST_F(LiveSigninStoreTest, ReadAnswersEntriesWithSiteAndDate) {
  EXPECT_EQ(perform(readCall()), Json({{"entries", Json::array()}}));

  // The length is given because the password holds a zero byte, which would otherwise end it
  // early.
  perform(saveCall("ann", std::string("\xff\x00pw", 4), "Example"));
  // The site is the label's text after "Vantle: ". Another program's label, or one with nothing
  // after the prefix, falls back to the host, and a missing date becomes null.
  store("bob", "Other: label");
  store("cid", "Vantle: ");
  keychain.items.back().modified.reset();
  Json expected = {
      {"entries",
       {{{"account", b64("ann")},
         {"password", b64(std::string("\xff\x00pw", 4))},
         {"site", "Example"},
         {"savedAt", "2026-01-02T03:04:05.000Z"}},
        {{"account", b64("bob")},
         {"password", b64("pw")},
         {"site", "example.com"},
         {"savedAt", "2026-01-02T03:04:05.000Z"}},
        {{"account", b64("cid")}, {"password", b64("pw")}, {"site", "example.com"}, {"savedAt", nullptr}}}}};
  EXPECT_EQ(perform(readCall()), expected);
  EXPECT_EQ(perform(readCall("other.example.com")), Json({{"entries", Json::array()}}));
}

TEST_F(LiveSigninStoreTest, ReadLooksAtTheFirstFiftyOnly) {
  store("");  // no account: skipped, and not replaced by a later item
  // 60 items are stored and the keychain is asked for 50: the nameless one and user1 to user49,
  // which leaves 49 entries.
  for (int i = 1; i < 60; ++i) store("user" + std::to_string(i));
  Json entries = perform(readCall())["entries"];
  ASSERT_EQ(entries.size(), 49u);
  EXPECT_EQ(entries[0]["account"], b64("user1"));
  EXPECT_EQ(entries[48]["account"], b64("user49"));
  // One call brings the first fifty items with their passwords.
  EXPECT_EQ(keychain.copies, 1);
  EXPECT_EQ(keychain.queries[0].at("match_limit"), platform::KeychainValue(int64_t{50}));
}

// The third entry keeps its own site, "Again", but carries the password "pw" of ann's first item
// and not its own "new".
TEST_F(LiveSigninStoreTest, ReadGivesEveryItemOfAnAccountItsFirstItemsPassword) {
  // Two items of one account at one place, as another program may leave them.
  store("ann");
  store("bob");
  store("ann", "Vantle: Again");
  keychain.items.back().secret = Bytes{'n', 'e', 'w'};
  Json entries = perform(readCall())["entries"];
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries[2]["site"], "Again");
  EXPECT_EQ(entries[2]["password"], entries[0]["password"]);
  EXPECT_EQ(entries[0]["password"], b64("pw"));
}

TEST_F(LiveSigninStoreTest, ReadSkipsItemsWithoutPassword) {
  store("ann");
  keychain.items.back().secret.clear();
  store("bob");
  EXPECT_EQ(perform(readCall())["entries"].size(), 1u);

  // An item that disappears midway counts as not stored, so the answer is an empty list and not a
  // failure.
  keychain.secretStatus = status::kItemNotFound;  // gone between the listing and the password read
  EXPECT_EQ(perform(readCall()), Json({{"entries", Json::array()}}));

  // The fake looks at secretStatus before listResult, so it has to be cleared for the wrongly
  // shaped answer, bytes in place of a list of maps, to get through.
  keychain.secretStatus.reset();
  keychain.listResult = platform::KeychainResult(Bytes{1});
  EXPECT_EQ(failure(readCall()), LiveSigninStore::failed());
}

// bob gives 1, then 0 when repeated; the rest of the place, ann and cid, gives 2; deleteAll then
// takes the member's last item, at other.example.com. What is left belongs to kOther.
TEST_F(LiveSigninStoreTest, DeleteCountsWhatMatchedBeforeDeleting) {
  for (const char* account : {"ann", "bob", "cid"}) store(account);
  store("ann", "Vantle: Other", "other.example.com");
  store("ann", "Vantle: Example", "example.com", "htps", 443, kOther);

  EXPECT_EQ(perform(deleteCall("bob")), Json({{"deleted", 1}}));
  EXPECT_EQ(perform(deleteCall("bob")), Json({{"deleted", 0}}));
  EXPECT_EQ(perform(deleteCall()), Json({{"deleted", 2}}));
  EXPECT_EQ(keychain.items.size(), 2u);
  EXPECT_EQ(perform(deleteAllCall()), Json({{"deleted", 1}}));
  ASSERT_EQ(keychain.items.size(), 1u);
  EXPECT_EQ(std::get<std::string>(keychain.items[0].attributes.at("security_domain")),
            "vantle:" + kOrg + ":" + kOther);
  // The count reads neither attributes nor passwords.
  for (const auto& query : keychain.queries) {
    // The number of matches is enough for the count, so a delete does not ask for passwords.
    EXPECT_FALSE(query.contains("return_attributes"));
    EXPECT_FALSE(query.contains("return_data"));
  }
}

// One remove call may delete just some of the matches, so the store repeats it until the keychain
// answers that nothing is found, and reports the count taken beforehand. The bound of 1,000 calls
// ends the loop when the keychain reports success without deleting.
TEST_F(LiveSigninStoreTest, DeleteRepeatsUntilNothingIsLeftWithinOneThousandCalls) {
  for (const char* account : {"ann", "bob", "cid"}) store(account);
  keychain.removePerCall = 1;
  EXPECT_EQ(perform(deleteCall()), Json({{"deleted", 3}}));
  EXPECT_EQ(keychain.removes, 4);  // three deletions and the call that finds nothing
  EXPECT_TRUE(keychain.items.empty());

  store("ann");
  keychain.removes = 0;
  keychain.removePerCall = 0;  // answers success for ever, deleting nothing
  EXPECT_EQ(failure(deleteAllCall()), LiveSigninStore::failed());
  EXPECT_EQ(keychain.removes, 1'000);
}

TEST_F(LiveSigninStoreTest, PlacesComeInPagesOfOneThousand) {
  EXPECT_EQ(perform(placesCall()), Json({{"places", Json::array()}, {"total", 0}, {"next", nullptr}}));
  for (int i = 0; i < 2'500; ++i) {
    char account[16];
    // Four digits make the text order equal to the number order, so the second page starts at
    // user1000.
    std::snprintf(account, sizeof account, "user%04d", i);
    store(account);
  }
  store("stranger", "Vantle: Example", "example.com", "htps", 443, kOther);

  struct Case {
    std::optional<int64_t> from;
    std::size_t size;
    Json next;
    const char* first;
  };
  // next is the start of the following page, or null when the list is done: 2,000 + 1,000 passes
  // 2,500. A start beyond the end gives an empty page with the same total, and the stranger's item
  // is not counted.
  for (const auto& c : {Case{std::nullopt, 1'000, 1'000, "user0000"}, Case{1'000, 1'000, 2'000, "user1000"},
                        Case{2'000, 500, nullptr, "user2000"}, Case{3'000, 0, nullptr, nullptr}}) {
    SCOPED_TRACE(c.from.value_or(-1));
    Json answer = perform(placesCall(c.from));
    EXPECT_EQ(answer["total"], 2'500);
    EXPECT_EQ(answer["next"], c.next);
    ASSERT_EQ(answer["places"].size(), c.size);
    if (c.first) {
      EXPECT_EQ(answer["places"][0]["account"], b64(c.first));
    }
  }
}

// At a.example.com, "htps" sorts before "http" because p comes before t. The account decides
// before the port, so ann's 8080 precedes bob's items, and ports compare as text: "443" before
// "80".
TEST_F(LiveSigninStoreTest, PlacesAreSortedByServerProtocolPathTypeAccountAndPortText) {
  store("zed", "Vantle: B", "b.example.com");
  store("bob", "Vantle: A80", "a.example.com", "htps", 80);
  store("bob", "Vantle: A443", "a.example.com", "htps", 443);
  store("ann", "Vantle: A-http", "a.example.com", "http", 8080);
  store("ann", "Vantle: A-https", "a.example.com", "htps", 8080);
  store("bob", "Vantle: A443 again", "a.example.com", "htps", 443);  // an equal key keeps its place
  Json places = perform(placesCall())["places"];
  std::vector<std::string> sites;
  for (const auto& p : places) sites.push_back(p["site"]);
  EXPECT_EQ(sites, (std::vector<std::string>{"A-https", "A443", "A443 again", "A80", "A-http", "B"}));
  EXPECT_EQ(places[4], Json({{"scheme", "http"},
                             {"host", "a.example.com"},
                             {"port", 8080},
                             {"account", b64("ann")},
                             {"site", "A-http"},
                             {"savedAt", "2026-01-02T03:04:05.000Z"}}));
}

// A page is cut from the sorted items before unusable ones are dropped. The first 1,000 are the
// four special items and user1000 to user1995; three are skipped (protocol ftp, no account, no
// protocol), leaving 997. bob without a port stays, with port 0. The next page starts at user1996
// whatever was skipped.
TEST_F(LiveSigninStoreTest, PlacesSkipUnusableItemsWithoutShiftingPages) {
  // Sorted first: an item of another protocol, one without account, one without port.
  store("ann", "Vantle: ftp", "a.example.com", "ftp ");
  store("", "Vantle: no account", "a.example.com");
  store("ann", "Label", "b.example.com");
  keychain.items.back().attributes.erase("port");
  keychain.items.back().attributes.erase("protocol");
  store("bob", "Label", "b.example.com");
  keychain.items.back().attributes.erase("port");
  for (int i = 0; i < 1'000; ++i)
    store("user" + std::to_string(1'000 + i), "Vantle: Example", "c.example.com");

  Json first = perform(placesCall());
  EXPECT_EQ(first["total"], 1'004);
  ASSERT_EQ(first["places"].size(), 997u);
  EXPECT_EQ(first["places"][0]["host"], "b.example.com");
  EXPECT_EQ(first["places"][0]["port"], 0);
  EXPECT_EQ(first["places"][0]["site"], "b.example.com");
  Json second = perform(placesCall(1'000));
  ASSERT_EQ(second["places"].size(), 4u);
  EXPECT_EQ(second["places"][0]["account"], b64("user1996"));
}

// The account holds a two-byte and a three-byte character, and both read and places have to give
// back the same bytes.
TEST_F(LiveSigninStoreTest, NonAsciiAccountsTravelAsUtf8Base64) {
  std::string account = "j\xc3\xbcrgen@\xe4\xbe\x8b.com";
  perform(saveCall(account, "pw", "Beispiel"));
  EXPECT_EQ(perform(readCall())["entries"][0]["account"], b64(account));
  EXPECT_EQ(perform(placesCall())["places"][0]["account"], b64(account));
}

TEST_F(LiveSigninStoreTest, RunServesCallsOneAtATimeOffTheCallingThread) {
  std::mutex mutex;
  std::vector<std::thread::id> threads;
  int inside = 0, overlaps = 0;
  auto keychainPtr = std::make_shared<FakeKeychain>();
  // The gate is asked while a call is being served, so it doubles as the probe: it notes the
  // thread and counts how many calls are inside at once.
  LiveSigninStore store(keychainPtr, [&] {
    std::unique_lock lock(mutex);
    threads.push_back(std::this_thread::get_id());
    if (++inside > 1) ++overlaps;
    // The lock is let go during the sleep; if held, it would keep a second call out and no overlap
    // could be seen.
    lock.unlock();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    lock.lock();
    --inside;
    return true;
  });

  asio::io_context main;
  std::vector<Json> answers;
  for (int i = 0; i < 4; ++i) {
    asio::co_spawn(main, store.run(saveCall("user" + std::to_string(i), "pw", "Example")),
                   [&](std::exception_ptr e, Json answer) {
                     EXPECT_FALSE(e);
                     answers.push_back(std::move(answer));
                   });
  }
  main.run();
  ASSERT_EQ(answers.size(), 4u);
  EXPECT_EQ(answers[0], Json({{"saved", true}}));
  EXPECT_EQ(overlaps, 0);
  for (auto id : threads) EXPECT_NE(id, std::this_thread::get_id());
  ASSERT_EQ(keychainPtr->items.size(), 4u);
  EXPECT_EQ(std::get<std::string>(keychainPtr->items[3].attributes.at("account")), "user3");  // queued order

  // The refusal has to come through run() as well, and reach the caller as the same failure.
  allowed = false;
  EXPECT_EQ(test_support::failureOf<HelperFailure>(
                LiveSigninStore(keychainPtr, [this] { return allowed; }).run(readCall())),
            LiveSigninStore::unavailable());
}

TEST_F(LiveSigninStoreTest, EveryKeychainCallCarriesTheMomentItsRequestWasMade) {
  for (const auto& call : everyCall()) {
    // Stored again for each call, as a delete before it may have emptied the place.
    store("ann");
    store("bob");
    keychain.asked.clear();
    perform(call);
    // Without this check, a call that asked the keychain nothing would pass the loop below.
    EXPECT_FALSE(keychain.asked.empty());
    for (auto when : keychain.asked) EXPECT_EQ(when, asked);
  }
}

// A keychain whose first call waits until the test lets it go.
class HeldKeychain : public FakeKeychain {
 public:
  std::promise<void> release;

  int32_t add(const KeychainQuery& query, Asked when) override {
    // Waits before the base class counts the add, so adds is still 0 for the first call and 1 for
    // the next, which goes straight through.
    if (adds == 0) held.wait();
    return FakeKeychain::add(query, when);
  }

 private:
  // Taken from release, which therefore has to be declared before it.
  std::shared_future<void> held = release.get_future().share();
};

// A call queued behind a slow one is given the moment it was made, not the moment its turn came:
// the keychain's patience for it counts from its request.
TEST_F(LiveSigninStoreTest, QueuedCallsCarryTheMomentTheyWereMade) {
  auto keychainPtr = std::make_shared<HeldKeychain>();
  LiveSigninStore store(keychainPtr, [] { return true; });
  asio::io_context main;
  int answered = 0;
  auto count = [&](std::exception_ptr e, Json) {
    EXPECT_FALSE(e);
    ++answered;
  };
  Steady::time_point before = Steady::now();
  asio::co_spawn(main, store.run(saveCall("ann", "pw", "Example")), count);
  asio::co_spawn(main, store.run(saveCall("bob", "pw", "Example")), count);
  main.poll();  // both calls are made and queued; the first is held in the keychain
  // The second call reaches the keychain after this moment, yet the time it carries has to be
  // earlier; a time read when its turn came would be later.
  Steady::time_point released = Steady::now();
  keychainPtr->release.set_value();
  main.run();

  ASSERT_EQ(answered, 2);
  ASSERT_EQ(keychainPtr->asked.size(), 2u);
  EXPECT_GE(keychainPtr->asked[0], before);
  EXPECT_LE(keychainPtr->asked[0], keychainPtr->asked[1]);
  EXPECT_LT(keychainPtr->asked[1], released);
}

}  // namespace
}  // namespace vantle
