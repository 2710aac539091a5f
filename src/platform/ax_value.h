// Values and error codes of the simulated Accessibility interface.
//
// An attribute read gives an AXError and, on success, one AXValue. The codes are the ones the
// callers map (control status, menu-bar retries); their numbers are the platform's.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <variant>
#include <vector>

namespace vantle::platform {

enum class AXError : int32_t {
  success = 0,
  failure = -25200,
  illegalArgument = -25201,
  invalidElement = -25202,
  invalidObserver = -25203,
  cannotComplete = -25204,
  attributeUnsupported = -25205,
  actionUnsupported = -25206,
  notImplemented = -25208,
  apiDisabled = -25211,
  noValue = -25212,
};

class AXElement;

struct AXPoint {
  double x = 0, y = 0;
};
struct AXSize {
  double width = 0, height = 0;
};
struct AXRect {
  double x = 0, y = 0, width = 0, height = 0;
};
struct AXUrl {
  std::string text;
};
// A value "of the error kind", as a multiple-attribute read gives for one attribute it could not read.
struct AXErrorValue {
  AXError code = AXError::failure;
};

struct AXValue;
using AXList = std::vector<AXValue>;

// One attribute value: text, number, boolean, point, size, rectangle, link, element, list or error.
struct AXValue {
  std::variant<std::monostate, std::string, double, bool, AXPoint, AXSize, AXRect, AXUrl,
               std::shared_ptr<AXElement>, AXList, AXErrorValue>
      v;

  template <class T>
  const T* as() const {
    return std::get_if<T>(&v);
  }
  bool empty() const { return std::holds_alternative<std::monostate>(v); }
};

}  // namespace vantle::platform
