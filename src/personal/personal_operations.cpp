/*
 * Builds the list of operations for contacts, calendar and sign-ins. A typed row joins an
 * operation name, a function giving the shape of its arguments, a reader that turns the JSON
 * arguments into a typed value, and a handler that passes that value to a service. The shapes set
 * key names and sizes; finer rules are left to the readers, such as the SigninCall constructor.
 * The handlers share plain pointers taken from the references given to personalOperations, and own
 * none of the services.
 */
#include "personal/personal_operations.h"

#include <initializer_list>
#include <set>
#include <string>

#include "core/shapes.h"
#include "personal/calendar_arguments.h"
#include "personal/contacts_arguments.h"
#include "personal/signin_call.h"

namespace vantle {
namespace {

using namespace shapes;

// The second list of a map names the keys that must be present, so an entry may come without a
// label but not without a value.
Field labeled(int64_t maximum) {
  return map({{"label", text(0, 40)}, {"value", text(0, maximum)}}, {"value"});
}

// The fields of a contact edit. Which of them are required is decided where the shape is used.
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

// Shared by create, update and delete, which differ only in the keys they require, so a limit
// changed here changes all three. The largest alarm, 40,320 minutes, is 28 days.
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

// The earlier state of a contact, as "contacts.restore" takes it. Its keys differ from those of
// contact() ("given", not "given_name") and its limits are far wider: a note of length 6,000
// passes here but is too long for an edit. Narrowing these limits would make restore refuse
// contacts it takes now.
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

// A coarse check only. An "org" of 36 letters "x" fits this shape and is refused later by
// SigninCall, which also checks the form of the host and allows "http" for loopback hosts only.
Members signinPlace() {
  return {
      {"org", text(36, 36)},  {"member", text(36, 36)},     {"scheme", Field::oneOf({"https", "http"})},
      {"host", text(1, 253)}, {"port", integer(0, 65'535)},
  };
}

// The id a run or a stream is named by.
std::string idOf(const Json& args, const char* key) {
  // There is no fallback for a missing key, so a row that reads its id this way must list the key
  // as required in its shape.
  return args.at(key).get<std::string>();
}

// Used for "streamId" as well as "runId". The minimum of 1 keeps an empty id out.
Field runId() {
  return text(1, 64);
}

// Long work and its end are separate rows tied together by an id the caller picks: the stop row
// must be given the same id as the row that began the work.
void addContacts(std::vector<Operation>& rows, ContactsService* contacts, ContactsChanges* changes) {
  // Shares its reader and service method with "contacts.byName"; the flag tells the reader which
  // of the two argument forms it is given.
  rows.push_back(typedOperation(
      "contacts.search", [] { return map({{"query", text(1, 200)}, {"limit", integer(1, 50)}}, {"query"}); },
      [](const Json& args) { return readContactSearch(args, false); },
      [contacts](ContactSearch search, Emit) { return contacts->search(std::move(search)); }));
  rows.push_back(typedOperation(
      "contacts.byName", [] { return map({{"name", text(1, 200)}}, {"name"}); },
      [](const Json& args) { return readContactSearch(args, true); },
      [contacts](ContactSearch search, Emit) { return contacts->search(std::move(search)); }));
  // The run id is optional here, but "contacts.byHandlesStop" requires one, so a caller that may
  // want to stop a lookup has to name it at the start. An empty list of handles fits the shape.
  rows.push_back(typedOperation(
      "contacts.byHandles",
      [] { return map({{"handles", arrayOf(text(1, 254), 0, 1'000)}, {"runId", runId()}}, {"handles"}); },
      readHandlesLookup, [contacts](HandlesLookup lookup, Emit) { return contacts->byHandles(std::move(lookup)); }));
  // The service gives its result directly and not as an awaitable, so the handler is itself a
  // coroutine. It reaches `contacts` through the lambda object, which must therefore still exist
  // when the body runs.
  rows.push_back(typedOperation(
      "contacts.byHandlesStop", [] { return map({{"runId", runId()}}, {"runId"}); },
      [](const Json& args) { return idOf(args, "runId"); },
      [contacts](std::string id, Emit) -> Awaitable<Json> { co_return contacts->byHandlesStop(id); }));
  // Unlike a lookup by handles, a snapshot has to carry a run id.
  rows.push_back(typedOperation(
      "contacts.snapshot", [] { return map({{"runId", runId()}}, {"runId"}); },
      [](const Json& args) { return idOf(args, "runId"); },
      [contacts](std::string id, Emit) { return contacts->snapshot(std::move(id)); }));
  rows.push_back(typedOperation(
      "contacts.snapshotStop", [] { return map({{"runId", runId()}}, {"runId"}); },
      [](const Json& args) { return idOf(args, "runId"); },
      [contacts](std::string id, Emit) -> Awaitable<Json> { co_return contacts->snapshotStop(id); }));
  // The only row that hands its Emit on: the service keeps the means to send events for the
  // stream, where the other rows just answer.
  rows.push_back(typedOperation(
      "contacts.changes", [] { return map({{"streamId", runId()}}, {"streamId"}); },
      [](const Json& args) { return idOf(args, "streamId"); },
      [changes](std::string id, Emit emit) { return changes->start(std::move(id), std::move(emit)); }));
  rows.push_back(typedOperation("contacts.changesStop", [] { return map({{"streamId", runId()}}, {"streamId"}); },
                                [](const Json& args) { return idOf(args, "streamId"); },
                                [changes](std::string id, Emit) -> Awaitable<Json> {
                                  // Nothing that `end` may return is looked at, so the answer is
                                  // the same whenever it returns normally.
                                  changes->end(id, "stopped");
                                  co_return Json{{"stopped", true}};
                                }));
  // With no required keys even an empty map fits the shape, so any rule on which fields must come
  // together belongs in readContactEdit.
  rows.push_back(typedOperation("contacts.upsert", [] { return map(contact(), {}); }, readContactEdit,
                                [contacts](ContactEdit edit, Emit) { return contacts->upsert(std::move(edit)); }));
  // "before" may be null but may not be left out, so a caller has to state outright that it has no
  // earlier state to give.
  rows.push_back(typedOperation(
      "contacts.restore",
      [] { return map({{"id", text(1, 200)}, {"before", Field::nullable(contactBefore())}}, {"id", "before"}); },
      readContactRestore,
      [contacts](ContactRestore restore, Emit) { return contacts->restore(std::move(restore)); }));
}

// A change row: `action` is the change the calendar makes.
template <class Shape>
Operation changeOperation(std::string_view op, const char* action, Shape shape, CalendarService* calendar) {
  // The row keeps the `action` pointer and not a copy of the text, so pass a string literal or
  // other text that outlives the row.
  return typedOperation(
      op, shape, [action](const Json& args) { return readEventChange(args, action); },
      [calendar](EventChange change, Emit) { return calendar->change(std::move(change)); });
}

void addCalendar(std::vector<Operation>& rows, CalendarService* calendar) {
  // Takes no arguments, so it has neither a shape nor a reader.
  rows.push_back(plainOperation("calendar.list", [calendar](Emit) { return calendar->list(); }));
  rows.push_back(typedOperation("calendar.events",
                                [] {
                                  // Both ends of the time span are required; calendars, query and
                                  // limit only narrow the result and may be absent.
                                  return map(
                                      {
                                          {"from", Field::date()},
                                          {"to", Field::date()},
                                          {"calendarIds", arrayOf(text(1, 200), 0, 500)},
                                          {"query", text(0, 200)},
                                          {"limit", integer(1, 500)},
                                      },
                                      {"from", "to"});
                                },
                                readEventsQuery,
                                [calendar](EventsQuery query, Emit) { return calendar->events(std::move(query)); }));
  // The shape also admits an "event_id" here, as it does for the other two changes, but does not
  // ask for one.
  rows.push_back(changeOperation(
      "calendar.create", "create", [] { return map(event(), {"title", "start", "end"}); }, calendar));
  rows.push_back(changeOperation("calendar.update", "update", [] { return map(event(), {"event_id"}); }, calendar));
  // The other event fields are accepted along with the id, since the shape is the common one.
  rows.push_back(changeOperation("calendar.delete", "delete", [] { return map(event(), {"event_id"}); }, calendar));
  // As with contacts, the "before" key must be present even when its value is null.
  rows.push_back(typedOperation(
      "calendar.restore",
      [] { return map({{"id", text(1, 300)}, {"before", Field::nullable(eventBeforeShape())}}, {"id", "before"}); },
      readEventRestore, [calendar](EventRestore restore, Emit) { return calendar->restore(std::move(restore)); }));
}

// A sign-in row: the arguments build the sign-in call, whose refusals are the request's.
template <class Shape>
Operation signinOperation(std::string_view op, Shape shape, SigninStore* signins) {
  // `op` is more than the row's name: SigninCall picks the kind of call by it and refuses a name
  // it does not know. The reader captures a view, so the text must outlive the row, as the
  // literals used below do.
  return typedOperation(
      op, shape, [op](const Json& args) { return SigninCall(op, args); },
      [signins](SigninCall call, Emit) { return signins->run(std::move(call)); });
}

// The keys that name a sign-in's place, and `more`.
std::set<std::string> placeKeys(std::initializer_list<const char*> more = {}) {
  // Must name the same five keys as signinPlace(); a key listed in only one of the two would be
  // optional or required without a shape.
  std::set<std::string> keys = {"org", "member", "scheme", "host", "port"};
  keys.insert(more.begin(), more.end());
  return keys;
}

// The keys that name a membership.
Members membership() {
  return {{"org", text(36, 36)}, {"member", text(36, 36)}};
}

void addSignins(std::vector<Operation>& rows, SigninStore* signins) {
  rows.push_back(signinOperation(
      "signins.save",
      [] {
        // The account and password limits are base64 lengths. One byte encodes to 4 characters;
        // the 1,024 bytes SigninCall allows for an account make 342 groups of 4, or 1,368, and the
        // 8,192 of a password make 2,731 groups, or 10,924.
        return map(
            with(signinPlace(), {{"site", text(1, 200)}, {"account", text(4, 1'368)}, {"password", text(4, 10'924)}}),
            placeKeys({"site", "account", "password"}));
      },
      signins));
  rows.push_back(signinOperation("signins.read", [] { return map(signinPlace(), placeKeys()); }, signins));
  // "account" is allowed but not required: without it the call deletes every sign-in saved for the
  // place.
  rows.push_back(signinOperation(
      "signins.delete", [] { return map(with(signinPlace(), {{"account", text(4, 1'368)}}), placeKeys()); },
      signins));
  rows.push_back(signinOperation("signins.deleteAll", [] { return map(membership(), {"org", "member"}); }, signins));
  // "from" is the position to start at, 0 when absent; a caller passes the "next" of the previous
  // answer to go on.
  rows.push_back(signinOperation(
      "signins.places", [] { return map(with(membership(), {{"from", integer(0, 1'000'000)}}), {"org", "member"}); },
      signins));
}

}  // namespace

std::vector<Operation> personalOperations(ContactsService& contacts, ContactsChanges& changes,
                                          CalendarService& calendar, SigninStore& signins) {
  // The services arrive as references, so none can be null, and are passed on as pointers for the
  // handlers to capture by value.
  std::vector<Operation> rows;
  addContacts(rows, &contacts, &changes);
  addCalendar(rows, &calendar);
  addSignins(rows, &signins);
  return rows;
}

}  // namespace vantle
