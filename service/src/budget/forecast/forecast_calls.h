// The forecast call, and the reading of a budget's data into the forecast engine that the home
// summary shares.
#pragma once

#include <nlohmann/json.hpp>
#include <string>

#include "budget/forecast/forecast.h"
#include "http/router.h"

namespace tarvel {

// Everything the forecast engine needs for the budget, over `months` budget months from `today`.
// Call inside the request's read transaction.
ForecastInput forecast_input(Db& db, const std::string& budget_id, Day today, int months);

nlohmann::json forecast_json(const Forecast& f);

Reply get_forecast(RequestContext& ctx);

}  // namespace tarvel
