#include "controls/live_control_node.h"

#include <cmath>
#include <cstdlib>
#include <sstream>

#include "core/text.h"

namespace vantle {

using platform::AXError;
using platform::AXList;
using platform::AXValue;

namespace {

constexpr std::size_t kMaxText = 2000;
constexpr std::size_t kMaxValue = 6000;

bool isError(const AXValue& v) {
  return v.as<platform::AXErrorValue>() != nullptr;
}

std::string textAt(const AXList& values, std::size_t at) {
  const std::string* text = isError(values[at]) ? nullptr : values[at].as<std::string>();
  return text ? std::string(firstCharacters(*text, kMaxText)) : "";
}

// A number as its shortest decimal text: 1, 0.5.
std::string decimal(double number) {
  if (std::isfinite(number) && number == std::floor(number) && std::fabs(number) < 1e15)
    return std::to_string(static_cast<int64_t>(number));
  std::ostringstream out;
  for (int precision = 1; precision <= 17; ++precision) {
    out.str("");
    out.precision(precision);
    out << number;
    if (std::strtod(out.str().c_str(), nullptr) == number) break;
  }
  return out.str();
}

}  // namespace

const platform::AXAttributeNames& LiveControlNode::factAttributes() {
  static const platform::AXAttributeNames names({"AXRole", "AXSubrole", "AXTitle", "AXDescription", "AXValue",
                                                 "AXEnabled", "AXFocused", "AXPlaceholderValue"});
  return names;
}

LiveControlNode::LiveControlNode(platform::AXElementPtr element) : element_(std::move(element)) {
  element_->setMessagingTimeout(kMessagingTimeout);
}

ControlStatus LiveControlNode::status(AXError error) {
  switch (error) {
    case AXError::success:
      return ControlStatus::ok;
    case AXError::noValue:
    case AXError::actionUnsupported:
    case AXError::attributeUnsupported:
      return ControlStatus::unsupported;
    case AXError::apiDisabled:
      return ControlStatus::denied;
    case AXError::cannotComplete:
      return ControlStatus::unanswered;
    case AXError::invalidObserver:
    case AXError::invalidElement:
      return ControlStatus::stale;
    default:
      return ControlStatus::failed;
  }
}

FactsRead LiveControlNode::facts() {
  AXList values;
  AXError error = element_->copyMultipleAttributes(factAttributes(), values);
  if (error != AXError::success) return {std::nullopt, status(error)};
  if (values.size() != factAttributes().names().size()) return {std::nullopt, ControlStatus::failed};
  ControlFacts f;
  f.role = textAt(values, 0);
  f.subrole = textAt(values, 1);
  f.title = textAt(values, 2);
  f.label = textAt(values, 3);
  f.placeholder = textAt(values, 7);
  // No role and no role value: the element has gone away.
  if (f.role.empty() && (isError(values[0]) || values[0].empty()))
    return {std::nullopt, ControlStatus::stale};
  if (!isError(values[4])) {
    if (auto text = values[4].as<std::string>()) f.value = std::string(firstCharacters(*text, kMaxValue));
    if (auto number = values[4].as<double>()) f.value = decimal(*number);
  }
  if (auto enabled = values[5].as<bool>()) f.enabled = *enabled;
  if (auto focused = values[6].as<bool>()) f.focused = *focused;
  return {f, ControlStatus::ok};
}

std::vector<ControlNodePtr> LiveControlNode::list(const char* attribute) {
  AXValue value;
  std::vector<ControlNodePtr> out;
  if (element_->copyAttribute(attribute, value) != AXError::success) return out;
  const AXList* items = value.as<AXList>();
  if (items == nullptr) return out;
  for (const auto& item : *items) {
    auto element = item.as<platform::AXElementPtr>();
    if (element == nullptr || !*element) return {};  // not an array of elements
  }
  for (const auto& item : *items) {
    if (out.size() == kMaxElements) break;
    out.push_back(std::make_shared<LiveControlNode>(*item.as<platform::AXElementPtr>()));
  }
  return out;
}

ControlNodePtr LiveControlNode::single(const char* attribute) {
  AXValue value;
  if (element_->copyAttribute(attribute, value) != AXError::success) return nullptr;
  auto element = value.as<platform::AXElementPtr>();
  if (element == nullptr || !*element) return nullptr;
  return std::make_shared<LiveControlNode>(*element);
}

std::vector<ControlNodePtr> LiveControlNode::children() {
  return list("AXChildren");
}

std::vector<ControlNodePtr> LiveControlNode::windows() {
  auto all = list("AXWindows");
  ControlNodePtr focused = single("AXFocusedWindow");
  if (!focused) return all;
  std::vector<ControlNodePtr> first, rest;
  for (auto& window : all) (window->same(*focused) ? first : rest).push_back(std::move(window));
  first.insert(first.end(), rest.begin(), rest.end());
  return first;
}

ControlNodePtr LiveControlNode::menuBar() {
  return single("AXMenuBar");
}
ControlNodePtr LiveControlNode::focusedElement() {
  return single("AXFocusedUIElement");
}
ControlNodePtr LiveControlNode::mainWindow() {
  return single("AXMainWindow");
}

std::vector<std::string> LiveControlNode::actions() {
  std::vector<std::string> names;
  if (element_->actionNames(names) != AXError::success) return {};
  return names;
}

ControlStatus LiveControlNode::perform(const std::string& action) {
  return status(element_->performAction(action));
}

bool LiveControlNode::settable() {
  bool can = false;
  return element_->isAttributeSettable("AXValue", can) == AXError::success && can;
}

ControlStatus LiveControlNode::set(const std::string& text) {
  return status(element_->setAttribute("AXValue", AXValue{text}));
}

ControlStatus LiveControlNode::focus() {
  return status(element_->setAttribute("AXFocused", AXValue{true}));
}

std::string LiveControlNode::webAttribute(const std::string& name) {
  AXValue value;
  if (element_->copyAttribute(name, value) != AXError::success) return "";
  if (auto text = value.as<std::string>()) return std::string(firstCharacters(*text, kMaxText));
  if (auto url = value.as<platform::AXUrl>()) return std::string(firstCharacters(url->text, kMaxText));
  return "";
}

bool LiveControlNode::same(const ControlNode& other) const {
  auto live = dynamic_cast<const LiveControlNode*>(&other);
  return live != nullptr && element_->equals(*live->element_);
}

}  // namespace vantle
