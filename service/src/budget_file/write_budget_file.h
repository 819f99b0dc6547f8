// Writes a whole budget as a budget file.
#pragma once

#include <ostream>
#include <string>

#include "store/db.h"

namespace tarvel {

// Writes the budget's file to `out`: the header, its settings, members and every record, and
// the closing count. False, with nothing written, when there is no such budget. Read on one
// snapshot (or under the writer's lock) so that the file is the budget at one moment.
bool write_budget_file(Db& db, const std::string& budget_id, std::ostream& out);

}  // namespace tarvel
