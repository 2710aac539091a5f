// The sign-in benchmark's baseline: the same keyring work as the helper's sign-in calls, done with
// libsecret's own calls and nothing kept between them, writing the same answers. Reads one command
// a line on standard input and writes one JSON line for each:
//   places <domain>                        every page of the member's places, listed once: [page, ...]
//   read <domain> <host> <port>            the entries of an https place (the first 50 items)
//   deleteAll <domain>                     {"deleted": n}: one search, then one Delete per item
//   seed <domain> <count> <hosts>          saves `count` sign-ins as the helper does: {"seeded": n}
// The default collection is read once, at start.
#define SECRET_API_SUBJECT_TO_CHANGE 1
#include <libsecret/secret.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Both handles are set once in main before the first command is read, and the functions below use
// them without a null check.
SecretService* service = nullptr;
SecretCollection* collection = nullptr;

std::string quoted(const std::string& text) {
  std::string out = "\"";
  // The unsigned type matters: as a signed char, the bytes of a multi-byte UTF-8 character would
  // be negative and fall into the control character branch.
  for (unsigned char c : text) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
      out += escaped;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

// Accounts and passwords are arbitrary bytes, so they travel as base64 with an explicit size
// instead of as JSON text. GLib allocates the result, hence the copy and g_free.
std::string base64(const void* data, std::size_t size) {
  gchar* text = g_base64_encode(static_cast<const guchar*>(data), size);
  std::string out = text;
  g_free(text);
  return out;
}

// Gives a complete JSON value, with the quotes already in the format: 86400 becomes
// "1970-01-02T00:00:00.000Z". Zero counts as no known time and gives a bare null. The keyring's
// time is in whole seconds, so the milliseconds are fixed.
std::string savedAt(SecretItem* item) {
  guint64 seconds = secret_item_get_modified(item);
  if (seconds == 0) return "null";
  std::time_t t = static_cast<std::time_t>(seconds);
  std::tm tm{};
  gmtime_r(&t, &tm);
  char text[40];
  std::strftime(text, sizeof text, "\"%Y-%m-%dT%H:%M:%S.000Z\"", &tm);
  return text;
}

// A missing attribute and an empty one both come back as an empty string, which callers test with
// empty().
std::string attribute(GHashTable* attributes, const char* name) {
  const char* value = static_cast<const char*>(g_hash_table_lookup(attributes, name));
  return value ? value : "";
}

// The label "Vantle: Site" gives "Site". A label without the prefix, or with nothing after it,
// falls back to the host.
std::string siteOf(SecretItem* item, const std::string& host) {
  gchar* label = secret_item_get_label(item);
  std::string text = label ? label : "";
  g_free(label);
  const std::string prefix = "Vantle: ";
  return text.starts_with(prefix) && text.size() > prefix.size() ? text.substr(prefix.size()) : host;
}

// The table frees its keys and values with g_free, so whatever is inserted must be a g_strdup
// copy, never a literal. The caller owns the returned reference.
GHashTable* query(const std::string& domain) {
  GHashTable* attributes = g_hash_table_new_full(g_str_hash, g_str_equal, g_free, g_free);
  g_hash_table_insert(attributes, g_strdup("class"), g_strdup("internet_password"));
  g_hash_table_insert(attributes, g_strdup("security_domain"), g_strdup(domain.c_str()));
  return attributes;
}

// Narrows the domain query to one https place. The account is left out, so a search matches every
// account saved for that place. Attributes are text, the port included.
GHashTable* placeQuery(const std::string& domain, const std::string& host, const std::string& port) {
  GHashTable* attributes = query(domain);
  for (auto [key, value] : {std::pair<const char*, std::string>{"server", host}, {"protocol", "htps"},
                            {"port", port}, {"path", "/"}, {"authentication_type", "html_form"}}) {
    g_hash_table_insert(attributes, g_strdup(key), g_strdup(value.c_str()));
  }
  return attributes;
}

// Takes over the caller's reference to attributes, which must not be used afterwards.
// SECRET_SEARCH_ALL is added because libsecret otherwise stops at the first match. A failure is
// reported on standard error and looks like an empty list to the caller, who frees the list and
// its items.
GList* search(GHashTable* attributes, SecretSearchFlags flags) {
  GError* error = nullptr;
  GList* items = secret_collection_search_sync(collection, nullptr, attributes,
                                               static_cast<SecretSearchFlags>(flags | SECRET_SEARCH_ALL), nullptr,
                                               &error);
  g_hash_table_unref(attributes);
  if (error) {
    std::cerr << "search: " << error->message << "\n";
    g_error_free(error);
  }
  return items;
}

std::string places(const std::string& domain) {
  GList* items = search(query(domain), SECRET_SEARCH_NONE);
  struct Row {
    std::string key, json;
  };
  std::vector<Row> rows;
  for (GList* l = items; l; l = l->next) {
    auto* item = SECRET_ITEM(l->data);
    GHashTable* a = secret_item_get_attributes(item);
    std::string server = attribute(a, "server"), protocol = attribute(a, "protocol"), account = attribute(a, "account");
    std::string port = attribute(a, "port");
    // The zero byte between fields sorts below any other character, so comparing whole keys
    // compares field by field: host "a.com" comes before "a.com.au" whatever their protocols are.
    std::string key = server + '\0' + protocol + '\0' + attribute(a, "path") + '\0' +
                      attribute(a, "authentication_type") + '\0' + account + '\0' + port;
    std::string json;
    // An item that fails this test keeps an empty json but still gets a row, so it counts in the
    // total and in the page offsets.
    if (!server.empty() && !account.empty() && (protocol == "htps" || protocol == "http")) {
      json = "{\"scheme\":" + quoted(protocol == "htps" ? "https" : "http") + ",\"host\":" + quoted(server) +
             ",\"port\":" + (port.empty() ? "0" : port) + ",\"account\":\"" +
             base64(account.data(), account.size()) + "\",\"site\":" + quoted(siteOf(item, server)) +
             ",\"savedAt\":" + savedAt(item) + "}";
    }
    rows.push_back({std::move(key), std::move(json)});
    g_hash_table_unref(a);
  }
  g_list_free_full(items, g_object_unref);
  std::stable_sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) { return a.key < b.key; });

  std::string out = "[";
  const std::size_t total = rows.size();
  // The from == 0 test yields one empty page when there are no rows. With 2500 rows the pages
  // start at 0, 1000 and 2000, and their "next" values are 1000, 2000 and null.
  for (std::size_t from = 0; from == 0 || from < total; from += 1000) {
    std::string page = "{\"places\":[";
    bool first = true;
    for (std::size_t i = from; i < std::min(from + 1000, total); ++i) {
      // Rows are skipped after the page bounds are set, so a page can hold fewer than 1000 places
      // and still have a next one.
      if (rows[i].json.empty()) continue;
      page += (first ? "" : ",") + rows[i].json;
      first = false;
    }
    page += "],\"total\":" + std::to_string(total) + ",\"next\":" +
            (from + 1000 < total ? std::to_string(from + 1000) : "null") + "}";
    out += (from == 0 ? "" : ",") + page;
  }
  return out + "]";
}

