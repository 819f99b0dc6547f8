// Where a household's people are managed: the address the client shows as `manage_url`.
#pragma once

#include <httplib.h>

#include <string>

#include "base/config.h"

namespace tarvel {

// Whether this service shows its own people pages: people sign in to it in a browser through
// the identity provider. Local sign-in knows one person only, so there is nobody to invite.
bool serves_people_pages(const ServiceConfig& config);

// The address of a budget's people page on this service.
std::string people_page_url(const ServiceConfig& config, const httplib::Request& request,
                            const std::string& budget_id);

}  // namespace tarvel
