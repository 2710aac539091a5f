/*
 * Records attribute values and hidden flags by pid and element key, and forgets an app's records
 * once its declared tree differs from the one last seen. A delayed change first reads generation()
 * and later hands that number to apply(), which refuses it if onChange() has reset the app in
 * between. One mutex guards the maps; the two atomic flags let readers return without it while
 * nothing has been recorded yet.
 */
#include "platform/ax_overlay.h"

#include <set>
#include <tuple>

namespace vantle::platform {

void AXOverlay::onChange(const DesktopState& state) {
  std::map<int32_t, std::string> trees;
  for (const auto& app : state.running)
    if (!app.terminated) trees[app.pid] = app.tree->source;
  std::lock_guard lock(mutex_);
  // True only for a pid that ran before and runs now with the same tree source. It reads the
  // previous trees_, which may therefore be replaced only after the last use.
  auto kept = [&](int32_t pid) {
    auto before = trees_.find(pid);
    auto now = trees.find(pid);
    return before != trees_.end() && now != trees.end() && before->second == now->second;
  };
  std::set<int32_t> pids;
  for (const auto& [pid, tree] : trees_) pids.insert(pid);
  for (const auto& [pid, generation] : generations_) pids.insert(pid);
  for (const auto& [key, value] : values_) pids.insert(std::get<0>(key));
  for (const auto& [key, hidden] : hidden_) pids.insert(std::get<0>(key));
  // Pids that have quit stay in generations_ and get a new number at each call, so a change made
  // for an earlier run cannot match a later one.
  for (int32_t pid : pids)
    if (!kept(pid)) generations_[pid] = ++resets_;
  std::erase_if(values_, [&](const auto& entry) { return !kept(std::get<0>(entry.first)); });
  std::erase_if(hidden_, [&](const auto& entry) { return !kept(std::get<0>(entry.first)); });
  trees_ = std::move(trees);
}

std::optional<AXValue> AXOverlay::value(int32_t pid, const std::string& key, const std::string& attribute) {
  if (!anyValue_.load(std::memory_order_acquire)) return std::nullopt;
  std::lock_guard lock(mutex_);
  auto it = values_.find(std::forward_as_tuple(pid, key, attribute));
  if (it == values_.end()) return std::nullopt;
  return it->second;
}

void AXOverlay::setValue(int32_t pid, const std::string& key, const std::string& attribute, AXValue value) {
  std::lock_guard lock(mutex_);
  values_[{pid, key, attribute}] = std::move(value);
  anyValue_.store(true, std::memory_order_release);
}

std::optional<bool> AXOverlay::hidden(int32_t pid, const std::string& key) {
  if (!anyHidden_.load(std::memory_order_acquire)) return std::nullopt;
  std::lock_guard lock(mutex_);
  auto it = hidden_.find(std::forward_as_tuple(pid, key));
  if (it == hidden_.end()) return std::nullopt;
  return it->second;
}

void AXOverlay::setHidden(int32_t pid, const std::string& key, bool hidden) {
  std::lock_guard lock(mutex_);
  hidden_[{pid, key}] = hidden;
  anyHidden_.store(true, std::memory_order_release);
}

uint64_t AXOverlay::generation(int32_t pid) {
  std::lock_guard lock(mutex_);
  auto it = generations_.find(pid);
  return it == generations_.end() ? 0 : it->second;
}

bool AXOverlay::apply(int32_t pid, const Change& change, uint64_t generation) {
  std::lock_guard lock(mutex_);
  auto current = generations_.find(pid);
  // Compared under the same lock as the writes, so no reset can slip in between. If 0 was read and
  // a reset has since made it 1, nothing is written.
  if (generation != (current == generations_.end() ? 0 : current->second)) return false;
  for (const auto& [key, attribute, value] : change.values) values_[{pid, key, attribute}] = value;
  for (const auto& [key, hidden] : change.hidden) hidden_[{pid, key}] = hidden;
  if (!change.values.empty()) anyValue_.store(true, std::memory_order_release);
  if (!change.hidden.empty()) anyHidden_.store(true, std::memory_order_release);
  return true;
}

}  // namespace vantle::platform
