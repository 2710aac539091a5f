/*
 * Checks the contact store by writing rows into its SQLite file from a second connection and
 * comparing what enumerate, firstMatches, scan and fetch give back. Each test has a temporary
 * desktop of its own, so no rows carry over. The store has to be opened before rows are put in
 * from outside, since opening it is what makes the table those statements name. Bounded and
 * filtered reads are compared with lists worked out from an unbounded enumerate on the same store,
 * and the sort order comes from stores.json, which a test may rewrite while the store stays open.
 */
#include "platform/contact_store.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <condition_variable>
#include <fstream>
#include <functional>
#include <sstream>

#include "temp_desktop.h"

namespace vantle::platform {
namespace {

class ContactStoreTest : public ::testing::Test {
 protected:
  // Runs SQL as another process would, on a connection of its own.
  void outside(const std::string& sql) {
    // A fatal assertion here returns from this helper only; the calling test runs on.
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(contactStorePath(desktop.desktop()).c_str(), &db), SQLITE_OK);
    // The store under test has the same file open, so wait up to five seconds for its lock instead
    // of failing at once with SQLITE_BUSY.
    sqlite3_busy_timeout(db, 5000);
    EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
    sqlite3_close(db);
  }
  // Lists the identifiers in the user's order; the empty bound leaves the read unlimited.
  std::vector<std::string> order(ContactStore& store) {
    std::vector<std::string> ids;
    store.enumerate(
        [&](const Contact& c) {
          ids.push_back(c.identifier);
          return true;
        },
        {});
    return ids;
  }

