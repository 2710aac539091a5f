#include "input/watch_click.h"

#include "controls/accessibility.h"
#include "core/text.h"
#include "platform/ax.h"
#include "platform/workspace.h"

namespace vantle {

std::optional<ClickTarget> clickTarget(platform::Desktop& desktop, double x, double y) {
  auto systemWide = platform::AXElement::systemWide(desktop);
  systemWide->setMessagingTimeout(kClickLookupTimeout);
  std::shared_ptr<platform::AXElement> element;
  if (systemWide->copyElementAtPosition(static_cast<float>(x), static_cast<float>(y), element) !=
          platform::AXError::success ||
      !element)
    return ClickTarget{};
  auto app = platform::runningApplication(element->pid(), desktop);
  if (isBrowserBundleId(app ? app->bundleId : "")) return std::nullopt;
  element->setMessagingTimeout(kClickLookupTimeout);
  return ClickTarget{Accessibility::text(*element, "AXRole"), Accessibility::text(*element, "AXSubrole"),
                     Accessibility::text(*element, "AXTitle")};
}

}  // namespace vantle
