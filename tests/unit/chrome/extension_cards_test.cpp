/*
 * Builds accessibility trees from fake nodes and checks which extension cards are read from them.
 * The page tests pass an application with its windows, a budget and a stop check to
 * ChromeSwitch::cards, which gives nothing when no extensions page is found and an empty list when
 * the page has no cards. Further tests hand ready-made cards to choose and try the small readers
 * on their own.
 */
#include "chrome/extension_cards.h"

#include <gtest/gtest.h>

#include "fake_chrome.h"

namespace vantle {
namespace {

using namespace chrome_test;

const std::string kA(32, 'a');
const std::string kB(32, 'b');
const Going kGo = [] { return true; };

std::shared_ptr<FakeNode> appWith(std::vector<std::shared_ptr<FakeNode>> windows) {
  auto app = node("AXApplication");
  app->wins = std::move(windows);
  return app;
}

TEST(ExtensionCardsTest, WalksCardsInPageOrder) {
  // A with identifier and button, then B with neither.
  auto window = node("AXWindow");
  auto area = window->add(node("AXWebArea"));
  area->web["AXURL"] = "chrome://extensions/";
  auto early = area->add(toggle("1"));  // a switch before any heading
  area->add(dom("AXHeading", "name", "A"));
  auto line = area->add(dom("AXGroup", "extension-id"));
  line->add(node("AXStaticText", "ID: " + kA));
  auto details = area->add(dom("AXButton", "detailsButton"));
  area->add(toggle("0"));
  auto heading = area->add(dom("AXHeading", "name"));
  auto label = node("AXStaticText");
  // The heading has no title, so its name has to come from the text below it.
  label->state().value = "B";
  heading->add(label);
  area->add(toggle(std::nullopt));

  auto cards = ChromeSwitch::cards(*appWith({window}), 20000, kGo);
  ASSERT_TRUE(cards);
  ASSERT_EQ(cards->size(), 3u);
  // A switch without a heading still yields a card, with an empty name.
  EXPECT_EQ((*cards)[0].name, "");
  EXPECT_EQ((*cards)[0].toggle, early);
  EXPECT_EQ((*cards)[1].name, "A");
  EXPECT_EQ((*cards)[1].id, kA);
  EXPECT_EQ((*cards)[1].details, details);
  EXPECT_EQ((*cards)[1].on(), false);
  EXPECT_EQ((*cards)[2].name, "B");
  EXPECT_FALSE((*cards)[2].id);
  EXPECT_FALSE((*cards)[2].details);
  EXPECT_EQ((*cards)[2].on(), std::nullopt);
}

TEST(ExtensionCardsTest, IdentifierLinesTakeTheLastQualifyingWord) {
  // The last qualifying word wins, so kA followed by kB gives kB. A word needs 32 letters from a
  // to p: 31 letters, or 31 and a q, give no identifier.
  const struct {
    std::string line;
    std::optional<std::string> id;
  } cases[] = {
      {"ID: " + kA, kA},
      {kA + " " + kB, kB},
      {"ID: " + std::string(31, 'a') + "q", std::nullopt},
      {"ID: " + std::string(31, 'a'), std::nullopt},
  };
  for (const auto& c : cases) {
    auto window = pageWindow({});
    auto area = window->kids[0];
    area->add(dom("AXHeading", "name", "A"));
    auto first = area->add(dom("AXGroup", "extension-id"));
    first->add(node("AXStaticText", "ID: " + kA));
    auto second = area->add(dom("AXGroup", "extension-id"));  // replaces the earlier one
    second->add(node("AXStaticText", c.line));
    area->add(toggle("0"));
    auto cards = ChromeSwitch::cards(*appWith({window}), 20000, kGo);
    ASSERT_TRUE(cards && cards->size() == 1);
    // The first line held kA, so a case without an identifier shows that the second line clears it
    // and nothing falls back.
    EXPECT_EQ((*cards)[0].id, c.id) << c.line;
  }
}

// With no heading before it, the button is not kept as a card's details button, and the switch
// inside it is still found.
TEST(ExtensionCardsTest, DetailsButtonBeforeAHeadingIsWalkedInto) {
  auto window = pageWindow({});
  auto button = window->kids[0]->add(dom("AXButton", "detailsButton"));
  button->add(toggle("1"));
  auto cards = ChromeSwitch::cards(*appWith({window}), 20000, kGo);
  ASSERT_TRUE(cards && cards->size() == 1);
  EXPECT_FALSE((*cards)[0].details);
}

TEST(ExtensionCardsTest, DetailsPageAddressNamesItsOneCard) {
  // The address supplies the identifier when the page has one card that shows none. With two cards
  // it could belong to either, and an identifier shown on the card wins: kB is read although the
  // address has kA.
  const struct {
    std::string address;
    int cards;
    std::string shown;
    std::optional<std::string> id;
  } cases[] = {
      {"chrome://extensions/?id=" + kA, 1, "", kA},
      {"chrome://extensions/?x=1&id=" + kA, 1, "", kA},
      {"chrome://extensions/?id=" + kA, 2, "", std::nullopt},
      {"chrome://extensions/?id=" + kA, 1, kB, kB},
      {"chrome://extensions/?id=" + std::string(31, 'a'), 1, "", std::nullopt},
      {"chrome://extensions/?id", 1, "", std::nullopt},
  };
  for (const auto& c : cases) {
    std::vector<CardSpec> specs(c.cards, CardSpec{"X", c.shown});
    auto cards = ChromeSwitch::cards(*appWith({pageWindow(specs, c.address)}), 20000, kGo);
    ASSERT_TRUE(cards);
    EXPECT_EQ((*cards)[0].id, c.id) << c.address;
  }
}

TEST(ExtensionCardsTest, FindsThePageOnlyWhereItIsShown) {
  // Another page's web area hides an extensions page below it.
  auto other = node("AXWindow");
  auto web = other->add(node("AXWebArea"));
  web->web["AXURL"] = "https://example.com/";
  web->add(pageWindow({{"A", kA}})->kids[0]);
  EXPECT_FALSE(ChromeSwitch::cards(*appWith({other}), 20000, kGo));

  // The first window showing the page decides, even without cards.
  auto cards = ChromeSwitch::cards(*appWith({other, pageWindow({}), pageWindow({{"A", kA}})}), 20000, kGo);
  ASSERT_TRUE(cards);
  // Empty, not missing: the page was found, and the card in the third window is not looked for.
  EXPECT_TRUE(cards->empty());

  // A closed stop check reads nothing.
  EXPECT_FALSE(ChromeSwitch::cards(*appWith({pageWindow({{"A", kA}})}), 20000, [] { return false; }));
  int64_t seen = 0;
  EXPECT_FALSE(ChromeSwitch::cardsIn(pageWindow({{"A", kA}}), seen, 20000, [] { return false; }));
  // The budget bounds the search.
  EXPECT_FALSE(ChromeSwitch::cards(*appWith({pageWindow({{"A", kA}})}), 1, kGo));
}

TEST(ExtensionCardsTest, ChoosesByIdentifierThenByName) {
  auto card = [](std::string name, std::string id) {
    ExtensionCard c;
    c.name = std::move(name);
    if (!id.empty()) c.id = std::move(id);
    return c;
  };
  auto chosen = [](const ChromeSwitch::Choice& choice) -> std::string {
    if (auto* c = std::get_if<ExtensionCard>(&choice)) return c->name;
    return std::holds_alternative<ChromeSwitch::NoCard>(choice) ? "none" : "several";
  };
  // The order of the identifiers decides, not that of the cards, so kA picks X over the earlier Y.
  // The name is used when no card shows an identifier; kB on one V rules out the other V as well.
  // Names match by exact case.
  const struct {
    std::vector<ExtensionCard> cards;
    std::vector<std::string> ids;
    std::string expected;
  } cases[] = {
      {{card("Y", kB), card("X", kA)}, {kA, kB}, "X"},
      {{card("V", kB), card("V", "")}, {kA}, "none"},
      {{card("V", ""), card("W", "")}, {kA}, "V"},
      {{card("V", ""), card("V", "")}, {}, "several"},
      {{card("v", "")}, {}, "none"},
      {{}, {kA}, "none"},
  };
  for (const auto& c : cases) EXPECT_EQ(chosen(ChromeSwitch::choose(c.cards, c.ids, "V")), c.expected);
}

TEST(ExtensionCardsTest, SmallReaders) {
  // isId looks at the letters and not at the length, so an empty text passes; the 32 letters are a
  // separate requirement.
  EXPECT_TRUE(ChromeSwitch::isId(""));
  EXPECT_TRUE(ChromeSwitch::isId("abcp"));
  EXPECT_FALSE(ChromeSwitch::isId("abq"));
  EXPECT_FALSE(ChromeSwitch::isId("aB"));
  EXPECT_FALSE(ChromeSwitch::isId("a1"));

  for (auto [value, on] : std::vector<std::pair<std::optional<std::string>, std::optional<bool>>>{
           {"1", true},
           {"0", false},
           {"true", std::nullopt},
           {"", std::nullopt},
           {std::nullopt, std::nullopt}}) {
    ExtensionCard c;
    c.facts.value = value;
    EXPECT_EQ(c.on(), on);
  }

  auto element = node("AXGroup");
  auto first = element->add(node("AXStaticText"));
  first->state().value = " one ";
  element->add(node("AXButton", "skip"));
  // These 18 texts bring the children to 20, so the last one added is the 21st. The result shows
  // that it is not read, that the button's title is skipped and that empty texts add no spaces.
  for (int i = 2; i < 20; ++i) element->add(node("AXStaticText"));  // no title, no value
  element->add(node("AXStaticText", "twenty-first"));
  EXPECT_EQ(ChromeSwitch::text(*element), "one");
}

}  // namespace
}  // namespace vantle
