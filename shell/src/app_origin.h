// The answers of the app-local origin (tarvel://localhost/).
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.h"

namespace shell {

platform::AppResponse ServeAppOrigin(std::string_view path);

// The application's icons from the packaged client files, as PNG images (none when the program
// is built without them).
std::vector<std::string> AppIcons();

}  // namespace shell
