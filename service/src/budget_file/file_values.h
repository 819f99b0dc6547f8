// A budget file's values: a column's stored value as JSON, and back.
#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "store/budget_file/budget_rows.h"
#include "store/db.h"

namespace tarvel {

nlohmann::json file_value(const store::BudgetColumn& column, const DbValue& value);
// The stored value of a file's value for the column; nothing when it is of the wrong kind.
std::optional<DbValue> stored_value(const store::BudgetColumn& column, const nlohmann::json& value);

std::string to_base64(const std::string& bytes);
// Nothing when `text` is not base64.
std::optional<std::string> from_base64(const std::string& text);

}  // namespace tarvel
