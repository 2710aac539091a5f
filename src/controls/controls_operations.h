// The operations of Accessibility and controls: the queries ("screen.displays", "ax.tree",
// "apps.list", "apps.front", "ax.menus"), the control reader and its actions ("ax.controls",
// "ax.press", "ax.set", "ax.focus", "apps.openBackground") and the guide helpers ("guide.*").
#pragma once

#include <vector>

#include "controls/accessibility_service.h"
#include "controls/controls_service.h"
#include "controls/guide_service.h"
#include "core/operation.h"

namespace vantle {

// One row per operation, each calling the service that serves it (which must outlive the rows).
std::vector<Operation> controlsOperations(ControlsService& controls, AccessibilityService& accessibility,
                                          GuideService& guide);

}  // namespace vantle
