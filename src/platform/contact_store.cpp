#include "platform/contact_store.h"

#include <algorithm>
#include <filesystem>
#include <tuple>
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
std::vector<LabeledValue> parseListSlowly(std::string_view text) {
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

// Reads the common form of a stored list in place, without building a document: an array of
// objects whose members are all strings of printable ASCII without escapes, each key once.
// Returns false for any other text, which the full parser then reads; what it accepts it reads
// as the full parser does. `out` keeps its strings' room from row to row.
class PlainListReader {
 public:
  explicit PlainListReader(std::string_view text) : text_(text) {}

  bool read(std::vector<LabeledValue>& out) {
    size_t count = 0;
    space();
    if (!take('[')) return false;
    space();
    if (!take(']')) {
      do {
        space();
        if (count == out.size()) out.emplace_back();
        if (!object(out[count++])) return false;
        space();
      } while (take(','));
      if (!take(']')) return false;
    }
    space();
    out.resize(count);
    return at_ == text_.size();
  }

 private:
  bool object(LabeledValue& item) {
    item.label.clear();
    item.value.clear();
    if (!take('{')) return false;
    space();
    if (take('}')) return true;
    bool label = false, value = false;
    do {
      space();
      std::string_view key, text;
      if (!string(key)) return false;
      space();
      if (!take(':')) return false;
      space();
      if (!string(text)) return false;
      space();
      if (key == "label" && !std::exchange(label, true)) {
        item.label.assign(text);
      } else if (key == "value" && !std::exchange(value, true)) {
        item.value.assign(text);
      } else if (key == "label" || key == "value") {
        return false;  // a repeated member: left to the full parser's rule
      }
    } while (take(','));
    return take('}');
  }

  bool string(std::string_view& out) {
    if (!take('"')) return false;
    const size_t start = at_;
    for (; at_ < text_.size(); ++at_) {
      const char c = text_[at_];
      if (c == '"') {
        out = text_.substr(start, at_++ - start);
        return true;
      }
      if (c < 0x20 || c > 0x7e || c == '\\') return false;
    }
    return false;
  }

  void space() {
    while (at_ < text_.size() &&
           (text_[at_] == ' ' || text_[at_] == '\t' || text_[at_] == '\n' || text_[at_] == '\r')) {
      ++at_;
    }
  }

  bool take(char c) {
    if (at_ >= text_.size() || text_[at_] != c) return false;
    ++at_;
    return true;
  }

  std::string_view text_;
  size_t at_ = 0;
};

void readList(std::string_view text, std::vector<LabeledValue>& out) {
  if (!PlainListReader(text).read(out)) out = parseListSlowly(text);
}

std::string writeList(const std::vector<LabeledValue>& list) {
  Json out = Json::array();
  for (const auto& item : list) out.push_back(Json{{"label", item.label}, {"value", item.value}});
  return out.dump(-1, ' ', false, Json::error_handler_t::replace);
}

// The row's contact into `contact`, whose strings keep their room for the next row.
void readContact(Statement& row, Contact& contact) {
  contact.identifier.assign(row.view(0));
  contact.givenName.assign(row.view(1));
  contact.familyName.assign(row.view(2));
  contact.organizationName.assign(row.view(3));
  contact.jobTitle.assign(row.view(4));
  readList(row.view(5), contact.phoneNumbers);
  readList(row.view(6), contact.emailAddresses);
}

Contact readContact(Statement& row) {
  Contact contact;
  readContact(row, contact);
  return contact;
}

// The user's order: the collation key of a contact's name, given or family name first as the
// settings say, the organisation when both are empty.
class ContactOrder {
 public:
  explicit ContactOrder(const StoreSettings& settings)
      : byGivenName_(settings.sortByGivenName), keys_(localeRules().collation()) {
    if (!keys_) throw StoreError("no collation for the contact order");
  }

  std::string key(std::string_view given, std::string_view family, std::string_view organization) {
    std::string_view first = byGivenName_ ? given : family;
    std::string_view second = byGivenName_ ? family : given;
    name_.assign(first);
    if (!first.empty() && !second.empty()) name_.push_back(' ');
    name_.append(second);
    if (name_.empty()) name_.assign(organization);
    return keys_->sortKey(name_);
  }

 private:
  bool byGivenName_;
  std::unique_ptr<Collation> keys_;
  std::string name_;
};

class SqliteContactStore final : public ContactStore {
 public:
  SqliteContactStore(Desktop& desktop, const std::string& path)
      : desktop_(desktop), connection_(path, kSchema, kBusyMs) {
    connection_.current();
  }

  void enumerate(const std::function<bool(const Contact&)>& each) override {
    SqliteDb& db = connection_.current();
    Transaction reading(db, false);
    // The order first, from the names alone; then each contact in turn, so that the whole
    // address book is never held at once.
    std::vector<std::pair<std::string, int64_t>> order;
    {
      ContactOrder keys(storeSettings(desktop_));
      Statement names(db, "SELECT rowid, given, family, organization FROM contacts");
      while (names.step())
        order.emplace_back(keys.key(names.view(1), names.view(2), names.view(3)), names.integer(0));
    }
    std::sort(order.begin(), order.end());
    Statement row(db, "SELECT " + std::string(kColumns) + " FROM contacts WHERE rowid = ?");
    for (const auto& [key, rowid] : order) {
      row.reset();
      row.bind(1, rowid);
      if (!row.step()) continue;
      if (!each(readContact(row))) break;
    }
    reading.commit();
  }

  void scan(const std::function<bool(const Contact&)>& each) override {
    SqliteDb& db = connection_.current();
    Transaction reading(db, false);
    Statement rows(db, "SELECT " + std::string(kColumns) + " FROM contacts");
    Contact contact;
    while (rows.step()) {
      readContact(rows, contact);
      if (!each(contact)) break;
    }
    reading.commit();
  }

  std::vector<Contact> firstMatches(const std::function<bool(const Contact&)>& match, size_t limit) override {
    SqliteDb& db = connection_.current();
    ContactOrder keys(storeSettings(desktop_));
    // A heap of the best `limit` matches so far, the last in the order on top: a match is
    // ordered by its key, ties by store order, which is the order the scan meets them in.
    struct Held {
      std::string key;
      int64_t seen;
      Contact contact;
    };
    auto before = [](const Held& a, const Held& b) {
      return std::tie(a.key, a.seen) < std::tie(b.key, b.seen);
    };
    std::vector<Held> held;
    int64_t seen = 0;
    Transaction reading(db, false);
    Statement rows(db, "SELECT " + std::string(kColumns) + " FROM contacts");
    Contact contact;
    while (rows.step() && limit > 0) {
      readContact(rows, contact);
      if (!match(contact)) continue;
      std::string key = keys.key(contact.givenName, contact.familyName, contact.organizationName);
      // A later match with an equal key comes after every held one.
      if (held.size() == limit && key >= held.front().key) continue;
      held.push_back(Held{std::move(key), seen++, contact});
      std::push_heap(held.begin(), held.end(), before);
      if (held.size() > limit) {
        std::pop_heap(held.begin(), held.end(), before);
        held.pop_back();
      }
    }
    reading.commit();
    std::sort_heap(held.begin(), held.end(), before);
    std::vector<Contact> out;
    out.reserve(held.size());
    for (auto& item : held) out.push_back(std::move(item.contact));
    return out;
  }

  std::optional<Contact> fetch(const std::string& identifier) override {
    SqliteDb& db = connection_.current();
    Statement row(db, "SELECT " + std::string(kColumns) + " FROM contacts WHERE id = ?");
    row.bind(1, identifier);
    if (!row.step()) return std::nullopt;
    return readContact(row);
  }

  std::string add(const Contact& contact) override {
    SqliteDb& db = connection_.current();
    std::string identifier = newUuid();
    Transaction write(db, true);
    Statement insert(db,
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
    SqliteDb& db = connection_.current();
    Transaction write(db, true);
    require(db, contact.identifier);
    auto set = [&](bool wanted, const char* column, const std::string& value) {
      if (!wanted) return;
      Statement change(db, std::string("UPDATE contacts SET ") + column + " = ? WHERE id = ?");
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
    SqliteDb& db = connection_.current();
    Transaction write(db, true);
    require(db, identifier);
    Statement erase(db, "DELETE FROM contacts WHERE id = ?");
    erase.bind(1, identifier);
    erase.run();
    write.commit();
  }

 private:
  static void require(SqliteDb& db, const std::string& identifier) {
    Statement exists(db, "SELECT 1 FROM contacts WHERE id = ?");
    exists.bind(1, identifier);
    if (!exists.step()) throw StoreError("the contact is gone");
  }

  Desktop& desktop_;
  StoreConnection connection_;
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
  return std::make_unique<StoreChanges>(path, [path] { return SqliteDb::reader(path, kBusyMs); });
}

}  // namespace vantle::platform
