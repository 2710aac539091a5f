// `ControlNode` over the Accessibility interface: one element, with a 1.0-second messaging
// time-out on every element it makes. Stateless beyond its element; safe for concurrent use.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "controls/control_node.h"
#include "platform/ax.h"

namespace vantle {

class LiveControlNode final : public ControlNode {
 public:
  static constexpr double kMessagingTimeout = 1.0;
  // Elements taken from one list; one more than a walk keeps, so it can tell a list was longer.
  static constexpr std::size_t kMaxElements = 2001;

  // The eight attributes of `facts`, read in one call, in this order.
  static const platform::AXAttributeNames& factAttributes();

  // Takes `element` and sets its time-out.
  explicit LiveControlNode(platform::AXElementPtr element);

  FactsRead facts() override;
  std::vector<ControlNodePtr> children() override;
  std::vector<ControlNodePtr> windows() override;
  ControlNodePtr menuBar() override;
  ControlNodePtr focusedElement() override;
  std::vector<std::string> actions() override;
  ControlStatus perform(const std::string& action) override;
  bool settable() override;
  ControlStatus set(const std::string& text) override;
  ControlStatus focus() override;
  std::string webAttribute(const std::string& name) override;
  bool same(const ControlNode& other) const override;
  ControlNodePtr mainWindow() override;
  std::shared_ptr<void> holdView() override { return element_->holdView(); }

  // The status an Accessibility error maps to.
  static ControlStatus status(platform::AXError error);

 private:
  std::vector<ControlNodePtr> list(const char* attribute);
  ControlNodePtr single(const char* attribute);

  platform::AXElementPtr element_;
};

}  // namespace vantle
