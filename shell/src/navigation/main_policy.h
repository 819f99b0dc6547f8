// The main window's navigation policy: the app's own addresses load in the window, web and mail
// addresses go to the system's default handler while the client stays, everything else is
// dropped.
#pragma once

#include <string>

#include "platform/platform.h"

namespace navigation {

// Decides one top-level navigation of the main webview; true lets it happen.
bool DecideMainNavigation(platform::Opener& opener, const std::string& address);

platform::NavigationHandler MainNavigationPolicy(platform::Opener& opener);

}  // namespace navigation
