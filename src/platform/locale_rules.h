// Collation and time zones of the user's locale, for the personal stores. They come from ICU's
// i18n library, which only the locale module (lib/vantle/locale.so, platform/loadable_module.h)
// links: it is loaded on first use and exports `vantle_locale_rules` (LocaleRulesFactory).
#pragma once

#include <memory>
#include <string>
#include <string_view>

namespace vantle::platform {

// Sort keys of one collation; one thread at a time.
class Collation {
 public:
  virtual ~Collation() = default;
  // The key of `utf8` (ill-formed bytes read as U+FFFD): keys compared byte by byte give the
  // locale's order of the texts.
  virtual std::string sortKey(std::string_view utf8) = 0;
};

class LocaleRules {
 public:
  // The collation of the user's locale; null when there is none. Safe from any thread.
  virtual std::unique_ptr<Collation> collation() const = 0;
  // The machine's time zone identifier ("Europe/Paris"); "UTC" when it cannot be told.
  virtual std::string machineTimeZone() const = 0;
  // Whether `identifier` names a time zone of the system's time zone database.
  virtual bool isKnownTimeZone(const std::string& identifier) const = 0;

 protected:
  ~LocaleRules() = default;  // the module owns its rules
};

inline constexpr const char* kLocaleModule = "locale";
inline constexpr const char* kLocaleRulesFactory = "vantle_locale_rules";
// The module's rules, alive for the program's life.
using LocaleRulesFactory = const LocaleRules* (*)();

// The rules of the locale module, loading it on the first call. Throws ModuleUnavailable.
const LocaleRules& localeRules();

}  // namespace vantle::platform