// The items' paths in the keyring's own order (libsecret's list comes in another).
std::vector<std::string> paths(GHashTable* attributes) {
  gchar** found = secret_collection_search_for_dbus_paths_sync(collection, nullptr, attributes, nullptr, nullptr);
  std::vector<std::string> out;
  for (gchar** path = found; path && *path; ++path) out.emplace_back(*path);
  g_strfreev(found);
  return out;
}

std::string read(const std::string& domain, const std::string& host, const std::string& port) {
  // The order matters here: paths only borrows the table, while search releases it, so search must
  // come second.
  GHashTable* attributes = placeQuery(domain, host, port);
  std::vector<std::string> order = paths(attributes);
  GList* items = search(attributes, SECRET_SEARCH_LOAD_SECRETS);
  // Holds borrowed pointers into items, so that list is freed only once the answer is built. An
  // item found by just one of the two searches is left out.
  std::vector<SecretItem*> sorted;
  for (const auto& path : order) {
    for (GList* l = items; l; l = l->next) {
      if (path == g_dbus_proxy_get_object_path(G_DBUS_PROXY(l->data))) sorted.push_back(SECRET_ITEM(l->data));
    }
  }
  std::string out = "{\"entries\":[";
  bool first = true;
  // The limit of 50 applies to items, before those without an account or password are skipped, so
  // fewer entries may come back even when more items exist.
  for (std::size_t i = 0; i < std::min<std::size_t>(sorted.size(), 50); ++i) {
    auto* item = sorted[i];
    GHashTable* a = secret_item_get_attributes(item);
    std::string account = attribute(a, "account");
    g_hash_table_unref(a);
    SecretValue* value = secret_item_get_secret(item);
    gsize length = 0;
    // The password points into value, so it must be encoded before the unref below. Without a
    // value, length stays 0 and the entry is skipped.
    const gchar* password = value ? secret_value_get(value, &length) : nullptr;
    if (!account.empty() && length > 0) {
      out += std::string(first ? "" : ",") + "{\"account\":\"" + base64(account.data(), account.size()) +
             "\",\"password\":\"" + base64(password, length) + "\",\"site\":" + quoted(siteOf(item, host)) +
             ",\"savedAt\":" + savedAt(item) + "}";
      first = false;
    }
    if (value) secret_value_unref(value);
  }
  g_list_free_full(items, g_object_unref);
  return out + "]}";
}

