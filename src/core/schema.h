// The operation table: every operation the helper serves, joined from the areas' own tables, and
// the admission of one request's arguments against it.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"
#include "core/operation.h"

namespace vantle {

class RequestSchema {
 public:
  // Joins the rows. Throws std::invalid_argument when a name is declared twice or a row has no
  // decode or no shape: a table that cannot serve is found when the program starts. The rows'
  // shapes are built when first used, not here.
  explicit RequestSchema(std::vector<Operation> rows);

  // The row of `op`, or nullptr when the table has none.
  const Operation* find(std::string_view op) const;

  // Checks `args` against `op`'s shape (HelperFailure::badInput() for an unknown op or arguments
  // that break the shape) and decodes them into the call that serves them; the decode's own
  // refusals pass through unchanged.
  OperationCall admit(std::string_view op, Json args) const;

  // The rows that read some raw lines themselves, in byte order of their names.
  const std::vector<const Operation*>& preDecoders() const { return preDecoders_; }
  const std::vector<const Operation*>& preParsers() const { return preParsers_; }

  // Every operation name of the table, in byte order.
  std::vector<std::string_view> operations() const;

 private:
  std::map<std::string_view, Operation, std::less<>> rows_;
  std::vector<const Operation*> preDecoders_;
  std::vector<const Operation*> preParsers_;
};

}  // namespace vantle
