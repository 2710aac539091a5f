#include "platform/text_rules.h"

#include "platform/loadable_module.h"
#include "platform/locale_rules.h"

namespace vantle::platform {

const TextRules* rulesOf(const std::function<TextRulesFactory()>& factory) {
  try {
    return factory()();
  } catch (const ModuleUnavailable&) {
    return nullptr;
  }
}

const TextRules* textRules() {
  // A first call that throws leaves the rules unset, so the next call tries again.
  static const TextRules* const rules = rulesOf([] {
    static LoadableModule module(LoadableModule::inProgramFolder(kLocaleModule));
    return module.function<TextRulesFactory>(kTextRulesFactory);
  });
  return rules;
}

}  // namespace vantle::platform
