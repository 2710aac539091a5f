/*
 * Loads the locale module on the first call; later calls return the same rules object.
 */
#include "platform/locale_rules.h"

#include "platform/loadable_module.h"

namespace vantle::platform {

const LocaleRules& localeRules() {
  static LoadableModule module(LoadableModule::inProgramFolder(kLocaleModule));
  static const LocaleRules* const rules = module.function<LocaleRulesFactory>(kLocaleRulesFactory)();
  return *rules;
}

}  // namespace vantle::platform
