#include "platform/ax_overlay.h"

namespace vantle::platform {

void AXOverlay::onChange(const DesktopState&) {
  std::lock_guard lock(mutex_);
  ++generation_;
  values_.clear();
  hidden_.clear();
}

std::optional<AXValue> AXOverlay::value(int32_t pid, const std::string& key, const std::string& attribute) {
  std::lock_guard lock(mutex_);
  auto it = values_.find({pid, key, attribute});
  if (it == values_.end()) return std::nullopt;
  return it->second;
}

void AXOverlay::setValue(int32_t pid, const std::string& key, const std::string& attribute, AXValue value) {
  std::lock_guard lock(mutex_);
  values_[{pid, key, attribute}] = std::move(value);
}

std::optional<bool> AXOverlay::hidden(int32_t pid, const std::string& key) {
  std::lock_guard lock(mutex_);
  auto it = hidden_.find({pid, key});
  if (it == hidden_.end()) return std::nullopt;
  return it->second;
}

void AXOverlay::setHidden(int32_t pid, const std::string& key, bool hidden) {
  std::lock_guard lock(mutex_);
  hidden_[{pid, key}] = hidden;
}

uint64_t AXOverlay::generation() {
  std::lock_guard lock(mutex_);
  return generation_;
}

bool AXOverlay::apply(int32_t pid, const Change& change, uint64_t generation) {
  std::lock_guard lock(mutex_);
  if (generation != generation_) return false;
  for (const auto& [key, attribute, value] : change.values) values_[{pid, key, attribute}] = value;
  for (const auto& [key, hidden] : change.hidden) hidden_[{pid, key}] = hidden;
  return true;
}

}  // namespace vantle::platform
