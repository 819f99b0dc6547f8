// The answers of the app-local origin (tarvel://localhost/).
#pragma once

#include <string_view>

#include "platform/platform.h"

namespace shell {

platform::AppResponse ServeAppOrigin(std::string_view path);

}  // namespace shell