std::string deleteAll(const std::string& domain) {
  GHashTable* attributes = query(domain);
  GError* error = nullptr;
  // Asks for object paths alone, so no item is loaded just to be deleted. A failed search gives no
  // paths and a count of 0.
  gchar** paths = secret_collection_search_for_dbus_paths_sync(collection, nullptr, attributes, nullptr, &error);
  g_hash_table_unref(attributes);
  int deleted = 0;
  for (gchar** path = paths; path && *path; ++path) {
    // Counts only the deletions that succeed; a failed one does not stop the rest.
    if (secret_service_delete_item_dbus_path_sync(service, *path, nullptr, nullptr)) ++deleted;
  }
  g_strfreev(paths);
  if (error) g_error_free(error);
  return "{\"deleted\":" + std::to_string(deleted) + "}";
}

// Saves many sign-ins at once (the calls overlap), each as the helper's save stores it.
std::string seed(const std::string& domain, int count, int hosts) {
  // Lives on this function's stack and is reached by every pending callback, so the last loop must
  // drain waiting to 0 before returning. The callbacks run inside g_main_context_iteration on this
  // thread, so the counters need no lock.
  struct Seeding {
    int waiting = 0, done = 0;
  } seeding;
  for (int i = 0; i < count; ++i) {
    char account[32];
    std::snprintf(account, sizeof account, "user%05d@example.com", i);
    // Spreads the accounts over the hosts in turn: with 5 sign-ins and 2 hosts, site0 gets numbers
    // 0, 2 and 4, and site1 gets 1 and 3.
    GHashTable* attributes = placeQuery(domain, "site" + std::to_string(i % hosts) + ".example.com", "443");
    g_hash_table_insert(attributes, g_strdup("account"), g_strdup(account));
    std::string password = "pw-" + std::to_string(i);
    SecretValue* value = secret_value_new(password.c_str(), -1, "application/octet-stream");
    // Counted before the call starts. Once 64 are pending, the loop below runs the main context
    // until one finishes.
    ++seeding.waiting;
    // SECRET_ITEM_CREATE_NONE does not replace an item with equal attributes, so seeding the same
    // domain twice adds a second set.
    secret_item_create(
        collection, nullptr, attributes, "Vantle: Site", value, SECRET_ITEM_CREATE_NONE, nullptr,
        [](GObject*, GAsyncResult* result, gpointer data) {
          auto* s = static_cast<Seeding*>(data);
          GError* error = nullptr;
          SecretItem* item = secret_item_create_finish(result, &error);
          if (item) {
            ++s->done;
            g_object_unref(item);
          } else {
            g_error_free(error);
          }
          // Runs on success and failure alike, otherwise the waiting loops would never end. Failed
          // saves show up only as a "seeded" number below the count.
          --s->waiting;
        },
        &seeding);
    secret_value_unref(value);
    g_hash_table_unref(attributes);
    while (seeding.waiting >= 64) g_main_context_iteration(nullptr, TRUE);
  }
  while (seeding.waiting > 0) g_main_context_iteration(nullptr, TRUE);
  return "{\"seeded\":" + std::to_string(seeding.done) + "}";
}

}  // namespace

int main() {
  GError* error = nullptr;
  // Opening the session here keeps its negotiation out of the first command that transfers a
  // secret.
  service = secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, nullptr, &error);
  if (service) collection = secret_collection_for_alias_sync(service, "default", SECRET_COLLECTION_NONE, nullptr, &error);
  // The alias lookup can return null without an error when no default collection exists, hence the
  // "?" in the message.
  if (!collection) {
    std::cerr << "no keyring: " << (error ? error->message : "?") << "\n";
    return 1;
  }
  std::string line;
  while (std::getline(std::cin, line)) {
    std::istringstream words(line);
    std::string op, domain, host, port;
    words >> op >> domain;
    std::string answer;
    if (op == "places") {
      answer = places(domain);
    } else if (op == "read") {
      words >> host >> port;
      answer = read(domain, host, port);
    } else if (op == "deleteAll") {
      answer = deleteAll(domain);
    } else if (op == "seed") {
      // If the line ends after the count, hosts keeps its default of 1.
      int count = 0, hosts = 1;
      words >> count >> hosts;
      answer = seed(domain, count, hosts);
    } else {
      answer = "{\"error\":\"unknown\"}";
    }
    // std::endl flushes each answer, so a caller waiting on a pipe gets it before sending the next
    // command.
    std::cout << answer << std::endl;
  }
  g_object_unref(collection);
  g_object_unref(service);
  return 0;
}
