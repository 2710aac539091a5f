// A bare program answering the benchmark's contacts and calendar requests, one request line in,
// one answer line out, over the same store files: the SQLite C API, ICU root collation and
// nlohmann json, with nothing of the helper. Its answers are compared byte for byte with the
// helper's, so it writes what the helper writes for the benchmark's data ("/" as "\/", members in
// key order). Usage: personal_baseline <contacts.db> <calendar.db>
#include <sqlite3.h>
#include <unicode/coll.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <iostream>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <vector>

using nlohmann::json;

namespace {

struct Db {
  sqlite3* handle = nullptr;
  explicit Db(const std::string& path) {
    sqlite3_open_v2(path.c_str(), &handle, SQLITE_OPEN_READONLY, nullptr);
  }
  ~Db() { sqlite3_close(handle); }
};

struct Rows {
  sqlite3_stmt* stmt = nullptr;
  Rows(sqlite3* db, const std::string& sql) { sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr); }
  ~Rows() { sqlite3_finalize(stmt); }
  bool step() { return sqlite3_step(stmt) == SQLITE_ROW; }
  std::string text(int i) {
    auto p = reinterpret_cast<const char*>(sqlite3_column_text(stmt, i));
    return p ? std::string(p, sqlite3_column_bytes(stmt, i)) : std::string();
  }
  bool null(int i) { return sqlite3_column_type(stmt, i) == SQLITE_NULL; }
  int64_t integer(int i) { return sqlite3_column_int64(stmt, i); }
};

// The wire's writing: compact, and "/" escaped.
std::string write(const json& value) {
  std::string text = value.dump(-1, ' ', false, json::error_handler_t::replace);
  std::string out;
  out.reserve(text.size() + text.size() / 16);
  for (char c : text) {
    if (c == '/') out.push_back('\\');
    out.push_back(c);
  }
  return out;
}

std::string utf8(const icu::UnicodeString& s) {
  std::string out;
  s.toUTF8String(out);
  return out;
}

std::string fold(const std::string& text) {
  if (std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
    std::string out = text;
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
  }
  UErrorCode status = U_ZERO_ERROR;
  auto nfd = icu::Normalizer2::getNFDInstance(status);
  auto nfc = icu::Normalizer2::getNFCInstance(status);
  icu::UnicodeString decomposed = nfd->normalize(icu::UnicodeString::fromUTF8(text), status), bare;
  for (int32_t i = 0; i < decomposed.length(); i += U16_LENGTH(decomposed.char32At(i))) {
    if (u_charType(decomposed.char32At(i)) != U_NON_SPACING_MARK) bare.append(decomposed.char32At(i));
  }
  bare.foldCase(U_FOLD_CASE_DEFAULT);
  return utf8(nfc->normalize(bare, status));
}

// Phone handles: "+" and digits, ten digits taken as North American, 3 to 6 digits kept.
std::string phoneHandle(const std::string& text) {
  std::string digits;
  for (char c : text) {
    if (c >= '0' && c <= '9') digits.push_back(c);
  }
  if (digits.size() < 3 || digits.size() > 15) return "";
  size_t first = text.find_first_not_of(" \t");
  if (first != std::string::npos && text[first] == '+') return "+" + digits;
  if (digits.size() < 7) return digits;
  return digits.size() == 10 ? "+1" + digits : "+" + digits;
}

std::string handleOf(const std::string& text) {
  if (text.find('@') == std::string::npos) return phoneHandle(text);
  std::string lower = fold(text);
  return lower;
}

int64_t micros(const std::string& iso) {
  std::tm tm{};
  strptime(iso.c_str(), "%Y-%m-%dT%H:%M:%S", &tm);
  return static_cast<int64_t>(timegm(&tm)) * 1'000'000;
}

std::string timestamp(int64_t us) {
  std::time_t seconds = static_cast<std::time_t>(us / 1'000'000);
  std::tm tm{};
  gmtime_r(&seconds, &tm);
  char text[80];
  std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", tm.tm_year + 1900, tm.tm_mon + 1,
                tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, static_cast<int>(us % 1'000'000 / 1000));
  return text;
}

