// An in-memory keychain for the sign-in store's tests: items in insertion order (the keychain's
// own order), matched on every attribute a query names, with scripted statuses, call counts and
// the request moment each call was given. A copy answers as keychain.h describes.
#pragma once

#include <algorithm>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/keychain.h"

namespace vantle::test_support {

class FakeKeychain : public platform::KeychainBackend {
 public:
  using KeychainQuery = platform::KeychainQuery;
  using Bytes = platform::Bytes;
  using Moment = platform::KeychainMoment;
  using Asked = platform::KeychainAsked;

  struct Item {
    KeychainQuery attributes;  // without label, secret or date
    Bytes secret;
    std::string label;
    std::optional<Moment> modified;
  };

  std::vector<Item> items;
  Moment now = Moment(std::chrono::seconds(1'767'323'045));  // 2026-01-02T03:04:05Z

  // When set, the call answers this status and changes nothing: secretStatus every copy asking
  // for passwords, listStatus every other one but the password read of one item.
  std::optional<int32_t> addStatus, updateStatus, listStatus, secretStatus, removeStatus;
  // When set, a listing answers this result instead of the items' attribute maps.
  std::optional<platform::KeychainResult> listResult;
  // How many matches one remove call deletes (all by default); 0 deletes nothing yet answers 0.
  std::optional<std::size_t> removePerCall;

  int adds = 0, updates = 0, copies = 0, removes = 0;
  std::vector<KeychainQuery> queries;  // of every copy, in order
  std::vector<Asked> asked;  // of every call, in order

  int calls() const { return adds + updates + copies + removes; }

  int32_t add(const KeychainQuery& query, Asked when) override {
    ++adds;
    asked.push_back(when);
    if (addStatus) return *addStatus;
    Item item{attributesOf(query), std::get<Bytes>(query.at("value_data")), labelOf(query), now};
    for (const auto& existing : items) {
      if (existing.attributes == item.attributes) return platform::keychain_status::kDuplicateItem;
    }
    items.push_back(std::move(item));
    return 0;
  }

  int32_t update(const KeychainQuery& query, const KeychainQuery& changes, Asked when) override {
    ++updates;
    asked.push_back(when);
    if (updateStatus) return *updateStatus;
    bool found = false;
    for (auto& item : items) {
      if (!matches(item, query)) continue;
      found = true;
      item.secret = std::get<Bytes>(changes.at("value_data"));
      item.label = labelOf(changes);
      item.modified = now;
    }
    return found ? 0 : platform::keychain_status::kItemNotFound;
  }

  platform::KeychainCopy copy(const KeychainQuery& query, Asked when) override {
    ++copies;
    asked.push_back(when);
    queries.push_back(query);
    bool secret = query.contains("return_data");
    auto limit = query.find("match_limit");
    bool one = limit != query.end() && limit->second == platform::KeychainValue(std::string("one"));
    if (secret && secretStatus) return {*secretStatus, std::nullopt};
    if (!(secret && one) && listStatus) return {*listStatus, std::nullopt};
    const auto* most = limit == query.end() ? nullptr : std::get_if<int64_t>(&limit->second);
    std::vector<const Item*> found;
    for (const auto& item : items) {
      if (matches(item, query) && (!most || static_cast<int64_t>(found.size()) < *most)) found.push_back(&item);
    }
    if (found.empty()) return {platform::keychain_status::kItemNotFound, std::nullopt};
    if (secret && one) return {0, found.front()->secret};
    if (listResult) return {0, *listResult};
    bool attributes = query.contains("return_attributes");
    std::vector<KeychainQuery> maps;
    for (const Item* item : found) {
      maps.push_back(attributes ? mapOf(*item) : KeychainQuery{});
      if (attributes && secret) maps.back()["value_data"] = item->secret;
    }
    return {0, std::move(maps)};
  }

  int32_t remove(const KeychainQuery& query, Asked when) override {
    ++removes;
    asked.push_back(when);
    if (removeStatus) return *removeStatus;
    std::size_t limit = removePerCall.value_or(items.size());
    std::size_t matched = 0, deleted = 0;
    std::erase_if(items, [&](const Item& item) {
      if (!matches(item, query)) return false;
      ++matched;
      if (deleted == limit) return false;
      ++deleted;
      return true;
    });
    return matched ? 0 : platform::keychain_status::kItemNotFound;
  }

  // The attribute map the keychain reports for `item`.
  static KeychainQuery mapOf(const Item& item) {
    KeychainQuery map = item.attributes;
    map["label"] = item.label;
    if (item.modified) map["modification_date"] = *item.modified;
    return map;
  }

 private:
  static bool isControl(const std::string& key) {
    for (const char* control : {"value_data", "label", "match_limit", "return_attributes", "return_data"}) {
      if (key == control) return true;
    }
    return false;
  }

  static KeychainQuery attributesOf(const KeychainQuery& query) {
    KeychainQuery attributes;
    for (const auto& [key, value] : query) {
      if (!isControl(key)) attributes[key] = value;
    }
    return attributes;
  }

  static std::string labelOf(const KeychainQuery& query) {
    auto it = query.find("label");
    return it == query.end() ? "" : std::get<std::string>(it->second);
  }

  static bool matches(const Item& item, const KeychainQuery& query) {
    for (const auto& [key, value] : attributesOf(query)) {
      auto it = item.attributes.find(key);
      if (it == item.attributes.end() || it->second != value) return false;
    }
    return true;
  }
};

}  // namespace vantle::test_support
