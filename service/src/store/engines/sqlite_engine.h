// The SQLite engine behind Db.
#pragma once

#include <memory>
#include <string>

#include "store/engines/engine.h"

namespace tarvel::engine {

std::unique_ptr<ConnectionEngine> open_sqlite(const std::string& path, bool reader);

}  // namespace tarvel::engine