struct Card {
  int64_t row;
  std::string id, given, family, organization, job;
  json phones, emails;
};

class Contacts {
 public:
  explicit Contacts(const std::string& path) : db_(path) {
    UErrorCode status = U_ZERO_ERROR;
    collator_.reset(icu::Collator::createInstance(icu::Locale::getRoot(), status));
  }

  // Every row in the user's order (family name first), ties by row.
  template <class Each>
  void scan(Each each) {
    Rows rows(db_.handle,
              "SELECT rowid, id, given, family, organization, job_title, phones, emails FROM contacts");
    while (rows.step()) {
      Card card{rows.integer(0),
                rows.text(1),
                rows.text(2),
                rows.text(3),
                rows.text(4),
                rows.text(5),
                json::parse(rows.text(6), nullptr, false),
                json::parse(rows.text(7), nullptr, false)};
      each(std::move(card));
    }
  }

  void sort(std::vector<Card>& cards) {
    std::vector<std::pair<std::string, size_t>> keys;
    for (size_t i = 0; i < cards.size(); ++i) keys.emplace_back(key(cards[i]), i);
    std::sort(keys.begin(), keys.end(), [&](const auto& a, const auto& b) {
      return a.first != b.first ? a.first < b.first : cards[a.second].row < cards[b.second].row;
    });
    std::vector<Card> sorted;
    for (auto& [k, i] : keys) sorted.push_back(std::move(cards[i]));
    cards = std::move(sorted);
  }

  static std::string name(const Card& c) {
    std::string n = c.given;
    if (!c.family.empty()) n += (n.empty() ? "" : " ") + c.family;
    return n.empty() ? c.organization : n;
  }

 private:
  std::string key(const Card& c) {
    std::string n = c.family.empty() || c.given.empty() ? c.family + c.given : c.family + " " + c.given;
    if (n.empty()) n = c.organization;
    icu::UnicodeString s = icu::UnicodeString::fromUTF8(n);
    std::string out(s.length() * 4 + 16, '\0');
    int32_t size =
        collator_->getSortKey(s, reinterpret_cast<uint8_t*>(out.data()), static_cast<int32_t>(out.size()));
    if (size > static_cast<int32_t>(out.size())) {
      out.resize(size);
      collator_->getSortKey(s, reinterpret_cast<uint8_t*>(out.data()), size);
    }
    out.resize(size);
    return out;
  }

  Db db_;
  std::unique_ptr<icu::Collator> collator_;
};

json values(const json& list) {
  json out = json::array();
  if (!list.is_array()) return out;
  for (const auto& e : list) {
    if (e.is_object()) out.push_back(e.value("value", ""));
  }
  return out;
}

json labelled(const json& list) {
  json out = json::array();
  if (!list.is_array()) return out;
  for (const auto& e : list) {
    if (e.is_object()) out.push_back(json{{"label", e.value("label", "")}, {"value", e.value("value", "")}});
  }
  return out;
}

constexpr size_t kBudget = 6'000'000;

std::string snapshot(Contacts& contacts) {
  std::vector<Card> cards;
  contacts.scan([&](Card c) { cards.push_back(std::move(c)); });
  contacts.sort(cards);
  std::string out = "{\"cards\":[";
  size_t bytes = 0, count = 0;
  bool truncated = false;
  for (const auto& c : cards) {
    std::string card = write(json{{"id", c.id},
                                  {"given", c.given},
                                  {"family", c.family},
                                  {"organization", c.organization},
                                  {"jobTitle", c.job},
                                  {"phones", values(c.phones)},
                                  {"emails", values(c.emails)}});
    if (count == 20'000 || bytes + card.size() + 1 > kBudget) {
      truncated = true;
      break;
    }
    if (count++ > 0) out.push_back(',');
    out += card;
    bytes += card.size() + 1;
  }
  return out + "],\"truncated\":" + (truncated ? "true" : "false") + "}";
}

