/*
 * Checks how a contact is named, matched against a query, looked up by handle, written into
 * size-bounded JSON and changed by an edit or a restore. The tests build contacts with person()
 * and hand them straight to the code under test, with no store behind it. Finished lists and maps
 * come back as raw JSON text, so written() parses them before a comparison. applied() turns an
 * edit into a short string naming the fields it wrote, or into the failure's code.
 */
#include "personal/contact_cards.h"

#include <gtest/gtest.h>

#include <cmath>

#include "core/wire.h"
#include "personal/answer_list.h"
#include "personal/live_contacts_service.h"
#include "personal/snapshot_collector.h"

namespace vantle {
namespace {

// The id is fixed at "id", which the 91-byte card size further down counts on, and phones and
// e-mails get an empty label.
Contact person(std::string given, std::string family, std::string org = "",
               std::vector<std::string> phones = {}, std::vector<std::string> emails = {},
               std::string job = "") {
  Contact c{"id", std::move(given), std::move(family), std::move(org), std::move(job), {}, {}};
  for (auto& p : phones) c.phoneNumbers.push_back({"", p});
  for (auto& e : emails) c.emailAddresses.push_back({"", e});
  return c;
}

// A list or map written ahead, read back.
Json written(const Json& raw) {
  EXPECT_TRUE(isRawJson(raw));
  return parseJson(rawJsonBytes(raw)).value_or(Json());
}

TEST(ContactCards, DisplayNameFallsBackToTheOrganisation) {
  EXPECT_EQ(displayName(person("Ann", "Lee", "Acme")), "Ann Lee");
  EXPECT_EQ(displayName(person("", "Lee", "Acme")), "Lee");
  EXPECT_EQ(displayName(person("", "", "Acme")), "Acme");
  EXPECT_EQ(displayName(person("", "", "")), "");
}

// Without the whole-name switch, a query may match anywhere inside a field. With it, "jos" is not
// enough for "José Lee" and the order of the words counts, while "zeta" still finds the
// organisation "Zeta Corp".
TEST(ContactCards, SearchRule) {
  const Contact ann = person("José", "Lee", "Acme", {"(415) 555-0100"}, {"ann@example.com"}, "Pilot");
  const Contact org = person("", "", "Zeta Corp", {"12345"});
  const Contact street = person("", "", "Hauptstraße 9 {x}", {});
  const Contact bo = person("Bo", "Yu", "", {});
  struct Case {
    const char* text;
    bool wholeName;
    // A reference, so the contacts above have to outlive the table.
    const Contact& contact;
    bool matches;
  } cases[] = {
      {"jose", false, ann, true},  // folded: case and accents
      {"é l", false, ann, true},   // the display name "José Lee"
      {"acme", false, ann, true},
      {"pilot", false, ann, false},  // no job title
      {"EXAMPLE.COM", false, ann, true},
      {"555-01", false, ann, true},
      {"4155550100", false, ann, true},        // both normalise to +14155550100
      {"+1 415 555", false, ann, true},        // handle "+1415555" inside the number's handle
      {"ann@example.net", false, ann, false},  // e-mails take no part in the handle step
      {"jose lee", true, ann, true},
      {"lee jose", true, ann, false},
      {"jos", true, ann, false},
      {"--", true, ann, false},
      {"zeta", true, org, true},
      {"12345", false, org, true},
      {"ZÉTA C", false, org, true},      // an accented query over an ASCII field
      {"strasse", false, street, true},  // full folding of a field that is not ASCII
      {"STRAßE 9", false, street, true},
      {"[", false, street, false},   // ASCII punctuation is not folded into letters
      {"O Y", false, bo, true},      // an ASCII display name across both names
      {"bo yu!", false, bo, false},  // longer than every field
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ContactQuery(c.text, c.wholeName).matches(c.contact), c.matches)
        << c.text << " " << c.wholeName;
  }
}

// Handles are normalised first, so "(415) 555-0100" and "+14155550100" become one key and the four
// inputs give three entries. A handle is reported while the contacts added so far give it a single
// name.
TEST(ContactCards, HandleNamesKeepOnlyUniqueNames) {
  HandleNames names({"+14155550100", "ann@example.com", "12345", "(415) 555-0100"});
  names.add(person("Ann", "Lee", "", {"(415) 555-0100"}, {"Ann@Example.com"}));
  names.add(person("Ann", "Lee", "", {"415.555.0100"}));  // the same name again counts once
  names.add(person("", "", "", {"12345"}));               // the empty name takes part
  EXPECT_EQ(written(names.unique()),
            (Json{{"+14155550100", "Ann Lee"}, {"ann@example.com", "Ann Lee"}, {"12345", ""}}));
  // A second name for the number takes its entry away, although an earlier unique() had reported
  // it.
  names.add(person("Bo", "", "", {"+1 415 555 0100"}));
  EXPECT_EQ(written(names.unique()), (Json{{"ann@example.com", "Ann Lee"}, {"12345", ""}}));
}

TEST(ContactCards, HandleNamesEndBeforeTheFirstNameThatDoesNotFit) {
  // Entries in handle order: "a@x.co" fits; "b@x.co" would pass the budget, so the map ends
  // there and "c@x.co" is left out too. Two different long names under "s@x.co" share it.
  const int64_t first = 3'000'000;
  HandleNames names({"a@x.co", "b@x.co", "c@x.co", "s@x.co"});
  names.add(person(std::string(first, 'a'), "", "", {}, {"a@x.co"}));
  // The first two names together are exactly byteLimit bytes long, so the keys and quotes around
  // them push the second entry over.
  names.add(person(std::string(AnswerList::byteLimit - first, 'b'), "", "", {}, {"b@x.co"}));
  names.add(person("Cy", "", "", {}, {"c@x.co"}));
  names.add(person(std::string(AnswerList::byteLimit, 's'), "", "", {}, {"s@x.co"}));
  names.add(person(std::string(AnswerList::byteLimit, 't'), "", "", {}, {"s@x.co"}));
  const Json map = written(names.unique());
  EXPECT_EQ(map.size(), 1u);
  EXPECT_EQ(map.value("a@x.co", ""), std::string(first, 'a'));
}

TEST(AnswerList, KeepsWholeItemsWhileTheyFitAndWritesThemAsTheWire) {
  AnswerList list;
  const Json small{{"t", "a/b"}};  // {"t":"a\/b"} and its line feed: 13 bytes
  ASSERT_TRUE(list.add(small));
  EXPECT_EQ(list.bytes(), static_cast<int64_t>(Wire::encode(small).size()));
  // {"t":"<n x>"} and its feed: n + 9 bytes, filling the budget exactly.
  const Json rest{{"t", std::string(AnswerList::byteLimit - list.bytes() - 9, 'x')}};
  // 13 + (byteLimit - 13 - 9) + 9 is byteLimit: an item that lands exactly on the limit is still
  // accepted.
  ASSERT_TRUE(list.add(rest));
  EXPECT_EQ(list.bytes(), AnswerList::byteLimit);
  // Even {} needs three bytes with its line feed, and none are left.
  EXPECT_FALSE(list.add(Json::object()));
  EXPECT_FALSE(AnswerList().add(Json{{"n", std::nan("")}}));  // cannot be written: never fits
  EXPECT_EQ(list.size(), 2);
  const Json raw = list.take();
  // Items stand in the list without their line feeds, joined by commas, which is why the last byte
  // of the encoded item is cut off here.
  EXPECT_EQ(std::string(rawJsonBytes(raw)),
            "[{\"t\":\"a\\/b\"}," + Wire::encode(rest).substr(0, Wire::encode(rest).size() - 1) + "]");
  // The first take() emptied the list, so a second one gives [] and not the same items.
  EXPECT_EQ(written(list.take()), Json::array());
}

// Text written early and put inside a response has to give the same bytes as encoding the whole
// response at once. The slash and the line feed are there because escaping them twice would show.
TEST(AnswerList, AnObjectWrittenAheadGivesTheSameLine) {
  const Json before{{"name", "a/b"}, {"list", Json::array({1, "\n"})}};
  const auto line = [](Json member) {
    return Json{{"id", "x"}, {"ok", true}, {"result", {{"before", member}}}};
  };
  EXPECT_TRUE(isRawJson(writtenAhead(before)));
  EXPECT_EQ(Wire::encode(line(writtenAhead(before))), Wire::encode(line(before)));
  EXPECT_EQ(Wire::encode(line(writtenAhead(Json()))), Wire::encode(line(Json())));
}

// Two cards are sized to land on the limit: the first takes 2,999,000 + 91 bytes, the second
// whatever is left after its own 91. The names are plain letters, one byte each.
TEST(SnapshotCollector, StopsAtTheByteBound) {
  auto run = std::make_shared<SnapshotRun>();
  SnapshotCollector collector(run);
  // Each card: {"emails":[],"family":"","given":"<n
  // x>","id":"id","jobTitle":"","organization":"","phones":[]} + feed
  const int64_t overhead = 91;
  Contact big = person(std::string(2'999'000, 'x'), "");
  ASSERT_TRUE(collector.add(big));
  ASSERT_EQ(collector.bytes(), 2'999'000 + overhead);
  Contact rest = person(std::string(SnapshotCollector::byteLimit - collector.bytes() - overhead, 'y'), "");
  ASSERT_TRUE(collector.add(rest));  // exactly up to the bound
  EXPECT_EQ(collector.bytes(), SnapshotCollector::byteLimit);
  EXPECT_FALSE(collector.add(person("", "")));  // nothing more fits, not even a small card
  auto result = collector.take();
  EXPECT_EQ(written(result.cards).size(), 2u);
  // A contact was refused, so the result has to say that the cards are incomplete.
  EXPECT_TRUE(result.truncated);
}

TEST(SnapshotCollector, CountsEscapesAsTheWireWritesThem) {
  SnapshotCollector collector(std::make_shared<SnapshotRun>());
  ASSERT_TRUE(collector.add(person("a/b\n", "")));  // "/" as "\/", the line feed as "\n"
  // The characters a, /, b and the line feed take 1 + 2 + 1 + 2 = 6 bytes once escaped.
  EXPECT_EQ(collector.bytes(), 91 + 6);
}

// The two ways to stop differ: a full collector answers false and hands over its cards marked as
// truncated, while a stopped run makes add() throw.
TEST(SnapshotCollector, StopsAtTheCardBoundAndWhenStopped) {
  auto run = std::make_shared<SnapshotRun>();
  SnapshotCollector collector(run);
  for (int i = 0; i < SnapshotCollector::snapshotLimit; ++i) ASSERT_TRUE(collector.add(person("a", "")));
  EXPECT_FALSE(collector.add(person("a", "")));
  EXPECT_TRUE(collector.take().truncated);

  // Shares the run with the first collector but is empty, so the failure comes from the stop and
  // not from a bound.
  SnapshotCollector stopped(run);
  run->stop();
  try {
    stopped.add(person("a", ""));
    FAIL() << "a stopped run reads on";
  } catch (const HelperFailure& failure) {
    EXPECT_EQ(failure, HelperFailure("stopped", "Stopped on this computer."));
  }
}

}  // namespace
}  // namespace vantle

