// How a change's `data` is kept. A categorise change carries the transaction's category fields
// before and after; they are kept as a row of the four values rather than an object naming them
// each time (most of the log is such changes). Read back, they are the objects again.
#pragma once

#include <nlohmann/json.hpp>
#include <string>

namespace tarvel {

// The form stored for a change of `kind`.
nlohmann::json stored_change_data(const std::string& kind, const nlohmann::json& data);
// The change's data as it was recorded, from what was stored.
nlohmann::json change_data_from_stored(const std::string& kind, nlohmann::json stored);

}  // namespace tarvel