std::string search(Contacts& contacts, const std::string& query, size_t limit) {
  const std::string wanted = fold(query);
  const std::string handle = handleOf(query);
  auto has = [&](const std::string& field) { return fold(field).find(wanted) != std::string::npos; };
  std::vector<Card> found;
  contacts.scan([&](Card c) {
    bool match = has(c.given) || has(c.family) || has(Contacts::name(c)) || has(c.organization);
    for (const auto* list : {&c.phones, &c.emails}) {
      for (const auto& v : values(*list)) match = match || has(v.get<std::string>());
    }
    if (!match && !handle.empty() && handle.find('@') == std::string::npos) {
      for (const auto& v : values(c.phones)) {
        std::string h = phoneHandle(v.get<std::string>());
        match = match || (!h.empty() && h.find(handle) != std::string::npos);
      }
    }
    if (match) found.push_back(std::move(c));
  });
  contacts.sort(found);
  std::string out = "{\"contacts\":[";
  for (size_t i = 0; i < found.size() && i < limit; ++i) {
    const auto& c = found[i];
    if (i > 0) out.push_back(',');
    out += write(json{{"id", c.id},
                      {"name", Contacts::name(c)},
                      {"given", c.given},
                      {"family", c.family},
                      {"organization", c.organization},
                      {"jobTitle", c.job},
                      {"phones", labelled(c.phones)},
                      {"emails", labelled(c.emails)}});
  }
  return out + "]}";
}

std::string byHandles(Contacts& contacts, const std::set<std::string>& wanted) {
  std::map<std::string, std::set<std::string>> names;
  contacts.scan([&](Card c) {
    for (const auto* list : {&c.phones, &c.emails}) {
      for (const auto& v : values(*list)) {
        std::string h = handleOf(v.get<std::string>());
        if (!h.empty() && wanted.count(h)) names[h].insert(Contacts::name(c));
      }
    }
  });
  json out = json::object();
  for (const auto& [h, n] : names) {
    if (n.size() == 1) out[h] = *n.begin();
  }
  return "{\"names\":" + write(out) + "}";
}

std::string events(const std::string& path, const json& args) {
  Db db(path);
  Rows rows(
      db.handle,
      "SELECT id, calendar, title, start_us, end_us, all_day, location, notes, time_zone, attendees, alarms "
      "FROM events WHERE start_us < ?1 AND (end_us > ?2 OR start_us >= ?2) ORDER BY start_us, rowid LIMIT "
      "?3");
  sqlite3_bind_int64(rows.stmt, 1, micros(args["to"]));
  sqlite3_bind_int64(rows.stmt, 2, micros(args["from"]));
  sqlite3_bind_int64(rows.stmt, 3, args.value("limit", 100));
  std::string out = "{\"events\":[";
  for (int n = 0; rows.step(); ++n) {
    json attendees = json::array();
    for (const auto& a : json::parse(rows.text(9), nullptr, false)) {
      if (a.is_string())
        attendees.push_back(a.get<std::string>().substr(a.get<std::string>().rfind(':') + 1));
    }
    auto moment = [&](int i) { return rows.null(i) ? json() : json(timestamp(rows.integer(i))); };
    json event{{"id", rows.text(0)},
               {"calendar", rows.text(1)},
               {"title", rows.text(2)},
               {"start", moment(3)},
               {"end", moment(4)},
               {"allDay", rows.integer(5) != 0},
               {"location", rows.text(6)},
               {"notes", rows.text(7)},
               {"attendees", attendees},
               {"_alarms", json::array()},
               {"_timeZone", rows.null(8) ? json() : json(rows.text(8))}};
    if (n > 0) out.push_back(',');
    out += write(event);
  }
  return out + "]}";
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) return 2;
  std::ios::sync_with_stdio(false);
  Contacts contacts(argv[1]);
  for (std::string line; std::getline(std::cin, line);) {
    json request = json::parse(line);
    const std::string op = request["op"];
    const json args = request.value("args", json::object());
    std::string result;
    if (op == "contacts.snapshot") result = snapshot(contacts);
    if (op == "contacts.search") result = search(contacts, args["query"], args.value("limit", 10));
    if (op == "contacts.byHandles")
      result = byHandles(contacts, args["handles"].get<std::set<std::string>>());
    if (op == "calendar.events") result = events(argv[2], args);
    std::cout << "{\"id\":" << write(request["id"]) << ",\"ok\":true,\"result\":" << result << "}\n"
              << std::flush;
  }
}
