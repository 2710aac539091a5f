#include "chrome/chrome_switch_notes.h"

#include <charconv>
#include <optional>
#include <string>
#include <string_view>

namespace vantle {
namespace {

constexpr const char* kKey = "chromeSwitch.owned";

// An optional "+" or "-" then digits, fitting a signed 64-bit integer.
std::optional<int64_t> decimal(std::string_view piece) {
  bool negative = false;
  if (!piece.empty() && (piece.front() == '+' || piece.front() == '-')) {
    negative = piece.front() == '-';
    piece.remove_prefix(1);
  }
  if (piece.empty() || piece.find_first_not_of("0123456789") != std::string_view::npos) return std::nullopt;
  // Read with the sign so that the lowest value fits.
  std::string text = (negative ? "-" : "") + std::string(piece);
  int64_t value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

std::optional<ChromeSwitchNote> noteFrom(std::string_view text) {
  std::vector<int64_t> kept;
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t colon = text.find(':', start);
    if (colon == std::string_view::npos) colon = text.size();
    auto piece = text.substr(start, colon - start);
    if (!piece.empty()) {
      if (auto value = decimal(piece)) kept.push_back(*value);
    }
    start = colon + 1;
  }
  if (kept.size() != 2) return std::nullopt;
  return ChromeSwitchNote{kept[0], kept[1]};
}

}  // namespace

std::vector<ChromeSwitchNote> notesFromStored(const Json& stored) {
  if (!stored.is_array()) return {};
  for (const auto& item : stored) {
    if (!item.is_string()) return {};
  }
  std::vector<ChromeSwitchNote> notes;
  for (const auto& item : stored) {
    if (auto note = noteFrom(item.get_ref<const std::string&>())) notes.push_back(*note);
  }
  return notes;
}

Json storedFromNotes(const std::vector<ChromeSwitchNote>& notes) {
  Json stored = Json::array();
  for (const auto& note : notes)
    stored.push_back(std::to_string(note.chrome) + ":" + std::to_string(note.helper));
  return stored;
}

std::vector<ChromeSwitchNote> DefaultsNotes::owned() {
  auto stored = defaults_.value(kKey);
  return stored ? notesFromStored(*stored) : std::vector<ChromeSwitchNote>{};
}

void DefaultsNotes::setOwned(const std::vector<ChromeSwitchNote>& notes) {
  if (notes.empty()) {
    defaults_.remove(kKey);
  } else {
    defaults_.set(kKey, storedFromNotes(notes));
  }
}

}  // namespace vantle
