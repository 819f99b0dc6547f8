// For tests: a day from its text ("2025-12-20"), which the test knows to be a valid date.
#pragma once

#include <chrono>
#include <string>

#include "base/dates.h"

namespace tarvel::testing {

inline Day d(const char* text) { return day_of(*parse_date(text)); }

// The date n days from today (n may be negative), as text.
inline std::string rel(int n) {
  return format_date(date_of(day_of(today()) + std::chrono::days{n}));
}

}  // namespace tarvel::testing
