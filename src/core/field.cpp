#include "core/field.h"

#include "base/utf8.h"
#include "core/arguments.h"
#include "core/dates.h"
#include "core/helper_failure.h"

namespace vantle {
namespace {

[[noreturn]] void refuse() {
  throw HelperFailure::badInput();
}

template <class... F>
struct Overloaded : F... {
  using F::operator()...;
};
template <class... F>
Overloaded(F...) -> Overloaded<F...>;

void checkString(const Json& value, int64_t max, int64_t min) {
  if (!value.is_string()) refuse();
  const auto& text = value.get_ref<const std::string&>();
  int64_t units = utf16Length(text);
  if (units < min || units > max) refuse();
  if (text.find('\0') != std::string::npos) refuse();
}

}  // namespace

Field Field::string(int64_t max, int64_t min) {
  return Field(String{max, min});
}
Field Field::number(double min, double max, bool integer) {
  return Field(Number{min, max, integer});
}
Field Field::oneOf(std::vector<std::string> words) {
  return Field(OneOf{std::move(words)});
}
Field Field::array(Field element, int64_t max, int64_t min) {
  return Field(Array{std::make_shared<const Field>(std::move(element)), max, min});
}
Field Field::object(Members members, std::set<std::string> required) {
  return Field(Object{std::make_shared<const Members>(std::move(members)), std::move(required)});
}
Field Field::nullable(Field inner) {
  return Field(Nullable{std::make_shared<const Field>(std::move(inner))});
}
Field Field::json(int64_t maxBytes) {
  return Field(JsonMap{maxBytes});
}
Field Field::boolean() {
  return Field(Boolean{});
}
Field Field::date() {
  return Field(Date{});
}
Field Field::path() {
  return Field(Path{});
}

bool Field::isNullable() const {
  return std::holds_alternative<Nullable>(shape_);
}

void Field::check(const Json& value) const {
  std::visit(Overloaded{
                 [&](const String& s) { checkString(value, s.max, s.min); },
                 [&](const Number& n) {
                   auto v = finiteNumber(value);
                   if (!v || *v < n.min || *v > n.max) refuse();
                   if (n.integer && !isIntegral(*v)) refuse();
                 },
                 [&](const OneOf& o) {
                   if (!value.is_string()) refuse();
                   const auto& text = value.get_ref<const std::string&>();
                   for (const auto& word : o.words) {
                     if (word == text) return;
                   }
                   refuse();
                 },
                 [&](const Array& a) {
                   if (!value.is_array()) refuse();
                   auto count = static_cast<int64_t>(value.size());
                   if (count < a.min || count > a.max) refuse();
                   for (const auto& element : value) a.element->check(element);
                 },
                 [&](const Object& o) {
                   if (!value.is_object()) refuse();
                   for (const auto& [key, member] : value.items()) {
                     auto shape = o.members->find(key);
                     if (shape == o.members->end()) refuse();
                     if (member.is_null() && !shape->second.isNullable()) refuse();
                   }
                   for (const auto& key : o.required) {
                     if (!value.contains(key)) refuse();
                   }
                   for (const auto& [key, member] : value.items()) o.members->at(key).check(member);
                 },
                 [&](const Nullable& n) {
                   if (!value.is_null()) n.inner->check(value);
                 },
                 [&](const JsonMap& j) {
                   // Relayed args kept as their text are an object already in dump()'s form.
                   if (isRawJson(value)) {
                     if (static_cast<int64_t>(rawJsonBytes(value).size()) > j.maxBytes) refuse();
                     return;
                   }
                   if (!value.is_object()) refuse();
                   // Compact size, "/" unescaped; nothing when it cannot be written (invalid UTF-8).
                   auto size = dumpedSize(value);
                   if (!size || static_cast<int64_t>(*size) > j.maxBytes) refuse();
                 },
                 [&](const Boolean&) {
                   if (!value.is_boolean()) refuse();
                 },
                 [&](const Date&) {
                   checkString(value, 64, 1);
                   if (!parseDateArgument(value.get_ref<const std::string&>())) refuse();
                 },
                 [&](const Path&) {
                   checkString(value, 4096, 1);
                   if (value.get_ref<const std::string&>().front() != '/') refuse();
                 },
             },
             shape_);
}

}  // namespace vantle
