// A list answer written ahead on the worker pool and bounded in size: the items are written as
// the wire writes them while they are added, kept while they fit the byte budget, and handed to
// the main thread as one RawJSON that the wire splices unchanged.
#pragma once

#include <cstdint>
#include <string>

#include "base/json.h"

namespace vantle {

class AnswerList {
 public:
  // The most counted bytes one list holds: each item counts as it is written on one line of
  // its own with the line feed, the same count and bound as a contacts snapshot's cards.
  static constexpr int64_t byteLimit = 6'000'000;

  // `depth`: the nesting at which the list's items sit in the answer line (3 for the items of a
  // result member, as in {"result": {"contacts": [item]}}).
  explicit AnswerList(int depth = 3) : depth_(depth) {}

  // Writes `item` into the list when its counted size fits what is left of the budget; returns
  // false, keeping nothing of it, when it does not fit or cannot be written.
  bool add(const Json& item);

  // Whether an item that takes at least `leastBytes` written may still fit: false when it
  // cannot, so that such an item is never written.
  bool mayFit(int64_t leastBytes) const { return byteLimit - bytes_ > leastBytes; }

  int64_t size() const { return count_; }
  int64_t bytes() const { return bytes_; }

  // The list written so far, "[...]", as a RawJSON; the list is empty afterwards.
  Json take();

 private:
  int depth_;
  std::string text_ = "[";
  int64_t count_ = 0;
  int64_t bytes_ = 0;
};

// `value` written ahead as a RawJSON result member (nesting 2), for an answer's one large object
// such as the "before" of a change; `value` itself when it cannot be written, so the line fails
// as the wire fails it.
Json writtenAhead(const Json& value);

}  // namespace vantle
