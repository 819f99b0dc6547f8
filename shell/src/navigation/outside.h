// Handing addresses to the system's default handler: only web and mail addresses leave the app.
#pragma once

#include <string>
#include <string_view>

#include "platform/platform.h"

namespace navigation {

// "http", "https" and "mailto": the schemes the system's default handler may get.
bool IsOutsideScheme(std::string_view scheme);

// Parses `address`; when it is a web or mail address, hands `address` to the opener as given.
// Other schemes and unparsable texts do nothing; a failure to open is ignored.
void OpenOutside(platform::Opener& opener, const std::string& address);

// The new-window requests of a window (a link with target "_blank", window.open): never a new
// window; web and mail addresses go to the system's default handler.
platform::NewWindowHandler OutsideNewWindows(platform::Opener& opener);

}  // namespace navigation
