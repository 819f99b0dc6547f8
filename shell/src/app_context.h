// The application context: the shell's fixed configuration, built once at start-up (on the
// start-up thread) and read-only afterwards.
#pragma once

#include <string>

namespace shell {

struct AppContext {
  std::string product_name;
  std::string version;
  std::string app_id;
  std::string service_origin;
  std::string identity_host;
  std::string maker_domain;
  std::string identity_origin;
};

// From the build-time settings. Throws when they are unusable.
AppContext BuildAppContext();

}  // namespace shell
