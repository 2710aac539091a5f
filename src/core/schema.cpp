/*
 * Keeps the operation rows in a map keyed by name, refusing a bad table during construction.
 * Lookups return pointers into that map, and admission goes through find, then the shape check,
 * then the decode.
 */
#include "core/schema.h"

#include <stdexcept>

#include "core/helper_failure.h"

namespace vantle {

RequestSchema::RequestSchema(std::vector<Operation> rows) {
  for (auto& row : rows) {
    const std::string name(row.name);
    if (!row.decode) throw std::invalid_argument("operation without a decode: " + name);
    if (!row.shape) throw std::invalid_argument("operation without a shape: " + name);
    // The emplace may move from the row even when the name is taken, so the message uses the copy
    // made beforehand.
    if (!rows_.emplace(row.name, std::move(row)).second)
      throw std::invalid_argument("operation declared twice: " + name);
  }
  // Runs after the last insertion, over the map's own rows: map nodes stay put, and walking them
  // gives name order.
  for (const auto& [name, row] : rows_) {
    if (row.preDecode) preDecoders_.push_back(&row);
    if (row.preParse) preParsers_.push_back(&row);
  }
}

const Operation* RequestSchema::find(std::string_view op) const {
  auto found = rows_.find(op);
  return found == rows_.end() ? nullptr : &found->second;
}

OperationCall RequestSchema::admit(std::string_view op, Json args) const {
  const Operation* row = find(op);
  if (row == nullptr) throw HelperFailure::badInput();
  row->shape().check(args);
  return row->decode(std::move(args));
}

std::vector<std::string_view> RequestSchema::operations() const {
  std::vector<std::string_view> names;
  names.reserve(rows_.size());
  for (const auto& [name, row] : rows_) names.push_back(name);
  return names;
}

}  // namespace vantle
