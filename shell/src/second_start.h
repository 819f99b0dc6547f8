// What the running copy does when the program is started again.
#pragma once

#include "platform/platform.h"

namespace shell {

// Restores, shows and focuses the main window, ignoring each request's failure; does nothing
// when there is no main window. The later copy's arguments and working folder are not used.
void OnSecondStart(platform::Env& env, const platform::StartMessage& message);

}  // namespace shell
