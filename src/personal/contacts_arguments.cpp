/*
 * Reads the arguments of contact requests into plain structs, relying on the request having passed
 * its shape. Edits keep absent fields unset so that they are left alone, while a restore fills all
 * six fields so that it overwrites them.
 */
#include "personal/contacts_arguments.h"

#include "core/shapes.h"

namespace vantle {
namespace {

using shapes::optionalText;

std::vector<platform::LabeledValue> labeledList(const Json& list) {
  std::vector<platform::LabeledValue> out;
  // A missing label becomes an empty one, but a missing value throws.
  for (const auto& entry : list) out.push_back({entry.value("label", ""), entry.at("value").get<std::string>()});
  return out;
}

std::optional<std::vector<platform::LabeledValue>> optionalList(const Json& args, const char* key) {
  auto it = args.find(key);
  // Absent leaves the list untouched; an empty list that is present comes back as a set, empty
  // value.
  if (it == args.end()) return std::nullopt;
  return labeledList(*it);
}

}  // namespace

ContactSearch readContactSearch(const Json& args, bool wholeName) {
  if (wholeName) return {args.at("name").get<std::string>(), 50, true};
  // The cast needs a limit of zero or more, since a negative one would become a huge size.
  return {args.at("query").get<std::string>(), static_cast<size_t>(args.value("limit", int64_t{10})), false};
}

HandlesLookup readHandlesLookup(const Json& args) {
  HandlesLookup lookup;
  // The set drops repeated handles.
  for (const auto& handle : args.at("handles")) lookup.handles.insert(handle.get<std::string>());
  lookup.runId = optionalText(args, "runId");
  return lookup;
}

ContactEdit readContactEdit(const Json& args) {
  ContactEdit edit;
  edit.id = optionalText(args, "id");
  edit.givenName = optionalText(args, "given_name");
  edit.familyName = optionalText(args, "family_name");
  edit.organization = optionalText(args, "organization");
  edit.jobTitle = optionalText(args, "job_title");
  edit.phones = optionalList(args, "phones");
  edit.emails = optionalList(args, "emails");
  // Presence alone counts, even with a null or empty note.
  edit.note = args.contains("note");
  return edit;
}

ContactEdit restoringEdit(const Json& before) {
  ContactEdit edit;
  // The "" defaults clear a field the object lacks instead of skipping it. The edit's own id stays
  // unset; ContactRestore carries it.
  edit.givenName = before.value("given", "");
  edit.familyName = before.value("family", "");
  edit.organization = before.value("organization", "");
  edit.jobTitle = before.value("jobTitle", "");
  edit.phones = labeledList(before.value("phones", Json::array()));
  edit.emails = labeledList(before.value("emails", Json::array()));
  return edit;
}

ContactRestore readContactRestore(const Json& args) {
  ContactRestore restore{args.at("id").get<std::string>(), std::nullopt};
  // A null "before" leaves the edit unset, which stands for deletion; an empty object would blank
  // the fields instead.
  if (const Json& before = args.at("before"); !before.is_null()) restore.before = restoringEdit(before);
  return restore;
}

}  // namespace vantle
