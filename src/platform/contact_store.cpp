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

// The row's contact into `contact`, whose strings keep their room for the next row; returns the
// bytes of the row's texts.
size_t readContact(Statement& row, Contact& contact) {
  size_t bytes = 0;
  auto text = [&](int column) {
    std::string_view value = row.view(column);
    bytes += value.size();
    return value;
  };
  contact.identifier.assign(text(0));
  contact.givenName.assign(text(1));
  contact.familyName.assign(text(2));
  contact.organizationName.assign(text(3));
  contact.jobTitle.assign(text(4));
  readList(text(5), contact.phoneNumbers);
  readList(text(6), contact.emailAddresses);
  return bytes;
}

// A contact reused from row to row keeps the room of its largest row: after a row past this
// size it starts afresh, so that a read never holds a large row beside the next one.
constexpr size_t kReusedRowBytes = 1 << 20;

void readNext(Statement& row, Contact& contact, size_t& lastBytes) {
  if (lastBytes > kReusedRowBytes) contact = Contact();
  lastBytes = readContact(row, contact);
}

int64_t nameBytes(std::string_view given, std::string_view family, std::string_view organization) {
  return static_cast<int64_t>(given.size() + family.size() + organization.size());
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
    // A name alone (or the organisation) is read in place: only two names are joined.
    if (second.empty()) return keys_->sortKey(first.empty() ? organization : first);
    if (first.empty()) return keys_->sortKey(second);
    name_.assign(first);
    name_.push_back(' ');
    name_.append(second);
    std::string key = keys_->sortKey(name_);
    if (name_.capacity() > kReusedRowBytes) std::string().swap(name_);
    return key;
  }

 private:
  bool byGivenName_;
  std::unique_ptr<Collation> keys_;
  std::string name_;
};

// The first rows of the user's order among those offered, within a bound: each row is held by
// its sort key and size while it can still be passed on (ties in store order, the order of the
// rows). Rows are gathered as they come and put in order (dropping those that can no longer be
// passed on) when the bound is passed and they have doubled, or at once after a long name, so
// that no more than one long key is held beside those in order.
class FirstInOrder {
 public:
  explicit FirstInOrder(const ReadBound& bound) : bound_(bound) {}

  void offer(std::string key, int64_t row, int64_t nameBytes) {
    Held item{std::move(key), row, nameBytes};
    if (bound_.count == 0 || (closed_ && !(item < held_[ordered_ - 1]))) {
      leftOut_ = true;
      return;
    }
    names_ += item.nameBytes;
    held_.push_back(std::move(item));
    const bool passed = held_.size() > bound_.count || names_ > bound_.nameBytes;
    if ((passed && held_.size() >= 2 * ordered_) || nameBytes > kLongName) order();
  }

  // The rows to pass on, in order: the held ones but the last when it passes the budget.
  std::vector<int64_t> rows() {
    order();
    std::vector<int64_t> out;
    for (const auto& item : held_) out.push_back(item.row);
    if (names_ > bound_.nameBytes) out.pop_back();
    return out;
  }

  // Whether any row offered is not passed on.
  bool leftOut() const { return leftOut_ || names_ > bound_.nameBytes; }

 private:
  static constexpr int64_t kLongName = 1 << 20;

  struct Held {
    std::string key;
    int64_t row;
    int64_t nameBytes;
    bool operator<(const Held& other) const { return std::tie(key, row) < std::tie(other.key, other.row); }
  };

  // Sorts the held rows and drops those past the count, and those after the first at which the
  // names pass the budget.
  void order() {
    std::sort(held_.begin(), held_.end());
    size_t keep = 0;
    int64_t names = 0;
    while (keep < held_.size() && keep < bound_.count && names <= bound_.nameBytes)
      names += held_[keep++].nameBytes;
    if (keep < held_.size()) leftOut_ = true;
    held_.resize(keep);
    names_ = names;
    ordered_ = keep;
    closed_ = keep == bound_.count || names_ > bound_.nameBytes;
  }

