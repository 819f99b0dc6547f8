// The PostgreSQL engine behind Db, through libpq.
#pragma once

#include <memory>
#include <string>

#include "store/engines/engine.h"

namespace tarvel::engine {

std::unique_ptr<ConnectionEngine> open_postgresql(const std::string& address, bool reader);

}  // namespace tarvel::engine
