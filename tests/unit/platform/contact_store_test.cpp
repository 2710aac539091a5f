#include "platform/contact_store.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <condition_variable>
#include <fstream>
#include <sstream>

#include "temp_desktop.h"

namespace vantle::platform {
namespace {

class ContactStoreTest : public ::testing::Test {
 protected:
  // Runs SQL as another process would, on a connection of its own.
  void outside(const std::string& sql) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(contactStorePath(desktop.desktop()).c_str(), &db), SQLITE_OK);
    sqlite3_busy_timeout(db, 5000);
    EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
    sqlite3_close(db);
  }
  std::vector<std::string> order(ContactStore& store) {
    std::vector<std::string> ids;
    store.enumerate([&](const Contact& c) {
      ids.push_back(c.identifier);
      return true;
    });
    return ids;
  }

  test_support::TempDesktop desktop{"contact-store"};
};

TEST_F(ContactStoreTest, EnumeratesInTheUsersOrderAndStopsEarly) {
  auto store = openContactStore(desktop.desktop());
  outside(
      "INSERT INTO contacts (id, given, family, organization) VALUES ('z', 'Zoe', 'Ängström', ''), "
      "('a', 'Adam', 'Lee', ''), ('b', 'Émile', 'lee', ''), ('o', '', '', 'Acme'), ('m', 'Mia', '', '');");
  EXPECT_EQ(order(*store), (std::vector<std::string>{"o", "z", "a", "b", "m"}));
  desktop.write("stores.json", Json{{"contacts", {{"sortOrder", "givenName"}}}});
  EXPECT_EQ(order(*store), (std::vector<std::string>{"o", "a", "b", "m", "z"}));
  int seen = 0;
  store->enumerate([&](const Contact&) { return ++seen < 2; });
  EXPECT_EQ(seen, 2);
}

TEST_F(ContactStoreTest, WritesOnlyTheNamedFieldsAndKeepsTheRest) {
  auto store = openContactStore(desktop.desktop());
  std::string id =
      store->add(Contact{"", "Ann", "Lee", "Acme", "Pilot", {{"mobile", "+1 555"}}, {{"", "a@b.co"}}});
  outside("UPDATE contacts SET note = 'private', other = '{\"birthday\":\"05-01\"}' WHERE id = '" + id + "'");
  Contact changed = *store->fetch(id);
  changed.familyName = "Lane";
  changed.phoneNumbers.clear();
  ContactFields fields;
  fields.familyName = fields.phoneNumbers = true;
  store->update(changed, fields);
  EXPECT_EQ(*store->fetch(id), changed);
  std::string note;
  {
    sqlite3* db = nullptr;
    sqlite3_open(contactStorePath(desktop.desktop()).c_str(), &db);
    sqlite3_stmt* stmt = nullptr;
    sqlite3_prepare_v2(db, "SELECT note || other FROM contacts", -1, &stmt, nullptr);
    ASSERT_EQ(sqlite3_step(stmt), SQLITE_ROW);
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
  uint64_t token = center->addObserver([&] {
    std::lock_guard lock(mutex);
    ++notices;
    told.notify_all();
  });
  auto waitFor = [&](int count) {
    std::unique_lock lock(mutex);
    return told.wait_for(lock, std::chrono::seconds(10), [&] { return notices >= count; });
  };
  store->add(Contact{});
  ASSERT_TRUE(waitFor(1));
  outside("INSERT INTO contacts (id) VALUES ('x')");
  ASSERT_TRUE(waitFor(2));
  center->removeObserver(token);
}

}  // namespace
}  // namespace vantle::platform
