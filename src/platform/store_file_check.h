// What a store file must be before the helper writes to it in any way (its journal mode
// included): a database whose tables and columns are the store's own, with no damaged page.
#pragma once

#include <string_view>

#include "platform/sqlite_db.h"

namespace vantle::platform {

// Throws StoreError unless every table that `schema` makes is in `db` with at least its
// columns (a table or column added by someone else is kept and does no harm). Reads only.
void requireOurTables(SqliteDb& db, std::string_view schema);

// Throws StoreError unless SQLite's quick check finds every page of `db` sound: the b-trees,
// their records and the free list, without comparing indexes to their tables. Reads every page
// once (about 8 ms for 20,000 contacts). Reads only.
void requireWhole(SqliteDb& db);

}  // namespace vantle::platform