  test_support::TempDesktop desktop{"contact-store"};
};

TEST_F(ContactStoreTest, EnumeratesInTheUsersOrderAndStopsEarly) {
  auto store = openContactStore(desktop.desktop());
  outside(
      "INSERT INTO contacts (id, given, family, organization) VALUES ('z', 'Zoe', 'Ängström', ''), "
      "('a', 'Adam', 'Lee', ''), ('b', 'Émile', 'lee', ''), ('o', '', '', 'Acme'), ('m', 'Mia', '', '');");
  // By family name: a contact with no family name sorts under what it has, so Acme comes first and
  // Mia last. Ä sorts with A, ahead of Lee, and Lee equals lee, which leaves Adam and Émile to be
  // ordered by given name.
  EXPECT_EQ(order(*store), (std::vector<std::string>{"o", "z", "a", "b", "m"}));
  // The store stays open across this write, so the order has to be looked up again by the next
  // read.
  desktop.write("stores.json", Json{{"contacts", {{"sortOrder", "givenName"}}}});
  EXPECT_EQ(order(*store), (std::vector<std::string>{"o", "a", "b", "m", "z"}));
  int seen = 0;
  // The first call returns 1 < 2 and goes on, the second returns 2 < 2 and stops, so the other
  // three contacts are not visited.
  store->enumerate([&](const Contact&) { return ++seen < 2; }, {});
  EXPECT_EQ(seen, 2);
}

TEST_F(ContactStoreTest, FirstMatchesAreTheUsersOrderOfTheMatchesCutAtTheLimit) {
  auto store = openContactStore(desktop.desktop());
  // Many equal and accented names, so that ties (store order) and the collation both decide.
  const char* names[][3] = {{"Zoe", "Lee", ""},   {"Adam", "lee", ""}, {"", "", "Acme"},
                            {"Émile", "Lee", ""}, {"adam", "Lee", ""}, {"Mia", "", ""},
                            {"", "Ängström", ""}, {"Adam", "lee", ""}};
  std::string rows;
  for (int i = 0; i < 120; ++i) {
    // 5 shares no factor with 8, so eight rows in a row take each name once (0, 5, 2, 7, 4, 1, 6,
    // 3) and equal names lie apart in the store.
    const auto& name = names[(i * 5) % 8];
    rows += std::string(rows.empty() ? "" : ",") + "('c" + std::to_string(i) + "', '" + name[0] + "', '" +
            name[1] + "', '" + name[2] + "')";
  }
  outside("INSERT INTO contacts (id, given, family, organization) VALUES " + rows);
  auto even = [](const Contact& c) { return std::stoi(c.identifier.substr(1)) % 2 == 0; };
  auto all = [](const Contact&) { return true; };
  for (const auto& sortOrder : {"familyName", "givenName"}) {
    desktop.write("stores.json", Json{{"contacts", {{"sortOrder", sortOrder}}}});
    for (const auto& match : std::vector<std::function<bool(const Contact&)>>{all, even}) {
      // The expected order comes from a full enumerate filtered here, so firstMatches must agree
      // with it on ties as well.
      std::vector<std::string> ordered;
      store->enumerate(
          [&](const Contact& c) {
            if (match(c)) ordered.push_back(c.identifier);
            return true;
          },
          {});
      // 60 is exactly how many of the 120 contacts are even, 500 is more than there are, and 0
      // must give none, not mean unlimited.
      for (size_t limit : {0, 1, 7, 60, 500}) {
        std::vector<std::string> got;
        store->firstMatches(match, {limit}, [&](const Contact& c) {
          got.push_back(c.identifier);
          return true;
        });
        std::vector<std::string> want(ordered.begin(), ordered.begin() + std::min(limit, ordered.size()));
        EXPECT_EQ(got, want) << sortOrder << " limit " << limit;
      }
    }
  }
  // The scan goes in store order and stops when told.
  std::vector<std::string> scanned;
  // Returning false on the third contact ends the scan, with that contact already delivered.
  store->scan([&](const Contact& c) {
    scanned.push_back(c.identifier);
    return scanned.size() < 3;
  });
  EXPECT_EQ(scanned, (std::vector<std::string>{"c0", "c1", "c2"}));
}

TEST_F(ContactStoreTest, ReadsGoNoFurtherThanTheirBound) {
  // Names of many sizes in an order the store does not hold them in: a bounded read passes the
  // unbounded order up to the count, and up to (not with) the first contact whose names with
  // those before it pass the byte bound; it tells whether it left any out.
  auto store = openContactStore(desktop.desktop());
  std::string rows;
  for (int i = 0; i < 40; ++i) {
    // The first letter steps by 7 through the alphabet (a, h, o, v, c) and the tail is 0 to 49
    // letters long, so neither order nor size follows the row number.
    const std::string family =
        std::string(1, static_cast<char>('a' + (i * 7) % 26)) + std::string((i * 13) % 50, 'x');
    // Every third contact also has a 30 byte organization: c0 counts 1 + 1 + 30 = 32 bytes.
    rows += std::string(rows.empty() ? "" : ",") + "('c" + std::to_string(i) + "', 'G', '" + family + "', '" +
            std::string(i % 3 == 0 ? 30 : 0, 'o') + "')";
  }
  outside("INSERT INTO contacts (id, given, family, organization) VALUES " + rows);
  std::vector<Contact> all;
  // False means that nothing was left out.
  EXPECT_FALSE(store->enumerate(
      [&](const Contact& c) {
        all.push_back(c);
        return true;
      },
      {}));
  ASSERT_EQ(all.size(), 40u);
  auto odd = [](const Contact& c) { return std::stoi(c.identifier.substr(1)) % 2 == 1; };
  // Every contact has at least two bytes of names, so byte bounds 0 and 1 admit nobody. All forty
  // together stay far below 100000, which leaves the count to decide: 40 leaves none out, 39
  // leaves one.
  for (const ReadBound& bound : {ReadBound{40, 0}, ReadBound{40, 1}, ReadBound{40, 300}, ReadBound{7, 300},
                                 ReadBound{40, 100000}, ReadBound{39, 100000}, ReadBound{20, 100000}}) {
    for (bool onlyOdd : {false, true}) {
      std::vector<std::string> want;
      int64_t names = 0;
      bool leftOut = false;
      for (const auto& c : all) {
        if (onlyOdd && !odd(c)) continue;
        // The contact's bytes are added before the test below, so the one that crosses the bound
        // is itself left out.
        names += static_cast<int64_t>(c.givenName.size() + c.familyName.size() + c.organizationName.size());
        // The count is tested only when a further contact turns up, so a bound equal to the number
        // of contacts leaves nothing out.
        if (want.size() == bound.count || names > bound.nameBytes) {
          leftOut = true;
          break;
        }
        want.push_back(c.identifier);
      }
      std::vector<std::string> got;
      auto keep = [&](const Contact& c) {
        got.push_back(c.identifier);
        return true;
      };
      const std::string what = std::to_string(bound.count) + " " + std::to_string(bound.nameBytes);
      if (onlyOdd) {
        store->firstMatches(odd, bound, keep);
      } else {
        EXPECT_EQ(store->enumerate(keep, bound), leftOut) << what;
      }
      EXPECT_EQ(got, want) << what << (onlyOdd ? " odd" : "");
    }
  }
}

TEST_F(ContactStoreTest, StoredListsReadAsTheirJsonSays) {
  using List = std::vector<LabeledValue>;
  // Members that are not objects are skipped, a missing or non-string field reads as empty, and
  // the last of two equal keys wins. Text that is not one whole valid JSON array, such as one with
  // a trailing comma or a raw tab in a string, gives an empty list, not the part before the error.
  const std::vector<std::pair<std::string, List>> cases = {
      {R"([{"label":"mobile","value":"+1 555"},{"label":"home","value":"2"}])",
       {{"mobile", "+1 555"}, {"home", "2"}}},
      {R"( [ { "value" : "a" , "label":"x" } , {} ] )", {{"x", "a"}, {"", ""}}},
      {R"([{"value":"v"}])", {{"", "v"}}},
      {R"([{"value":"caf\u00e9 \"q\" a\/b"}])", {{"", "café \"q\" a/b"}}},
      {R"([{"value":"café"}])", {{"", "café"}}},
      {R"([{"label":1,"value":"v","note":[1]}])", {{"", "v"}}},
      {R"([{"value":"a","value":"b"}])", {{"", "b"}}},
      {R"([{"value":null}])", {{"", ""}}},
      {R"(["x",{"value":"v"},3])", {{"", "v"}}},
      {"[]", {}},
      {"", {}},
      {"not a list", {}},
      {R"({"value":"v"})", {}},
      {R"([{"value":"v"}] x)", {}},
      {R"([{"value":"v"},])", {}},
      {"[{\"value\":\"a\tb\"}]", {}},
  };
  // Every list in one store, read by every kind of read: the scan reads each row into the
  // contact of the row before.
  std::string rows;
  for (size_t i = 0; i < cases.size(); ++i) {
    std::string text;
    // A single quote is doubled, as an SQL string literal needs.
    for (char c : cases[i].first) text += c == '\'' ? std::string("''") : std::string(1, c);
    rows += std::string(rows.empty() ? "" : ",") + "('l" + std::to_string(i) + "', '" + text + "', '" + text +
            "')";
  }
  auto store = openContactStore(desktop.desktop());
  outside("INSERT INTO contacts (id, phones, emails) VALUES " + rows);
  std::vector<Contact> scanned;
  store->scan([&](const Contact& c) {
    // Keeps a copy, because the contact passed in is filled again for the next row.
    scanned.push_back(c);
    return true;
  });
  ASSERT_EQ(scanned.size(), cases.size());
  // The scan goes in insertion order, so row i belongs to case i.
  for (size_t i = 0; i < cases.size(); ++i) {
    EXPECT_EQ(scanned[i].phoneNumbers, cases[i].second) << cases[i].first;
    EXPECT_EQ(scanned[i].emailAddresses, cases[i].second) << cases[i].first;
    EXPECT_EQ(store->fetch(scanned[i].identifier)->phoneNumbers, cases[i].second) << cases[i].first;
  }
}