  ReadBound bound_;
  std::vector<Held> held_;  // the first `ordered_` in order
  size_t ordered_ = 0;
  bool closed_ = false;  // nothing after the last in order can be passed on
  int64_t names_ = 0;
  bool leftOut_ = false;
};

class SqliteContactStore final : public ContactStore {
 public:
  SqliteContactStore(Desktop& desktop, const std::string& path)
      : desktop_(desktop), connection_(path, kSchema, kBusyMs) {
    connection_.current();
  }

  bool enumerate(const std::function<bool(const Contact&)>& each, const ReadBound& bound) override {
    SqliteDb& db = connection_.current();
    Transaction reading(db, false);
    // The order first, from the names alone; then each contact in turn, so that no more than one
    // contact is held at once.
    FirstInOrder first(bound);
    {
      ContactOrder keys(storeSettings(desktop_));
      Statement names(db, "SELECT rowid, given, family, organization FROM contacts");
      while (names.step()) {
        std::string_view given = names.view(1), family = names.view(2), organization = names.view(3);
        first.offer(keys.key(given, family, organization), names.integer(0),
                    nameBytes(given, family, organization));
      }
    }
    pass(db, first.rows(), each);
    reading.commit();
    return first.leftOut();
  }

  void scan(const std::function<bool(const Contact&)>& each) override {
    SqliteDb& db = connection_.current();
    Transaction reading(db, false);
    Statement rows(db, "SELECT " + std::string(kColumns) + " FROM contacts");
    Contact contact;
    size_t bytes = 0;
    while (rows.step()) {
      readNext(rows, contact, bytes);
      if (!each(contact)) break;
    }
    reading.commit();
  }

  void firstMatches(const std::function<bool(const Contact&)>& match, const ReadBound& bound,
                    const std::function<bool(const Contact&)>& each) override {
    SqliteDb& db = connection_.current();
    ContactOrder keys(storeSettings(desktop_));
    FirstInOrder first(bound);
    Transaction reading(db, false);
    {
      Statement rows(db, "SELECT " + std::string(kColumns) + ", rowid FROM contacts");
      Contact contact;
      size_t bytes = 0;
      while (bound.count > 0 && rows.step()) {
        readNext(rows, contact, bytes);
        if (!match(contact)) continue;
        const std::string& given = contact.givenName;
        const std::string& family = contact.familyName;
        const std::string& organization = contact.organizationName;
        first.offer(keys.key(given, family, organization), rows.integer(7),
                    nameBytes(given, family, organization));
      }
    }
    pass(db, first.rows(), each);
    reading.commit();
  }

  std::optional<Contact> fetch(const std::string& identifier) override {
    SqliteDb& db = connection_.current();
    Statement row(db, "SELECT " + std::string(kColumns) + " FROM contacts WHERE id = ?");
    row.bind(1, identifier);
    if (!row.step()) return std::nullopt;
    return readContact(row);
  }

  std::string add(const Contact& contact) override {
    SqliteDb& db = connection_.writable();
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
    SqliteDb& db = connection_.writable();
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
    SqliteDb& db = connection_.writable();
    Transaction write(db, true);
    require(db, identifier);
    Statement erase(db, "DELETE FROM contacts WHERE id = ?");
    erase.bind(1, identifier);
    erase.run();
    write.commit();
  }

 private:
  // The contacts of `rows`, read one at a time, each passed to `each` until it returns false.
  static void pass(SqliteDb& db, const std::vector<int64_t>& rows,
                   const std::function<bool(const Contact&)>& each) {
    Statement row(db, "SELECT " + std::string(kColumns) + " FROM contacts WHERE rowid = ?");
    for (int64_t rowid : rows) {
      row.reset();
      row.bind(1, rowid);
      if (row.step() && !each(readContact(row))) break;
    }
  }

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
