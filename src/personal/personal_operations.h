// The operations of personal data: contacts ("contacts.*"), calendar events ("calendar.*") and
// saved sign-ins ("signins.*").
#pragma once

#include <vector>

#include "core/operation.h"
#include "personal/calendar_service.h"
#include "personal/contacts_changes.h"
#include "personal/contacts_service.h"
#include "personal/signin_store.h"

namespace vantle {

// One row per operation, each calling the service that serves it (which must outlive the rows).
std::vector<Operation> personalOperations(ContactsService& contacts, ContactsChanges& changes,
                                          CalendarService& calendar, SigninStore& signins);

}  // namespace vantle
