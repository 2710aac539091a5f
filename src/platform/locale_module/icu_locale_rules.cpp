// The locale module: LocaleRules over ICU's i18n library (collation, calendar time zones), built
// as lib/vantle/locale.so and loaded on first use so the library is not in memory before.
#include <unicode/ucal.h>
#include <unicode/ucol.h>
#include <unicode/ustring.h>

#include <vector>

#include "platform/locale_rules.h"

namespace vantle::platform {
namespace {

// Half a million UTF-16 units, 1 MiB, is the most room a collation keeps between two texts.
constexpr size_t kKeptUnits = 1 << 19;

// Owns the collator and closes it. Each call writes to the one buffer wide_, which spares an
// allocation per text but lets only one thread use an object at a time.
class IcuCollation final : public Collation {
 public:
  explicit IcuCollation(UCollator* collator) : collator_(collator) {}
  ~IcuCollation() override { ucol_close(collator_); }
  IcuCollation(const IcuCollation&) = delete;
  IcuCollation& operator=(const IcuCollation&) = delete;

  std::string sortKey(std::string_view utf8) override {
    UErrorCode status = U_ZERO_ERROR;
    int32_t length = 0;
    // UTF-8 never turns into more UTF-16 units than it has bytes ("é" is two bytes and one unit),
    // so this room is enough; the extra unit is for the terminator.
    wide_.resize(utf8.size() + 1);
    u_strFromUTF8WithSub(wide_.data(), static_cast<int32_t>(wide_.size()), &length, utf8.data(),
                         static_cast<int32_t>(utf8.size()), 0xFFFD, nullptr, &status);
    // A text that fails to convert gets the key of an empty text.
    if (U_FAILURE(status)) length = 0;
    std::string key;
    // The first call has no room to write and only returns the size needed; the second fills the
    // key. ICU counts its closing zero byte in that size, so the key ends with it.
    int32_t size = ucol_getSortKey(collator_, wide_.data(), length, nullptr, 0);
    key.resize(static_cast<size_t>(size));
    ucol_getSortKey(collator_, wide_.data(), length, reinterpret_cast<uint8_t*>(key.data()), size);
    // The room of a long text is not kept for the next, short ones.
    if (wide_.capacity() > kKeptUnits) std::vector<UChar>().swap(wide_);
    return key;
  }

 private:
  UCollator* collator_;
  std::vector<UChar> wide_;
};

class IcuLocaleRules final : public LocaleRules {
 public:
  std::unique_ptr<Collation> collation() const override {
    UErrorCode status = U_ZERO_ERROR;
    UCollator* collator = ucol_open("", &status);
    if (U_FAILURE(status)) {
      ucol_close(collator);
      return nullptr;
    }
    return std::make_unique<IcuCollation>(collator);
  }

  std::string machineTimeZone() const override {
    UChar zone[128];
    UErrorCode status = U_ZERO_ERROR;
    int32_t length = ucal_getDefaultTimeZone(zone, 128, &status);
    // A name of exactly 128 units brings only a warning for its missing terminator, so U_FAILURE
    // does not catch it and the length is checked too.
    if (U_FAILURE(status) || length <= 0 || length >= 128) return "UTC";
    std::string out;
    for (int32_t i = 0; i < length; ++i) out.push_back(static_cast<char>(zone[i]));  // identifiers are ASCII
    return out;
  }

  bool isKnownTimeZone(const std::string& identifier) const override {
    if (identifier.empty() || identifier.size() > 200) return false;
    std::vector<UChar> wide(identifier.begin(), identifier.end());
    UChar canonical[256];
    UBool system = false;
    UErrorCode status = U_ZERO_ERROR;
    ucal_getCanonicalTimeZoneID(wide.data(), static_cast<int32_t>(wide.size()), canonical, 256, &system,
                                &status);
    // ICU also succeeds on custom identifiers such as "GMT+3", which it normalises without finding
    // them in the database; `system` is false for those.
    return U_SUCCESS(status) && system;
  }
};

}  // namespace
}  // namespace vantle::platform

extern "C" __attribute__((visibility("default"))) const vantle::platform::LocaleRules* vantle_locale_rules() {
  static const vantle::platform::IcuLocaleRules rules;
  return &rules;
}