namespace vantle {
namespace {

// The fields an upsert request writes, read as its row reads them.
std::string applied(const Json& fields, Contact& contact) {
  // The letters come in the fixed order g f o j p e, whatever order the request names its fields
  // in. The contact is changed in place, so callers can look at it afterwards.
  try {
    auto written = applyContactFields(readContactEdit(fields), contact);
    return std::string(written.givenName ? "g" : "") + (written.familyName ? "f" : "") +
           (written.organizationName ? "o" : "") + (written.jobTitle ? "j" : "") +
           (written.phoneNumbers ? "p" : "") + (written.emailAddresses ? "e" : "");
  } catch (const HelperFailure& failure) {
    return failure.code();
  }
}

// Naming a field is what writes it, not its value: an empty organisation and an empty phone list
// count as written, giving "ojp". An id is not such a field, and a note is refused even when
// empty.
TEST(ContactFields, RefusesANoteAndWritesOnlyWhatIsNamed) {
  struct Case {
    Json fields;
    std::string expected;
  } cases[] = {
      {{{"note", ""}, {"given_name", "Ann"}}, "not_supported"},
      {{{"family_name", "Lee"}}, "f"},
      {{{"id", "x"}}, ""},
      {{{"phones", Json::array()}, {"organization", ""}, {"job_title", "x"}}, "ojp"},
  };
  for (const auto& c : cases) {
    Contact contact = person("A", "B");
    EXPECT_EQ(applied(c.fields, contact), c.expected) << c.fields.dump();
  }
  Contact contact = person("A", "B", "C", {"1"});
  Contact noted = contact;
  // The family name sent beside the note must not be applied either: the request is refused as a
  // whole.
  applied({{"note", "n"}, {"family_name", "Lee"}}, noted);
  EXPECT_EQ(noted, contact) << "a refused note changes nothing";
  // An address without a label gets an empty one, and the given name, which the request does not
  // mention, stays "A".
  applied({{"emails", Json::array({{{"label", "w"}, {"value", "e@x.co"}}, {{"value", "f@x.co"}}})}}, contact);
  EXPECT_EQ(contact.emailAddresses, (std::vector<platform::LabeledValue>{{"w", "e@x.co"}, {"", "f@x.co"}}));
  EXPECT_EQ(contact.givenName, "A");
}

// Unlike an edit, a restore puts back a whole card: a field the earlier card lacks is written as
// empty, so family name, organisation, job title and e-mails are cleared here. A note inside it is
// ignored, where an edit would be refused.
TEST(ContactFields, ARestoreWritesAllSixFields) {
  ContactRestore restore = readContactRestore(Json{{"id", "x"},
                                                   {"before",
                                                    {{"id", "x"},
                                                     {"name", "ignored"},
                                                     {"given", "Ann"},
                                                     {"note", "ignored"},
                                                     {"phones", Json::array({{{"label", "m"}, {"value", "1"}}})}}}});
  ASSERT_TRUE(restore.before);
  // Each of the six fields starts out filled, so a skipped one would keep its old value and show
  // up below.
  Contact contact{"x", "A", "B", "C", "D", {{"", "9"}}, {{"", "e@x.co"}}};
  auto written = applyContactFields(*restore.before, contact);
  EXPECT_TRUE(written.givenName && written.familyName && written.organizationName && written.jobTitle &&
              written.phoneNumbers && written.emailAddresses);
  EXPECT_EQ(contact, (Contact{"x", "Ann", "", "", "", {{"m", "1"}}, {}}));
  EXPECT_FALSE(readContactRestore(Json{{"id", "x"}, {"before", nullptr}}).before) << "null deletes";
}

}  // namespace
}  // namespace vantle
