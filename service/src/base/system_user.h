// Who the service runs as, in words for people: the local sign-in's person is this user.
#pragma once

#include <string>

namespace tarvel {

// The real name in a passwd GECOS field ("Ada Lovelace,Room 1,,"): its first part, trimmed;
// empty when there is none.
std::string real_name_from_gecos(const std::string& gecos);

// The real name of the user the service runs as, else that user's login name; empty when the
// system knows neither.
std::string system_user_name();

}  // namespace tarvel
