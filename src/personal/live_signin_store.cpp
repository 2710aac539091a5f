#include "personal/live_signin_store.h"

#include <algorithm>
#include <utility>

#include "core/caller_check.h"

namespace vantle {
namespace {

namespace status = platform::keychain_status;
using platform::KeychainAsked;
using platform::KeychainBackend;
using platform::KeychainCopy;

constexpr std::size_t kReadLimit = 50;
constexpr int kDeleteCalls = 1'000;
constexpr int64_t kPageSize = 1'000;

// Returns on success; the statuses that mean "no keychain to work with" are "unavailable",
// every other one "keychain_failed".
void check(int32_t code) {
  switch (code) {
    case status::kSuccess:
      return;
    case status::kUserCanceled:
    case status::kMissingEntitlement:
    case status::kInteractionNotAllowed:
    case status::kNoDefaultKeychain:
    case status::kNoSuchKeychain:
    case status::kAuthFailed:
    case status::kReadOnly:
    case status::kNotAvailable:
      throw LiveSigninStore::unavailable();
    default:
      throw LiveSigninStore::failed();
  }
}

KeychainQuery listing(KeychainQuery query) {
  query[std::string(keychain::kMatchLimit)] = std::string(keychain::kMatchLimitAll);
  query[std::string(keychain::kReturnAttributes)] = true;
  return query;
}

// The attribute maps of a successful listing; "keychain_failed" when the result is anything else.
const std::vector<KeychainQuery>& attributeMaps(const KeychainCopy& found) {
  const auto* maps = found.result ? std::get_if<std::vector<KeychainQuery>>(&*found.result) : nullptr;
  if (!maps) throw LiveSigninStore::failed();
  return *maps;
}

const std::string* stringOf(const KeychainQuery& map, std::string_view key) {
  auto it = map.find(std::string(key));
  return it == map.end() ? nullptr : std::get_if<std::string>(&it->second);
}

std::optional<std::string> nonEmpty(const KeychainQuery& map, std::string_view key) {
  const std::string* text = stringOf(map, key);
  if (!text || text->empty()) return std::nullopt;
  return *text;
}

// The label less "Vantle: ", or the host when the label lacks the prefix or nothing follows it.
std::string siteOf(const KeychainQuery& map, const std::string& host) {
  const std::string* label = stringOf(map, keychain::kLabel);
  if (label && label->starts_with(SigninQuery::labelPrefix) &&
      label->size() > SigninQuery::labelPrefix.size()) {
    return label->substr(SigninQuery::labelPrefix.size());
  }
  return host;
}

std::optional<TimePoint> savedAtOf(const KeychainQuery& map) {
  auto it = map.find(std::string(keychain::kModificationDate));
  if (it == map.end()) return std::nullopt;
  const auto* at = std::get_if<platform::KeychainMoment>(&it->second);
  if (!at) return std::nullopt;
  return std::chrono::time_point_cast<TimePoint::duration>(*at);
}

const Bytes* passwordOf(const KeychainQuery& map) {
  auto it = map.find(std::string(keychain::kValueData));
  return it == map.end() ? nullptr : std::get_if<Bytes>(&it->second);
}

std::vector<SigninEntry> read(KeychainBackend& backend, const SigninPlace& place,
                              const SigninMembership& member, KeychainAsked asked) {
  // The first 50 items with their passwords, in one call.
  KeychainQuery query = SigninQuery::place(place, member);
  query[std::string(keychain::kMatchLimit)] = static_cast<int64_t>(kReadLimit);
  query[std::string(keychain::kReturnAttributes)] = true;
  query[std::string(keychain::kReturnData)] = true;
  KeychainCopy found = backend.copy(query, asked);
  if (found.status == status::kItemNotFound) return {};
  check(found.status);
  const auto& maps = attributeMaps(found);

  std::vector<SigninEntry> entries;
  // A skipped map is not replaced by a later one: at most the first 50 are looked at.
  for (std::size_t i = 0; i < std::min(maps.size(), kReadLimit); ++i) {
    auto account = nonEmpty(maps[i], keychain::kAccount);
    if (!account) continue;
    // An account's password is that of its first item, as a search for the account finds it.
    const KeychainQuery* first = &maps[i];
    for (std::size_t j = 0; j < i; ++j) {
      if (nonEmpty(maps[j], keychain::kAccount) == account) {
        first = &maps[j];
        break;
      }
    }
    const Bytes* password = passwordOf(*first);
    if (!password || password->empty()) continue;
    entries.push_back({*account, *password, siteOf(maps[i], place.host), savedAtOf(maps[i])});
  }
  return entries;
}

// Deletes what `query` matches and answers how many items matched before deleting.
int64_t remove(KeychainBackend& backend, const KeychainQuery& query, KeychainAsked asked) {
  // Counted without reading the items.
  KeychainQuery counting = query;
  counting[std::string(keychain::kMatchLimit)] = std::string(keychain::kMatchLimitAll);
  KeychainCopy found = backend.copy(counting, asked);
  if (found.status == status::kItemNotFound) return 0;
  check(found.status);
  const auto* maps = found.result ? std::get_if<std::vector<KeychainQuery>>(&*found.result) : nullptr;
  int64_t count = maps ? static_cast<int64_t>(maps->size()) : 0;

  // A keychain may delete fewer than all matches per call: delete until nothing is left, within
  // a bound, so a keychain that never runs dry cannot hold the queue for ever.
  for (int calls = 0; calls < kDeleteCalls; ++calls) {
    int32_t code = backend.remove(query, asked);
    if (code == status::kItemNotFound) return count;
    check(code);
  }
  throw LiveSigninStore::failed();
}

std::optional<SigninItemPlace> itemPlace(const KeychainQuery& map) {
  auto account = nonEmpty(map, keychain::kAccount);
  auto host = nonEmpty(map, keychain::kServer);
  const std::string* protocol = stringOf(map, keychain::kProtocol);
  if (!account || !host || !protocol) return std::nullopt;
  std::string scheme;
  if (*protocol == keychain::kProtocolHTTPS) {
    scheme = "https";
  } else if (*protocol == keychain::kProtocolHTTP) {
    scheme = "http";
  } else {
    return std::nullopt;
  }
  auto port = map.find(std::string(keychain::kPort));
  const auto* number = port == map.end() ? nullptr : std::get_if<int64_t>(&port->second);
  return SigninItemPlace{{scheme, *host, number ? *number : 0}, *account, siteOf(map, *host), savedAtOf(map)};
}

SigninAnswer::Places places(KeychainBackend& backend, const SigninMembership& member, int64_t from,
                            KeychainAsked asked) {
  KeychainCopy found = backend.copy(listing(SigninQuery::membership(member)), asked);
  if (found.status == status::kItemNotFound) return {};
  check(found.status);
  const auto& maps = attributeMaps(found);

  std::vector<std::pair<std::string, const KeychainQuery*>> sorted;
  sorted.reserve(maps.size());
  for (const auto& map : maps) sorted.emplace_back(LiveSigninStore::order(map), &map);
  // Byte order (std::string compares as unsigned char, a prefix first); equal keys keep the
  // keychain's order.
  std::stable_sort(sorted.begin(), sorted.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });

