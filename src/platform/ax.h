// Accessibility elements of the simulated desktop.
//
// An AXElement names one element of one app (by pid and its key in the app's tree) and carries
// its own messaging time-out, like the platform's element references: an element read from
// another one does not inherit the time-out; it starts with the system default of 6 seconds.
// Every message checks the state anew: without Accessibility trust it fails with apiDisabled; an
// app that quit or an element that left the tree gives invalidElement; an app or element that
// hangs, or answers slower than the time-out, gives cannotComplete once the time-out has passed.
// Messages block the calling thread for the element's declared delay: call them off the main
// thread. All members are safe for concurrent use.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"
#include "platform/ax_value.h"

namespace vantle::platform {

class Desktop;

struct SimApp;
struct SimElement;

// Attribute names resolved once, for a message sent to many elements (a walk reads the same
// names of every element).
class AXAttributeNames {
 public:
  explicit AXAttributeNames(std::vector<std::string> names);
  const std::vector<std::string>& names() const { return names_; }
  const std::vector<int>& slots() const { return slots_; }

 private:
  std::vector<std::string> names_;
  std::vector<int> slots_;
};

class AXElement {
 public:
  // The system default messaging time-out, used while none is set on the element.
  static constexpr double kDefaultTimeout = 6.0;

  // The application element of `pid`. Never fails: messages to a pid that runs no app fail later
  // with invalidElement.
  static std::shared_ptr<AXElement> application(Desktop& desktop, int32_t pid);

  // The system-wide element. It answers only `copyElementAtPosition`; every other message to it
  // fails with invalidElement.
  static std::shared_ptr<AXElement> systemWide(Desktop& desktop);

  int32_t pid() const { return pid_; }
  const std::string& key() const { return key_; }

  // Keeps the desktop this thread's messages see fixed while the returned object lives (see
  // Desktop::Pin); release it on the same thread.
  std::shared_ptr<void> holdView() const;

  // Sets how long each message to this element may take; 0 restores the system default.
  void setMessagingTimeout(double seconds) { timeout_ = seconds; }
  double messagingTimeout() const { return timeout_ > 0 ? timeout_ : kDefaultTimeout; }

  // Reads one attribute. success: `out` holds the value (an element or list of elements as new
  // AXElements); attributeUnsupported when the element has no such attribute; noValue when it
  // holds none; an attribute declared as an error gives that error.
  AXError copyAttribute(std::string_view name, AXValue& out) const;

  // Reads several attributes in one message; an attribute that cannot be read comes back as an
  // AXErrorValue in its place. The error is that of the message itself.
  AXError copyMultipleAttributes(const std::vector<std::string>& names, AXList& out) const;
  AXError copyMultipleAttributes(const AXAttributeNames& names, AXList& out) const;

  // The element at a point of global display space (the system's hit test). Asked of the
  // system-wide element, the front-most window of "apps.json" whose bounds hold the point names
  // the app that answers; asked of an application element, that app answers. The app gives the
  // smallest shown element whose frame holds the point (the deeper one on a tie), else its
  // application element. success: `out` is that element. noValue when no window holds the point
  // or its owner is no running app; otherwise the errors of a message to the app and the element
  // found (trust, hangs and delays against this element's time-out).
  AXError copyElementAtPosition(float x, float y, std::shared_ptr<AXElement>& out) const;

  AXError actionNames(std::vector<std::string>& out) const;

  // Performs an action: logged to the effects log, then the element's declared reactions apply.
  AXError performAction(std::string_view action) const;

  AXError isAttributeSettable(std::string_view name, bool& out) const;

  // Sets a settable attribute (logged to the effects log). attributeUnsupported when it is not.
  AXError setAttribute(std::string_view name, const AXValue& value) const;

  // Whether both name the same element (the platform's CFEqual).
  bool equals(const AXElement& other) const {
    return desktop_ == other.desktop_ && pid_ == other.pid_ && key_ == other.key_;
  }

  // Where an element was found in one reading of the desktop: a message to it in the same
  // reading (a walk pins one) needs no look-up.
  struct Found {
    uint64_t serial = 0;
    const SimApp* app = nullptr;
    const SimElement* element = nullptr;
  };

  AXElement(Desktop& desktop, int32_t pid, std::string key) : desktop_(&desktop), pid_(pid), key_(std::move(key)) {}
  AXElement(Desktop& desktop, int32_t pid, std::string key, Found found)
      : desktop_(&desktop), pid_(pid), key_(std::move(key)), found_(found) {}

 private:
  Desktop* desktop_;
  int32_t pid_;
  std::string key_;
  Found found_;  // set once, at construction: the element may be used from several threads
  double timeout_ = 0;
};

using AXElementPtr = std::shared_ptr<AXElement>;

// Applies changes written as element reactions ({"show"}, {"hide"}, {"set", "target"}, each with
// an optional "delayMs") to the elements of the running app `pid`, as a reaction of its
// application element would; nothing when no such app runs. Safe for concurrent use.
void applyChanges(Desktop& desktop, int32_t pid, const Json& changes);

// A plain value (no elements) as the state files and the effects log write it.
Json axValueToJson(const AXValue& value);

}  // namespace vantle::platform
