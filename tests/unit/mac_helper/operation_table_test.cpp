// The helper's joined operation table: its 55 operations, each declared once, and the shape of
// every operation's arguments.
#include "mac_helper/helper_operations.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "core/helper_failure.h"
#include "core/schema.h"
#include "unsupported_services.h"

namespace vantle {
namespace {

// The joined table over stand-in services; its rows are only looked at, never run.
const RequestSchema& table() {
  // Both objects are function statics, built once on first use. The services come first because
  // the rows are made from them, and they are destroyed after the schema for the same reason.
  static HelperServices services = test_support::unsupportedServices();
  static const RequestSchema schema(helperOperations(services));
  return schema;
}

// Whether `args` has the shape of `op`'s arguments (the rows' own reading aside: each area's
// table test covers it).
bool accepts(const std::string& op, const Json& args) {
  // An unknown name gives a null row and counts as not accepted. A misspelt operation would thus
  // satisfy a test that expects a refusal, which is why the tests below also check a full valid
  // map for each name.
  const Operation* row = table().find(op);
  if (row == nullptr) return false;
  try {
    row->shape().check(args);
    return true;
  } catch (const HelperFailure& f) {
    // A refusal must carry the bad-input failure. With another code the function still returns
    // false, but the running test is marked as failed, so callers need only look at the boolean.
    EXPECT_EQ(f, HelperFailure::badInput());
    return false;
  }
}

const std::string kOrg = "0f8e5c1a-2b3c-4d5e-8f90-a1b2c3d4e5f6";
const std::string kMember = "11111111-2222-4333-8444-555555555555";

// One valid argument map per operation with every key present, and its required keys.
struct Example {
  // Holds every top-level key the operation knows. The key test walks this map, so a key left out
  // here would go untested.
  Json args;
  // A subset of the keys in args; the keys not named here are the optional ones.
  std::set<std::string> required;
};

// Builds a fresh map on each call, sorted by operation name. The larger argument maps are made
// first and shared between operations with the same keys. Adding an operation to the helper means
// adding an entry here, in the braces or in the list of argument-free names, and raising the
// expected count in the first test.
std::map<std::string, Example> examples() {
  // A saved contact as contacts.restore takes it. Its keys differ from those of contacts.upsert:
  // here it is "given" and "jobTitle", there "given_name" and "job_title".
  Json contactBefore = {{"id", "c1"},
                        {"name", "N"},
                        {"given", "G"},
                        {"family", "F"},
                        {"organization", "O"},
                        {"jobTitle", "J"},
                        {"note", "n"},
                        {"phones", {{{"label", "home"}, {"value", "1"}}}},
                        {"emails", Json::array()}};
  // Carries all the alarm keys at once so that each can be reached by a pointer in the bounds
  // test. Only the shape is checked, so it need not be an alarm that makes sense.
  Json alarm = {{"relative", -900},
                {"absolute", "2025-03-01T09:30:00Z"},
                {"proximity", 1},
                {"email", "a@b.c"},
                {"sound", "Basso"},
                {"location", {{"title", "Home"}, {"radius", 100}, {"latitude", 45.5}, {"longitude", -73.5}}}};
  // One timestamp has milliseconds and the other has none, which keeps both spellings covered.
  // Empty location and notes are valid values too.
  Json eventBefore = {{"id", "e1"},
                      {"calendar", "Work"},
                      {"title", "T"},
                      {"start", "2025-03-01T09:30:00Z"},
                      {"end", "2025-03-01T10:30:00.000Z"},
                      {"allDay", false},
                      {"location", ""},
                      {"notes", ""},
                      {"attendees", Json::array({"x@y.z"})},
                      {"_alarms", Json::array({alarm})},
                      {"_timeZone", "Europe/Paris"}};
  // Used for create, update and delete alike. The three take the same keys and differ only in the
  // required ones: title, start and end for create, just event_id for the other two.
  Json event = {{"event_id", "e1"},
                {"calendar", "Work"},
                {"title", "T"},
                {"start", "2025-03-01T09:30:00Z"},
                {"end", "2025-03-01T10:30:00Z"},
                {"all_day", false},
                {"location", "L"},
                {"notes", "N"},
                {"attendees", Json::array({"a@b.c"})},
                {"alarms_minutes", Json::array({15})}};
  Json place = {
      {"org", kOrg}, {"member", kMember}, {"scheme", "https"}, {"host", "example.com"}, {"port", 443}};
  // Takes the base by value, so the shared map stays as it was and can be extended again for the
  // next operation. A key present in both takes the value from the second map.
  auto plus = [](Json base, const Json& more) {
    base.update(more);
    return base;
  };
  // Has both a ref and a find, because the shape allows them together and requires neither.
  Json target = {
      {"app", "Mail"}, {"ref", "c1abcdef"}, {"find", {{"role", "button"}, {"name", "Send"}, {"nth", 1}}}};
  // The id is 32 letters long, the shortest length the bounds test leaves standing, since it
  // refuses 31.
  Json chrome = {
      {"app", "Chrome"}, {"ids", Json::array({std::string(32, 'a')})}, {"name", "Vantle"}, {"before", 0}};

  // Each entry is an operation name, then its full argument map, then the set of required keys.
  // Several numbers sit exactly on their limit, such as 50 for the contacts.search limit or 500
  // for maxNodes. The bounds test depends on that, so lowering one here weakens it without a
  // failure.
  std::map<std::string, Example> e = {
      {"permissions.status", {{{"system_events", true}}, {}}},
      {"permissions.request", {{{"kind", "automation_safari"}}, {"kind"}}},
      {"contacts.search", {{{"query", "ann"}, {"limit", 50}}, {"query"}}},
      {"contacts.byName", {{{"name", "Ann Lee"}}, {"name"}}},
      {"contacts.byHandles", {{{"handles", Json::array({"+15551234567"})}, {"runId", "r"}}, {"handles"}}},
      {"contacts.byHandlesStop", {{{"runId", "r"}}, {"runId"}}},
      {"contacts.snapshot", {{{"runId", "r"}}, {"runId"}}},
      {"contacts.snapshotStop", {{{"runId", "r"}}, {"runId"}}},
      {"contacts.changes", {{{"streamId", "s"}}, {"streamId"}}},
      {"contacts.changesStop", {{{"streamId", "s"}}, {"streamId"}}},
      {"contacts.upsert",
       {{{"id", "c1"},
         {"given_name", "Ann"},
         {"family_name", "Lee"},
         {"organization", "O"},
         {"job_title", "J"},
         {"note", "n"},
         {"phones", {{{"label", "mobile"}, {"value", "+1 555"}}}},
         {"emails", {{{"value", "ann@example.com"}}}}},
        {}}},
      {"contacts.restore", {{{"id", "c1"}, {"before", contactBefore}}, {"id", "before"}}},
      {"calendar.events",
       {{{"from", "2025-03-01T00:00:00Z"},
         {"to", "2025-03-02T00:00:00Z"},
         {"calendarIds", Json::array({"Work"})},
         {"query", "x"},
         {"limit", 500}},
        {"from", "to"}}},
      {"calendar.create", {event, {"title", "start", "end"}}},
      {"calendar.update", {event, {"event_id"}}},
      {"calendar.delete", {event, {"event_id"}}},
      {"calendar.restore", {{{"id", "e1"}, {"before", eventBefore}}, {"id", "before"}}},
      {"input.run",
       {{{"display", 0}, {"actions", {{{"type", "click"}, {"x", 1}, {"y", 2}}}}}, {"display", "actions"}}},
      {"pdf.text", {{{"path", "/tmp/a.pdf"}, {"maxChars", 10}}, {"path", "maxChars"}}},
      {"ax.tree", {{{"app", "front"}, {"maxNodes", 500}}, {}}},
      {"ax.menus", {{{"app", "Mail"}, {"maxItems", 2000}}, {"app"}}},
      {"guide.find",
       {{{"app", "Mail"}, {"identifier", "i"}, {"title", "t"}, {"role", "AXButton"}, {"reveal", true}},
        {"app"}}},
      {"apps.frontBack", {{{"at", 1700000000000}, {"withinMs", 10000}}, {"at", "withinMs"}}},
      {"ax.controls", {{{"app", "Mail"}, {"maxLines", 1000}}, {}}},
      {"ax.press", {plus(target, {{"menu", Json::array({"File", "New"})}, {"command", true}}), {}}},
      {"ax.set", {plus(target, {{"text", "hello"}}), {"text"}}},
      {"ax.focus", {target, {}}},
      {"apps.openBackground", {{{"app", "Mail"}, {"url", "https://example.com/"}}, {}}},
      {"chrome.turnOnVantle", {chrome, {"app", "ids", "name", "before"}}},
      {"chrome.profiles", {{{"app", "Chrome"}}, {}}},
      {"chrome.installVantle",
       {plus(chrome, {{"folder", "/x"},
                      {"profileFolder", "Default"},
                      {"profile", "Me"},
                      {"issued", 1},
                      {"listing", "https://store/x"},
                      {"unpacked", false}}),
        {"app", "ids", "name", "before", "folder"}}},
      {"watch.start",
       {{{"sessionId", "w"}, {"maxSeconds", 600}, {"pictureEveryMs", 1000}, {"folder", "/tmp/w"}},
        {"sessionId", "maxSeconds", "pictureEveryMs", "folder"}}},
      {"watch.stop", {{{"sessionId", "w"}}, {"sessionId"}}},
      {"watch.done", {{{"sessionId", "w"}}, {"sessionId"}}},
      {"signins.save",
       {plus(place, {{"site", "Example"}, {"account", "YW5u"}, {"password", "cHc="}}),
        {"org", "member", "scheme", "host", "port", "site", "account", "password"}}},
      {"signins.read", {place, {"org", "member", "scheme", "host", "port"}}},
      {"signins.delete", {plus(place, {{"account", "YW5u"}}), {"org", "member", "scheme", "host", "port"}}},
      {"signins.deleteAll", {{{"org", kOrg}, {"member", kMember}}, {"org", "member"}}},
      {"signins.places", {{{"org", kOrg}, {"member", kMember}, {"from", 1000000}}, {"org", "member"}}},
      {"bridge.close", {{{"conn", "b1"}}, {"conn"}}},
      {"bridge.send",
       {{{"conn", "b1"},
         {"frame", {{"t", "req"}, {"id", 9007199254740991ULL}, {"op", "tabs.list"}, {"args", {{"a", 1}}}}}},
        {"conn", "frame"}}},
  };
  // These 14 take no arguments. With the 41 entries above they make up the 55 that the first test
  // counts.
  for (const char* op : {"calendar.list", "input.idle", "input.release", "screen.displays", "apps.list",
                         "apps.front", "browsers.front", "guide.windows", "guide.touchId", "apps.presses",
                         "chrome.stop", "bridge.listen", "bridge.stop", "browsers.installed"}) {
    e[op] = {Json::object(), {}};
  }
  return e;
}

// A value of another JSON kind than `v`.
Json otherKind(const Json& v) {
  // The replacements are close to the original on purpose: a number becomes the text "5" and a
  // boolean becomes 1, so a check that quietly converted between kinds would be caught. An object,
  // the one kind left in the examples, becomes an empty array.
  if (v.is_string()) return 5;
  if (v.is_number()) return "5";
  if (v.is_boolean()) return 1;
  if (v.is_array()) return Json::object();
  return Json::array();
}

// Every operation of the helper is declared once: a missing row, or one declared twice in two
// areas' tables, shows here.
TEST(OperationTable, DeclaresThe55OperationsEachOnce) {
  HelperServices services = test_support::unsupportedServices();
  // Collects the names from the raw rows and not through table(), because a list keeps a name that
  // occurs twice, and the comparison then fails.
  std::vector<std::string> declared;
  for (const Operation& row : helperOperations(services)) declared.emplace_back(row.name);
  // The expected names come out of a std::map and are already in order, so only the declared ones
  // need sorting before the lists can be compared.
  std::sort(declared.begin(), declared.end());
  std::vector<std::string> expected;
  for (const auto& [op, example] : examples()) expected.push_back(op);
  // Pins the number itself. Without it, an operation removed from both the helper and the examples
  // would go unnoticed.
  EXPECT_EQ(expected.size(), 55u);
  EXPECT_EQ(declared, expected);
  // Names are matched exactly: a capital letter or an empty name finds no row.
  EXPECT_FALSE(accepts("Apps.list", Json::object()));
  EXPECT_FALSE(accepts("", Json::object()));
}

// Every key of every operation: full map passes, unknown key, missing keys, null and wrong kinds.
TEST(OperationTable, KeysKindsNullsAndRequiredSets) {
  // The only top-level keys that may be null. In both restore operations it is the saved state
  // that can be null, although the key itself must still be there.
  const std::set<std::pair<std::string, std::string>> nullable = {{"contacts.restore", "before"},
                                                                  {"calendar.restore", "before"}};
  for (const auto& [op, example] : examples()) {
    SCOPED_TRACE(op);
    EXPECT_TRUE(accepts(op, example.args));
    // The arguments must be an object, even for an operation that takes no keys.
    EXPECT_FALSE(accepts(op, Json::array()));
    Json extra = example.args;
    extra["unknown"] = 1;
    // Holds for the operations without arguments too. For those the loop below has nothing to
    // walk, so this and the two checks above are all they get.
    EXPECT_FALSE(accepts(op, extra));
    for (const auto& [key, value] : example.args.items()) {
      SCOPED_TRACE(key);
      Json without = example.args;
      without.erase(key);
      // Accepted exactly when the key is optional. For contacts.search, leaving out "limit" passes
      // and leaving out "query" is refused, so a wrong entry in either direction shows.
      EXPECT_EQ(accepts(op, without), !example.required.contains(key));
      Json nulled = example.args;
      nulled[key] = nullptr;
      // Being optional does not make a key nullable: contacts.search may omit "limit" but may not
      // send it as null.
      EXPECT_EQ(accepts(op, nulled), nullable.contains({op, key}));
      Json wrong = example.args;
      wrong[key] = otherKind(value);
      // Applies to the nullable keys as well, where an object is replaced by an array.
      EXPECT_FALSE(accepts(op, wrong));
    }
  }
}

// Bounds of every key at n and n + 1 (or n - 1), and nested shapes.
TEST(OperationTable, BoundsAtTheEdges) {
  struct Case {
    const char* op;
    const char* pointer;  // JSON pointer into the example
    Json value;
    bool ok;
  };
  // Text of a given length. The letter takes one byte, so the limits below read the same in bytes
  // and in characters.
  auto s = [](std::size_t n) { return std::string(n, 'a'); };
  // Repeats one valid element, so that the length of the list is the only thing that can be
  // refused.
  auto list = [](std::size_t n, const Json& v) { return Json(std::vector<Json>(n, v)); };
  Json action = {{"type", "wait"}, {"ms", 1}};
  // Most limits appear as a pair, such as 200 letters accepted and 201 refused for a query. Where
  // only the refused side is listed, the accepted side is often the example's own value: maxNodes
  // is 500 there and 501 is refused here, and pictureEveryMs is 1000 there and 999 is refused. The
  // number 9007199254740991 in the bridge.send example is 2^53 - 1, the largest integer that
  // JavaScript treats as safe, and one more is refused.
  const Case cases[] = {
      {"contacts.search", "/query", "", false},
      {"contacts.search", "/query", s(200), true},
      {"contacts.search", "/query", s(201), false},
      {"contacts.search", "/limit", 0, false},
      {"contacts.search", "/limit", 51, false},
      {"contacts.search", "/limit", 2.5, false},
      {"contacts.byHandles", "/handles", list(1000, "1"), true},
      {"contacts.byHandles", "/handles", list(1001, "1"), false},
      {"contacts.byHandles", "/handles", Json::array(), true},
      {"contacts.byHandles", "/handles/0", s(254), true},
      {"contacts.byHandles", "/handles/0", s(255), false},
      {"contacts.byHandles", "/runId", s(64), true},
      {"contacts.byHandles", "/runId", s(65), false},
      {"contacts.upsert", "/note", s(5000), true},
      {"contacts.upsert", "/note", s(5001), false},
      {"contacts.upsert", "/given_name", "", true},
      {"contacts.upsert", "/given_name", s(101), false},
      {"contacts.upsert", "/phones", list(10, {{"value", ""}}), true},
      {"contacts.upsert", "/phones", list(11, {{"value", ""}}), false},
      {"contacts.upsert", "/phones/0/value", s(40), true},
      {"contacts.upsert", "/phones/0/value", s(41), false},
      {"contacts.upsert", "/emails/0/value", s(254), true},
      {"contacts.upsert", "/emails/0/value", s(255), false},
      {"contacts.upsert", "/emails/0/label", s(41), false},
      {"contacts.upsert", "/emails/0/extra", 1, false},
      {"contacts.restore", "/before", nullptr, true},
      {"contacts.restore", "/before/note", s(262144), true},
      {"contacts.restore", "/before/note", s(262145), false},
      {"contacts.restore", "/before/id", "", false},
      {"contacts.restore", "/before/phones/0/value", s(4097), false},
      {"calendar.events", "/from", "2025-03-01", false},
      {"calendar.events", "/limit", 501, false},
      {"calendar.events", "/calendarIds", list(501, "w"), false},
      {"calendar.create", "/alarms_minutes", list(5, 40320), true},
      {"calendar.create", "/alarms_minutes", list(6, 1), false},
      {"calendar.create", "/alarms_minutes/0", 40321, false},
      {"calendar.create", "/attendees", list(51, "a"), false},
      {"calendar.create", "/notes", s(10001), false},
      {"calendar.restore", "/before", nullptr, true},
      {"calendar.restore", "/before/calendar", "", false},
      {"calendar.restore", "/before/_timeZone", nullptr, true},
      {"calendar.restore", "/before/_alarms/0/proximity", 3, false},
      {"calendar.restore", "/before/_alarms/0/relative", -1e12, true},
      {"calendar.restore", "/before/_alarms/0/relative", 1.5e12, false},
      {"calendar.restore", "/before/_alarms/0/absolute", "soon", false},
      {"calendar.restore", "/before/_alarms/0/location/latitude", 90, true},
      {"calendar.restore", "/before/_alarms/0/location/latitude", 90.01, false},
      {"calendar.restore", "/before/_alarms/0/location/longitude", -180.5, false},
      {"calendar.restore", "/before/_alarms/0/location/radius", -1, false},
      {"calendar.restore", "/before/_alarms/0/location/title", nullptr, false},
      {"input.run", "/display", 100, true},
      {"input.run", "/display", 101, false},
      {"input.run", "/actions", list(20, action), true},
      {"input.run", "/actions", list(21, action), false},
      {"input.run", "/actions", Json::array(), false},
      {"input.run", "/actions/0/x", 20000, true},
      {"input.run", "/actions/0/x", 20000.5, false},
      {"input.run", "/actions/0/y", -1, false},
      {"pdf.text", "/maxChars", 1048577, true},
      {"pdf.text", "/maxChars", 1048578, false},
      {"pdf.text", "/maxChars", 0, false},
      {"pdf.text", "/path", "relative/a.pdf", false},
      {"ax.tree", "/app", "Front", false},
      {"ax.tree", "/maxNodes", 501, false},
      {"ax.menus", "/maxItems", 2001, false},
      {"ax.menus", "/app", s(1025), false},
      {"guide.find", "/role", s(65), false},
      {"apps.frontBack", "/at", 100000000000000, true},
      {"apps.frontBack", "/at", 100000000000001, false},
      {"apps.frontBack", "/withinMs", 10001, false},
      {"ax.controls", "/maxLines", 1001, false},
      {"ax.press", "/ref", "c", false},
      {"ax.press", "/ref", s(16), true},
      {"ax.press", "/ref", s(17), false},
      {"ax.press", "/find/nth", 51, false},
      {"ax.press", "/find/nth", 0, false},
      {"ax.press", "/menu", list(8, "m"), true},
      {"ax.press", "/menu", list(9, "m"), false},
      {"ax.set", "/text", s(5001), false},
      {"apps.openBackground", "/url", s(4097), false},
      {"chrome.turnOnVantle", "/app", s(21), false},
      {"chrome.turnOnVantle", "/ids", list(4, s(32)), true},
      {"chrome.turnOnVantle", "/ids", list(5, s(32)), false},
      {"chrome.turnOnVantle", "/ids/0", s(31), false},
      {"chrome.installVantle", "/folder", s(1025), false},
      {"chrome.installVantle", "/listing", s(301), false},
      {"watch.start", "/pictureEveryMs", 999, false},
      {"watch.start", "/pictureEveryMs", 60001, false},
      {"watch.start", "/maxSeconds", 601, false},
      {"watch.start", "/folder", "rel", false},
      {"signins.save", "/org", s(35), false},
      {"signins.save", "/host", s(254), false},
      {"signins.save", "/port", 65536, false},
      {"signins.save", "/scheme", "ftp", false},
      {"signins.save", "/account", "YW5", false},
      {"signins.save", "/site", s(201), false},
      {"signins.places", "/from", 1000001, false},
      {"bridge.close", "/conn", "b", false},
      {"bridge.close", "/conn", s(16), true},
      {"bridge.close", "/conn", s(17), false},
      {"bridge.send", "/frame/t", "res", false},
      {"bridge.send", "/frame/args", Json::array(), false},
      {"bridge.send", "/frame/id", 9007199254740992ULL, false},
      {"bridge.send", "/frame/id", -1, false},
      {"bridge.send", "/frame/op", s(65), false},
      {"bridge.send", "/frame/extra", 1, false},
  };
  auto all = examples();
  for (const auto& c : cases) {
    // Cut to 40 characters because some values are more than 262,000 letters long.
    SCOPED_TRACE(std::string(c.op) + c.pointer + " = " + c.value.dump().substr(0, 40));
    // A fresh copy for each row, so only one value differs from a map known to pass. The at call
    // throws for an operation without an example, which stops a misspelt name from passing as a
    // refusal.
    Json args = all.at(c.op).args;
    // Replaces the value the pointer leads to, or creates it when the last key is absent. That is
    // how "/emails/0/label" and "/frame/extra" add a key the example lacks.
    args[Json::json_pointer(c.pointer)] = c.value;
    EXPECT_EQ(accepts(c.op, args), c.ok);
  }
}

TEST(OperationTable, EmptyMapsWhereEveryKeyIsOptional) {
  // The shape alone lets an upsert or a press through with nothing in it; rules that join several
  // keys are not part of this check.
  EXPECT_TRUE(accepts("contacts.upsert", Json::object()));
  EXPECT_TRUE(accepts("ax.press", Json::object()));
  EXPECT_TRUE(accepts("calendar.update", {{"event_id", "e"}}));
  // An operation without arguments refuses a key even if it is a valid one elsewhere.
  EXPECT_FALSE(accepts("calendar.list", {{"limit", 1}}));
}

}  // namespace
}  // namespace vantle
