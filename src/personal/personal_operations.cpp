#include "personal/personal_operations.h"

#include <string>

#include "core/shapes.h"
#include "personal/signin_call.h"

namespace vantle {
namespace {

using namespace shapes;

Field labeled(int64_t maximum) {
  return map({{"label", text(0, 40)}, {"value", text(0, maximum)}}, {"value"});
}

Members contact() {
  return {
      {"id", text(1, 200)},
      {"given_name", text(0, 100)},
      {"family_name", text(0, 100)},
      {"organization", text(0, 200)},
      {"job_title", text(0, 200)},
      {"note", text(0, 5'000)},
      {"phones", arrayOf(labeled(40), 0, 10)},
      {"emails", arrayOf(labeled(254), 0, 10)},
  };
}

Members event() {
  return {
      {"event_id", text(1, 300)},
      {"calendar", text(0, 200)},
      {"title", text(0, 500)},
      {"start", Field::date()},
      {"end", Field::date()},
      {"all_day", Field::boolean()},
      {"location", text(0, 500)},
      {"notes", text(0, 10'000)},
      {"attendees", arrayOf(text(1, 254), 0, 50)},
      {"alarms_minutes", arrayOf(integer(0, 40'320), 0, 5)},
  };
}

Field contactBefore() {
  Field entry = map({{"label", text(0, 4'096)}, {"value", text(0, 4'096)}}, {"value"});
  return map(
      {
          {"id", text(1, 200)},
          {"name", text(0, 65'536)},
          {"given", text(0, 65'536)},
          {"family", text(0, 65'536)},
          {"organization", text(0, 65'536)},
          {"jobTitle", text(0, 65'536)},
          {"note", text(0, 262'144)},
          {"phones", arrayOf(entry, 0, 1'000)},
          {"emails", arrayOf(entry, 0, 1'000)},
      },
      {"id", "given", "family", "organization", "jobTitle", "phones", "emails"});
}

Field alarm() {
  Field location = map(
      {
          {"title", text(0, 4'096)},
          {"radius", number(0, 1'000'000'000)},
          {"latitude", number(-90, 90)},
          {"longitude", number(-180, 180)},
      },
      {"title", "radius"});
  return map(
      {
          {"relative", number(-1'000'000'000'000, 1'000'000'000'000)},
          {"absolute", Field::date()},
          {"proximity", integer(0, 2)},
          {"email", text(0, 4'096)},
          {"sound", text(0, 4'096)},
          {"location", location},
      },
      {"relative", "proximity"});
}

Field eventBefore() {
  return map(
      {
          {"id", text(1, 300)},
          {"calendar", text(1, 200)},
          {"title", text(0, 65'536)},
          {"start", Field::date()},
          {"end", Field::date()},
          {"allDay", Field::boolean()},
          {"location", text(0, 65'536)},
          {"notes", text(0, 262'144)},
          {"attendees", arrayOf(text(0, 4'096), 0, 1'000)},
          {"_alarms", arrayOf(alarm(), 0, 1'000)},
          {"_timeZone", Field::nullable(text(0, 200))},
      },
      {"id", "calendar", "title", "start", "end", "allDay", "location", "notes", "attendees"});
}

Members signinPlace() {
  return {
      {"org", text(36, 36)},  {"member", text(36, 36)},     {"scheme", Field::oneOf({"https", "http"})},
      {"host", text(1, 253)}, {"port", integer(0, 65'535)},
  };
}

void addContacts(std::vector<Operation>& rows, ContactsService* contacts, ContactsChanges* changes) {
  Field runId = text(1, 64);
  rows.push_back(jsonOperation("contacts.search", map({{"query", text(1, 200)}, {"limit", integer(1, 50)}}, {"query"}),
                               [contacts](Json args, Emit) { return contacts->search(std::move(args), false); }));
  rows.push_back(jsonOperation("contacts.byName", map({{"name", text(1, 200)}}, {"name"}),
                               [contacts](Json args, Emit) { return contacts->search(std::move(args), true); }));
  rows.push_back(jsonOperation("contacts.byHandles",
                               map({{"handles", arrayOf(text(1, 254), 0, 1'000)}, {"runId", runId}}, {"handles"}),
                               [contacts](Json args, Emit) { return contacts->byHandles(std::move(args)); }));
  rows.push_back(jsonOperation(
      "contacts.byHandlesStop", map({{"runId", runId}}, {"runId"}),
      [contacts](Json args, Emit) -> Awaitable<Json> { co_return contacts->byHandlesStop(args); }));
  rows.push_back(jsonOperation("contacts.snapshot", map({{"runId", runId}}, {"runId"}),
                               [contacts](Json args, Emit) { return contacts->snapshot(std::move(args)); }));
  rows.push_back(jsonOperation(
      "contacts.snapshotStop", map({{"runId", runId}}, {"runId"}),
      [contacts](Json args, Emit) -> Awaitable<Json> { co_return contacts->snapshotStop(args); }));
  rows.push_back(jsonOperation(
      "contacts.changes", map({{"streamId", runId}}, {"streamId"}),
      [changes](Json args, Emit emit) { return changes->start(std::move(args), std::move(emit)); }));
  rows.push_back(jsonOperation("contacts.changesStop", map({{"streamId", runId}}, {"streamId"}),
                               [changes](Json args, Emit) -> Awaitable<Json> {
                                 changes->end(args.at("streamId").get<std::string>(), "stopped");
                                 co_return Json{{"stopped", true}};
                               }));
  rows.push_back(jsonOperation("contacts.upsert", map(contact(), {}),
                               [contacts](Json args, Emit) { return contacts->upsert(std::move(args)); }));
  rows.push_back(jsonOperation("contacts.restore",
                               map({{"id", text(1, 200)}, {"before", Field::nullable(contactBefore())}}, {"id", "before"}),
                               [contacts](Json args, Emit) { return contacts->restore(std::move(args)); }));
}

void addCalendar(std::vector<Operation>& rows, CalendarService* calendar) {
  rows.push_back(plainOperation("calendar.list", [calendar](Emit) { return calendar->list(); }));
  rows.push_back(jsonOperation("calendar.events",
                               map(
                                   {
                                       {"from", Field::date()},
                                       {"to", Field::date()},
                                       {"calendarIds", arrayOf(text(1, 200), 0, 500)},
                                       {"query", text(0, 200)},
                                       {"limit", integer(1, 500)},
                                   },
                                   {"from", "to"}),
                               [calendar](Json args, Emit) { return calendar->events(std::move(args)); }));
  rows.push_back(jsonOperation("calendar.create", map(event(), {"title", "start", "end"}),
                               [calendar](Json args, Emit) { return calendar->change(std::move(args), "create"); }));
  rows.push_back(jsonOperation("calendar.update", map(event(), {"event_id"}),
                               [calendar](Json args, Emit) { return calendar->change(std::move(args), "update"); }));
  rows.push_back(jsonOperation("calendar.delete", map(event(), {"event_id"}),
                               [calendar](Json args, Emit) { return calendar->change(std::move(args), "delete"); }));
  rows.push_back(jsonOperation("calendar.restore",
                               map({{"id", text(1, 300)}, {"before", Field::nullable(eventBefore())}}, {"id", "before"}),
                               [calendar](Json args, Emit) { return calendar->restore(std::move(args)); }));
}

// A sign-in row: the arguments build the sign-in call, whose refusals are the request's.
Operation signinOperation(std::string_view op, Field shape, SigninStore* signins) {
  return typedOperation(
      op, std::move(shape), [op](const Json& args) { return SigninCall(op, args); },
      [signins](SigninCall call, Emit) { return signins->run(std::move(call)); });
}

void addSignins(std::vector<Operation>& rows, SigninStore* signins) {
  const std::set<std::string> placeKeys = {"org", "member", "scheme", "host", "port"};
  auto plus = [](std::set<std::string> keys, std::initializer_list<const char*> more) {
    keys.insert(more.begin(), more.end());
    return keys;
  };
  rows.push_back(signinOperation(
      "signins.save",
      map(with(signinPlace(), {{"site", text(1, 200)}, {"account", text(4, 1'368)}, {"password", text(4, 10'924)}}),
          plus(placeKeys, {"site", "account", "password"})),
      signins));
  rows.push_back(signinOperation("signins.read", map(signinPlace(), placeKeys), signins));
  rows.push_back(
      signinOperation("signins.delete", map(with(signinPlace(), {{"account", text(4, 1'368)}}), placeKeys), signins));
  Members membership = {{"org", text(36, 36)}, {"member", text(36, 36)}};
  rows.push_back(signinOperation("signins.deleteAll", map(membership, {"org", "member"}), signins));
  rows.push_back(signinOperation("signins.places", map(with(membership, {{"from", integer(0, 1'000'000)}}), {"org", "member"}),
                                 signins));
}

}  // namespace

std::vector<Operation> personalOperations(ContactsService& contacts, ContactsChanges& changes,
                                          CalendarService& calendar, SigninStore& signins) {
  std::vector<Operation> rows;
  addContacts(rows, &contacts, &changes);
  addCalendar(rows, &calendar);
  addSignins(rows, &signins);
  return rows;
}

}  // namespace vantle
