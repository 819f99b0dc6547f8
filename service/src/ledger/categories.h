// A budget's categories and category groups.
#pragma once

#include "http/router.h"

namespace tarvel {

// Tells whether the budget holds the category; the planned items' code asks this before it takes a
// category id from a request.
bool category_in_budget(Db& db, const std::string& budget_id, const std::string& category_id);

Reply list_categories(RequestContext& ctx);
Reply add_category(RequestContext& ctx);
Reply change_category(RequestContext& ctx);
Reply remove_category(RequestContext& ctx);
Reply add_group(RequestContext& ctx);
Reply rename_group(RequestContext& ctx);

}  // namespace tarvel
