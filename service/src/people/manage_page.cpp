/*
 * Decides whether the service offers its own people pages, and builds their address.
 */
#include "people/manage_page.h"

#include "people/auth.h"

namespace tarvel {

bool serves_people_pages(const ServiceConfig& config) {
  // All three must hold; an issuer without a client id isn't enough.
  return !config.local_sign_in && !config.issuer.empty() && !config.client_id.empty();
}

std::string people_page_url(const ServiceConfig& config, const httplib::Request& request,
                            const std::string& budget_id) {
  return public_origin(config, request) + "/people?budget=" + budget_id;
}

}  // namespace tarvel
