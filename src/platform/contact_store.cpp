#include "platform/contact_store.h"

#include <algorithm>
#include <filesystem>
#include <utility>

#include "base/json.h"
#include "platform/locale_rules.h"
#include "platform/store_settings.h"
#include "platform/uuid.h"

namespace vantle::platform {
namespace {

constexpr std::string_view kSchema = R"sql(
CREATE TABLE IF NOT EXISTS contacts (
  id TEXT NOT NULL UNIQUE,
  given TEXT NOT NULL DEFAULT '',
  family TEXT NOT NULL DEFAULT '',
  organization TEXT NOT NULL DEFAULT '',
  job_title TEXT NOT NULL DEFAULT '',
  phones TEXT NOT NULL DEFAULT '[]',
  emails TEXT NOT NULL DEFAULT '[]',
  note TEXT NOT NULL DEFAULT '',
  other TEXT NOT NULL DEFAULT '{}'
);
)sql";

constexpr int kBusyMs = 5000;
constexpr std::string_view kColumns = "id, given, family, organization, job_title, phones, emails";

// A labelled list as the store keeps it: a JSON array of {"label", "value"}. Entries of another
// shape are skipped; text that is not such an array reads as no entries.
std::vector<LabeledValue> parseList(const std::string& text) {
  std::vector<LabeledValue> out;
  auto doc = parseJson(text);
  if (!doc || !doc->is_array()) return out;
  for (const auto& entry : *doc) {
    if (!entry.is_object()) continue;
    LabeledValue item;
    if (auto l = entry.find("label"); l != entry.end() && l->is_string()) item.label = l->get<std::string>();
    if (auto v = entry.find("value"); v != entry.end() && v->is_string()) item.value = v->get<std::string>();
    out.push_back(std::move(item));
  }
  return out;
}

std::string writeList(const std::vector<LabeledValue>& list) {
  Json out = Json::array();
  for (const auto& item : list) out.push_back(Json{{"label", item.label}, {"value", item.value}});
  return out.dump(-1, ' ', false, Json::error_handler_t::replace);
}

Contact readContact(Statement& row) {
  return Contact{row.text(0),           row.text(1), row.text(2),
                 row.text(3),           row.text(4), parseList(row.text(5)),
                 parseList(row.text(6))};
}

class SqliteContactStore final : public ContactStore {
 public:
  SqliteContactStore(Desktop& desktop, const std::string& path)
      : desktop_(desktop), db_(path, kSchema, kBusyMs) {}

  void enumerate(const std::function<bool(const Contact&)>& each) override {
    StoreSettings settings = storeSettings(desktop_);
    if (settings.contactsEnumerationFails) throw StoreError("the contact enumeration failed");
    Transaction reading(db_, false);
    // The order first, from the names alone; then each contact in turn, so that the whole
    // address book is never held at once.
    std::vector<std::pair<std::string, int64_t>> order;
    {
      std::unique_ptr<Collation> keys = localeRules().collation();
      if (!keys) throw StoreError("no collation for the contact order");
      Statement names(db_, "SELECT rowid, given, family, organization FROM contacts");
      while (names.step()) {
        std::string first = names.text(settings.sortByGivenName ? 1 : 2);
        std::string second = names.text(settings.sortByGivenName ? 2 : 1);
        std::string name = first.empty() || second.empty() ? first + second : first + " " + second;
        if (name.empty()) name = names.text(3);
        order.emplace_back(keys->sortKey(name), names.integer(0));
      }
    }
    std::sort(order.begin(), order.end());
    Statement row(db_, "SELECT " + std::string(kColumns) + " FROM contacts WHERE rowid = ?");
    for (const auto& [key, rowid] : order) {
      row.reset();
      row.bind(1, rowid);
      if (!row.step()) continue;
      if (settings.contactsDelay.count() > 0) desktop_.sleep(settings.contactsDelay);
      if (!each(readContact(row))) break;
    }
    reading.commit();
  }

  std::optional<Contact> fetch(const std::string& identifier) override {
    Statement row(db_, "SELECT " + std::string(kColumns) + " FROM contacts WHERE id = ?");
    row.bind(1, identifier);
    if (!row.step()) return std::nullopt;
    return readContact(row);
  }

  std::string add(const Contact& contact) override {
    saving();
    std::string identifier = newUuid();
    Transaction write(db_, true);
    Statement insert(db_,
                     "INSERT INTO contacts (id, given, family, organization, job_title, phones, emails) "
                     "VALUES (?, ?, ?, ?, ?, ?, ?)");
    insert.bind(1, identifier)
        .bind(2, contact.givenName)
        .bind(3, contact.familyName)
        .bind(4, contact.organizationName)
        .bind(5, contact.jobTitle)
        .bind(6, writeList(contact.phoneNumbers))
        .bind(7, writeList(contact.emailAddresses));
    insert.run();
    write.commit();
    return identifier;
  }

  void update(const Contact& contact, const ContactFields& fields) override {
    saving();
    Transaction write(db_, true);
    require(contact.identifier);
    auto set = [&](bool wanted, const char* column, const std::string& value) {
      if (!wanted) return;
      Statement change(db_, std::string("UPDATE contacts SET ") + column + " = ? WHERE id = ?");
      change.bind(1, value).bind(2, contact.identifier);
      change.run();
    };
    set(fields.givenName, "given", contact.givenName);
    set(fields.familyName, "family", contact.familyName);
    set(fields.organizationName, "organization", contact.organizationName);
    set(fields.jobTitle, "job_title", contact.jobTitle);
    set(fields.phoneNumbers, "phones", writeList(contact.phoneNumbers));
    set(fields.emailAddresses, "emails", writeList(contact.emailAddresses));
    write.commit();
  }

  void remove(const std::string& identifier) override {
    saving();
    Transaction write(db_, true);
    require(identifier);
    Statement erase(db_, "DELETE FROM contacts WHERE id = ?");
    erase.bind(1, identifier);
    erase.run();
    write.commit();
  }

 private:
  void saving() {
    if (storeSettings(desktop_).contactsSaveFails) throw StoreError("the contact save request failed");
  }

  void require(const std::string& identifier) {
    Statement exists(db_, "SELECT 1 FROM contacts WHERE id = ?");
    exists.bind(1, identifier);
    if (!exists.step()) throw StoreError("the contact is gone");
  }

  Desktop& desktop_;
  SqliteDb db_;
};

}  // namespace

std::string contactStorePath(Desktop& desktop) {
  return (std::filesystem::path(desktop.folder()).parent_path() / "contacts" / "contacts.db").string();
}

std::unique_ptr<ContactStore> openContactStore(Desktop& desktop) {
  return std::make_unique<SqliteContactStore>(desktop, contactStorePath(desktop));
}

std::unique_ptr<ChangeCenter> contactStoreChanges(Desktop& desktop) {
  std::string path = contactStorePath(desktop);
  return std::make_unique<StoreChanges>(
      path, [path] { return std::make_unique<SqliteDb>(path, kSchema, kBusyMs); });
}

}  // namespace vantle::platform
