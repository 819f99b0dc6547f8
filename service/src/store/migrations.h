// The database schema, as numbered steps applied in order, one list for both engines (SQLite
// keeps the last in PRAGMA user_version, PostgreSQL in the table schema_version).
#pragma once

#include "store/db.h"

namespace tarvel {

// The number of the newest schema step this program knows.
int latest_schema_version();

// Applies every step newer than the database's version, each in its own transaction.
// Refuses a database written by a newer program.
void migrate(Db& db);
// Only up to schema `target` (for tests of a step's own work).
void migrate(Db& db, int target);

int schema_version(Db& db);

}  // namespace tarvel