  SigninAnswer::Places page;
  page.total = static_cast<int64_t>(sorted.size());
  // A skipped map keeps its position, so the pages after it do not shift.
  for (int64_t i = from; i < std::min(from + kPageSize, page.total); ++i) {
    if (auto item = itemPlace(*sorted[i].second)) page.places.push_back(std::move(*item));
  }
  if (from + kPageSize < page.total) page.next = from + kPageSize;
  return page;
}

}  // namespace

bool LiveSigninStore::parentIsApp() {
  return CallerCheck::allows(CallerCheck::live());
}

LiveSigninStore::LiveSigninStore(std::shared_ptr<platform::KeychainBackend> backend, CallerGate caller)
    : backend_(std::move(backend)),
      caller_(std::move(caller)),
      queue_(runtime::SerialQueue::make("ai.vantle.helper.signins")) {}

LiveSigninStore::~LiveSigninStore() {
  queue_->release();
}

Awaitable<Json> LiveSigninStore::run(SigninCall call) {
  // The work owns what it uses, so it stays valid however long it waits on the queue. The
  // keychain's patience counts from now, not from the work's turn on the queue.
  auto work = [backend = backend_, caller = caller_, call = std::move(call),
               asked = std::chrono::steady_clock::now()]() -> Awaitable<SigninAnswer> {
    co_return perform(*backend, caller, call, asked);
  };
  SigninAnswer answer = co_await asio::co_spawn(queue_->executor(), std::move(work), asio::use_awaitable);
  co_return answer.object();
}

SigninAnswer LiveSigninStore::perform(KeychainBackend& backend, const CallerGate& caller,
                                      const SigninCall& call, KeychainAsked asked) {
  if (!caller()) throw unavailable();
  const SigninCall::Value& value = call.value();
  if (const auto* save = std::get_if<SigninCall::Save>(&value)) {
    int32_t code = backend.add(
        SigninQuery::add(save->place, save->membership, save->account, save->password, save->site), asked);
    if (code == status::kDuplicateItem) {
      code = backend.update(SigninQuery::item(save->place, save->membership, save->account),
                            SigninQuery::changes(save->password, save->site), asked);
    }
    check(code);
    return {SigninAnswer::Saved{}};
  }
  if (const auto* r = std::get_if<SigninCall::Read>(&value)) {
    return {SigninAnswer::Entries{read(backend, r->place, r->membership, asked)}};
  }
  if (const auto* d = std::get_if<SigninCall::Delete>(&value)) {
    KeychainQuery query = d->account ? SigninQuery::item(d->place, d->membership, *d->account)
                                     : SigninQuery::place(d->place, d->membership);
    return {SigninAnswer::Deleted{remove(backend, query, asked)}};
  }
  if (const auto* all = std::get_if<SigninCall::DeleteAll>(&value)) {
    return {SigninAnswer::Deleted{remove(backend, SigninQuery::membership(all->membership), asked)}};
  }
  const auto& p = std::get<SigninCall::Places>(value);
  return {places(backend, p.membership, p.from, asked)};
}

std::string LiveSigninStore::order(const KeychainQuery& attributes) {
  std::string key;
  for (auto name : {keychain::kServer, keychain::kProtocol, keychain::kPath, keychain::kAuthenticationType,
                    keychain::kAccount}) {
    const std::string* text = stringOf(attributes, name);
    if (text) key += *text;
    key += '\0';
  }
  auto port = attributes.find(std::string(keychain::kPort));
  const auto* number = port == attributes.end() ? nullptr : std::get_if<int64_t>(&port->second);
  if (number) key += std::to_string(*number);
  return key;
}

}  // namespace vantle
