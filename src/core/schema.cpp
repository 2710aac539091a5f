#include "core/schema.h"

#include <map>
#include <stdexcept>

#include "core/field.h"
#include "core/helper_failure.h"

namespace vantle::RequestSchema {
namespace {

using Members = Field::Members;

// The table's notation: lengths in UTF-16 units, bounds included.
Field text(int64_t min, int64_t max) {
  return Field::string(max, min);
}
Field integer(double min, double max) {
  return Field::number(min, max, true);
}
Field number(double min, double max) {
  return Field::number(min, max, false);
}
Field arrayOf(Field element, int64_t min, int64_t max) {
  return Field::array(std::move(element), max, min);
}
Field map(Members members, std::set<std::string> required) {
  return Field::object(std::move(members), std::move(required));
}
Field none() {
  return map({}, {});
}

Members with(Members base, const Members& more) {
  for (const auto& [key, field] : more) base.insert_or_assign(key, field);
  return base;
}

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

Members controlTarget() {
  return {
      {"app", text(1, 1'024)},
      {"ref", text(2, 16)},
      {"find", map({{"role", text(0, 40)}, {"name", text(0, 200)}, {"nth", integer(1, 50)}}, {})},
  };
}

Members signinPlace() {
  return {
      {"org", text(36, 36)},  {"member", text(36, 36)},     {"scheme", Field::oneOf({"https", "http"})},
      {"host", text(1, 253)}, {"port", integer(0, 65'535)},
  };
}

Field inputAction() {
  return map(
      {
          {"type", Field::oneOf({"click", "double_click", "right_click", "move", "drag", "scroll", "type",
                                 "key", "wait"})},
          {"x", number(0, 20'000)},
          {"y", number(0, 20'000)},
          {"to_x", number(0, 20'000)},
          {"to_y", number(0, 20'000)},
          {"dx", integer(-10'000, 10'000)},
          {"dy", integer(-10'000, 10'000)},
          {"text", text(0, 5'000)},
          {"keys", arrayOf(text(1, 20), 1, 6)},
          {"ms", integer(0, 10'000)},
      },
      {"type"});
}

Members chromeExtension() {
  return {
      {"app", text(1, 20)},
      {"ids", arrayOf(text(32, 32), 0, 4)},
      {"name", text(1, 200)},
      {"before", integer(0, 100'000'000'000'000)},
  };
}

std::map<std::string, Field, std::less<>> buildSchemas() {
  std::map<std::string, Field, std::less<>> s;
  for (const char* op : {"calendar.list", "input.idle", "input.release", "screen.displays", "apps.list",
                         "apps.front", "browsers.front", "guide.windows", "guide.touchId", "apps.presses",
                         "chrome.stop", "bridge.listen", "bridge.stop", "browsers.installed"}) {
    s.emplace(op, none());
  }

  s.emplace("permissions.status", map({{"system_events", Field::boolean()}}, {}));
  s.emplace("permissions.request",
            map({{"kind", Field::oneOf({"accessibility", "screen_recording", "input_monitoring", "contacts",
                                        "calendar", "automation_messages", "automation_mail",
                                        "automation_system_events", "automation_safari"})}},
                {"kind"}));

  Field runId = text(1, 64);
  s.emplace("contacts.search", map({{"query", text(1, 200)}, {"limit", integer(1, 50)}}, {"query"}));
  s.emplace("contacts.byName", map({{"name", text(1, 200)}}, {"name"}));
  s.emplace("contacts.byHandles",
            map({{"handles", arrayOf(text(1, 254), 0, 1'000)}, {"runId", runId}}, {"handles"}));
  for (const char* op : {"contacts.byHandlesStop", "contacts.snapshot", "contacts.snapshotStop"}) {
    s.emplace(op, map({{"runId", runId}}, {"runId"}));
  }
  for (const char* op : {"contacts.changes", "contacts.changesStop"}) {
    s.emplace(op, map({{"streamId", runId}}, {"streamId"}));
  }
  s.emplace("contacts.upsert", map(contact(), {}));
  s.emplace("contacts.restore",
            map({{"id", text(1, 200)}, {"before", Field::nullable(contactBefore())}}, {"id", "before"}));

  s.emplace("calendar.events", map(
                                   {
                                       {"from", Field::date()},
                                       {"to", Field::date()},
                                       {"calendarIds", arrayOf(text(1, 200), 0, 500)},
                                       {"query", text(0, 200)},
                                       {"limit", integer(1, 500)},
                                   },
                                   {"from", "to"}));
  s.emplace("calendar.create", map(event(), {"title", "start", "end"}));
  s.emplace("calendar.update", map(event(), {"event_id"}));
  s.emplace("calendar.delete", map(event(), {"event_id"}));
  s.emplace("calendar.restore",
            map({{"id", text(1, 300)}, {"before", Field::nullable(eventBefore())}}, {"id", "before"}));

  s.emplace("input.run", map({{"display", integer(0, 100)}, {"actions", arrayOf(inputAction(), 1, 20)}},
                             {"display", "actions"}));

  s.emplace("pdf.text",
            map({{"path", Field::path()}, {"maxChars", integer(1, 1'048'577)}}, {"path", "maxChars"}));

  s.emplace("ax.tree", map({{"app", Field::oneOf({"front"})}, {"maxNodes", integer(1, 500)}}, {}));
  s.emplace("ax.menus", map({{"app", text(1, 1'024)}, {"maxItems", integer(1, 2'000)}}, {"app"}));
  s.emplace("guide.find", map(
                              {
                                  {"app", text(1, 200)},
                                  {"identifier", text(1, 200)},
                                  {"title", text(1, 200)},
                                  {"role", text(1, 64)},
                                  {"reveal", Field::boolean()},
                              },
                              {"app"}));

  s.emplace("apps.frontBack", map({{"at", integer(0, 100'000'000'000'000)}, {"withinMs", integer(0, 10'000)}},
                                  {"at", "withinMs"}));

  s.emplace("ax.controls", map({{"app", text(1, 1'024)}, {"maxLines", integer(1, 1'000)}}, {}));
  s.emplace(
      "ax.press",
      map(with(controlTarget(), {{"menu", arrayOf(text(1, 200), 1, 8)}, {"command", Field::boolean()}}), {}));
  s.emplace("ax.set", map(with(controlTarget(), {{"text", text(0, 5'000)}}), {"text"}));
  s.emplace("ax.focus", map(controlTarget(), {}));
  s.emplace("apps.openBackground", map({{"app", text(1, 1'024)}, {"url", text(1, 4'096)}}, {}));

  s.emplace("chrome.turnOnVantle", map(chromeExtension(), {"app", "ids", "name", "before"}));
  s.emplace("chrome.profiles", map({{"app", text(1, 20)}}, {}));
  s.emplace("chrome.installVantle", map(with(chromeExtension(),
                                             {
                                                 {"folder", text(1, 1'024)},
                                                 {"profileFolder", text(1, 64)},
                                                 {"profile", text(1, 200)},
                                                 {"issued", integer(0, 100'000'000'000'000)},
                                                 {"listing", text(1, 300)},
                                                 {"unpacked", Field::boolean()},
                                             }),
                                        {"app", "ids", "name", "before", "folder"}));

  s.emplace("watch.start", map(
                               {
                                   {"sessionId", text(1, 64)},
                                   {"maxSeconds", integer(1, 600)},
                                   {"pictureEveryMs", integer(1'000, 60'000)},
                                   {"folder", Field::path()},
                               },
                               {"sessionId", "maxSeconds", "pictureEveryMs", "folder"}));
  s.emplace("watch.stop", map({{"sessionId", text(1, 64)}}, {"sessionId"}));
  s.emplace("watch.done", map({{"sessionId", text(1, 64)}}, {"sessionId"}));

  const std::set<std::string> placeKeys = {"org", "member", "scheme", "host", "port"};
  auto plus = [](std::set<std::string> keys, std::initializer_list<const char*> more) {
    keys.insert(more.begin(), more.end());
    return keys;
  };
  s.emplace("signins.save",
            map(with(signinPlace(),
                     {{"site", text(1, 200)}, {"account", text(4, 1'368)}, {"password", text(4, 10'924)}}),
                plus(placeKeys, {"site", "account", "password"})));
  s.emplace("signins.read", map(signinPlace(), placeKeys));
  s.emplace("signins.delete", map(with(signinPlace(), {{"account", text(4, 1'368)}}), placeKeys));
  Members membership = {{"org", text(36, 36)}, {"member", text(36, 36)}};
  s.emplace("signins.deleteAll", map(membership, {"org", "member"}));
  s.emplace("signins.places", map(with(membership, {{"from", integer(0, 1'000'000)}}), {"org", "member"}));

  s.emplace("bridge.close", map({{"conn", text(2, 16)}}, {"conn"}));
  Field frame = map(
      {
          {"t", Field::oneOf({"req"})},
          {"id", integer(0, 9'007'199'254'740'991.0)},
          {"op", text(1, 64)},
          {"args", Field::json(1'000'000)},
      },
      {"t", "id", "op", "args"});
  s.emplace("bridge.send", map({{"conn", text(2, 16)}, {"frame", frame}}, {"conn", "frame"}));
  return s;
}

const std::map<std::string, Field, std::less<>>& schemas() {
  static const auto table = buildSchemas();  // thread-safe one-time initialisation
  return table;
}

Stages& stages() {
  static Stages table;
  return table;
}

}  // namespace

void setStages(Stages given) {
  for (const auto& [op, stage] : given) {
    if (!knows(op) || stage == nullptr)
      throw std::invalid_argument("argument stage for an unknown operation: " + op);
  }
  stages() = std::move(given);
}

bool knows(const std::string& op) {
  return schemas().contains(op);
}

std::vector<std::string> operations() {
  std::vector<std::string> names;
  for (const auto& [op, field] : schemas()) names.push_back(op);
  return names;
}

bool hasStage(const std::string& op) {
  return stages().contains(op);
}

void validate(const std::string& op, const Json& args) {
  auto found = schemas().find(op);
  if (found == schemas().end()) throw HelperFailure::badInput();
  found->second.check(args);
  auto stage = stages().find(op);
  if (stage != stages().end()) stage->second(op, args);
}

}  // namespace vantle::RequestSchema
