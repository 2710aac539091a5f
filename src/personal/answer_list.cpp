/*
 * Serializes list items ahead of time into one growing text under a byte budget, and hands it over
 * as raw JSON.
 */
#include "personal/answer_list.h"

#include <utility>

#include "core/wire.h"

namespace vantle {

bool AnswerList::add(const Json& item) {
  // A scratch string, so an item that fails halfway leaves text_ untouched.
  std::string written;
  try {
    Wire::appendValue(written, item, depth_);
  } catch (...) {
    return false;
  }
  const int64_t size = static_cast<int64_t>(written.size()) + 1;  // its own line's feed
  // Commas and brackets are not counted: a 99-byte item takes 100.
  if (byteLimit - bytes_ < size) return false;
  if (count_ > 0) text_.push_back(',');
  text_ += written;
  ++count_;
  bytes_ += size;
  return true;
}

Json AnswerList::take() {
  std::string text;
  text.swap(text_);  // the list's room goes with it
  text_.push_back('[');
  text.push_back(']');
  count_ = 0;
  bytes_ = 0;
  return rawJson(text);
}

Json writtenAhead(const Json& value) {
  std::string text;
  try {
    Wire::appendValue(text, value, 2);
  } catch (...) {
    return value;
  }
  return rawJson(text);
}

}  // namespace vantle
