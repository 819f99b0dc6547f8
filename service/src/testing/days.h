// For tests: a day from its text ("2025-12-20"), which the test knows to be a valid date.
#pragma once

#include "base/dates.h"

namespace tarvel::testing {

inline Day d(const char* text) { return day_of(*parse_date(text)); }

}  // namespace tarvel::testing