TEST_F(ContactStoreTest, WritesOnlyTheNamedFieldsAndKeepsTheRest) {
  auto store = openContactStore(desktop.desktop());
  std::string id =
      store->add(Contact{"", "Ann", "Lee", "Acme", "Pilot", {{"mobile", "+1 555"}}, {{"", "a@b.co"}}});
  // Fills two columns that the update below does not name, to show that it leaves them alone.
  outside("UPDATE contacts SET note = 'private', other = '{\"birthday\":\"05-01\"}' WHERE id = '" + id + "'");
  Contact changed = *store->fetch(id);
  changed.familyName = "Lane";
  changed.phoneNumbers.clear();
  ContactFields fields;
  // The phone list is named although it is now empty, so the update must store the empty list.
  fields.familyName = fields.phoneNumbers = true;
  store->update(changed, fields);
  EXPECT_EQ(*store->fetch(id), changed);
  std::string note;
  {
    sqlite3* db = nullptr;
    sqlite3_open(contactStorePath(desktop.desktop()).c_str(), &db);
    sqlite3_stmt* stmt = nullptr;
    // Joins both columns into one value, so a single comparison covers them.
    sqlite3_prepare_v2(db, "SELECT note || other FROM contacts", -1, &stmt, nullptr);
    ASSERT_EQ(sqlite3_step(stmt), SQLITE_ROW);
    // The text belongs to the statement and is copied before the finalize.
    note = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0));
    sqlite3_finalize(stmt);
    sqlite3_close(db);
  }
  EXPECT_EQ(note, "private{\"birthday\":\"05-01\"}");
  store->remove(id);
  EXPECT_FALSE(store->fetch(id));
  EXPECT_THROW(store->remove(id), StoreError);
}

TEST_F(ContactStoreTest, AFileThatIsNoDatabaseIsLeftAsItWas) {
  const std::string path = contactStorePath(desktop.desktop());
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  const std::string garbage(4096, '\x7f');
  // The temporary stream closes at the end of this statement, so the bytes are in the file before
  // the store opens it.
  std::ofstream(path, std::ios::binary) << garbage;
  EXPECT_THROW(openContactStore(desktop.desktop()), StoreError);
  std::stringstream read;
  read << std::ifstream(path, std::ios::binary).rdbuf();
  EXPECT_EQ(read.str(), garbage);
}

TEST_F(ContactStoreTest, ChangeNoticesComeForCommitsOfAnyConnection) {
  auto store = openContactStore(desktop.desktop());
  auto center = contactStoreChanges(desktop.desktop());
  std::mutex mutex;
  std::condition_variable told;
  int notices = 0;
  // The notice may arrive on another thread, hence the lock around the counter.
  uint64_t token = center->addObserver([&] {
    std::lock_guard lock(mutex);
    ++notices;
    told.notify_all();
  });
  auto waitFor = [&](int count) {
    std::unique_lock lock(mutex);
    // Returns at once if the count was already reached; a notice that never comes fails the test
    // after ten seconds.
    return told.wait_for(lock, std::chrono::seconds(10), [&] { return notices >= count; });
  };
  // The first commit is made by the store's own connection, the second by a separate one.
  store->add(Contact{});
  ASSERT_TRUE(waitFor(1));
  outside("INSERT INTO contacts (id) VALUES ('x')");
  ASSERT_TRUE(waitFor(2));
  // The observer refers to locals of this test, so it has to be gone before they are.
  center->removeObserver(token);
}

}  // namespace
}  // namespace vantle::platform
