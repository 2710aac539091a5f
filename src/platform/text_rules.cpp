#include "platform/text_rules.h"

#include "platform/loadable_module.h"
#include "platform/locale_rules.h"

namespace vantle::platform {

const TextRules* textRules() noexcept {
  static const TextRules* const rules = []() -> const TextRules* {
    static LoadableModule module(LoadableModule::inProgramFolder(kLocaleModule));
    try {
      return module.function<TextRulesFactory>(kTextRulesFactory)();
    } catch (const ModuleUnavailable&) {
      return nullptr;
    }
  }();
  return rules;
}

}  // namespace vantle::platform
