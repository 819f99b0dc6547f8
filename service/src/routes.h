// Every route the service answers, in one table.
#pragma once

#include <vector>

#include "http/router.h"

namespace tarvel {

const std::vector<Route>& routes();

}  // namespace tarvel
