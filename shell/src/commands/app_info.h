// app_info and app_ready: the shell's version and platform name, and the page's ready signal.
#pragma once

#include <string>
#include <string_view>

namespace commands {

// The operating system's name as the client knows it, fixed when the shell is built.
#if defined(_WIN32)
inline constexpr char kPlatformName[] = "windows";
#elif defined(__APPLE__)
inline constexpr char kPlatformName[] = "macos";
#else
inline constexpr char kPlatformName[] = "linux";
#endif

// {"version": version, "platform": the platform name} as JSON text.
std::string AppInfo(std::string_view version);

// The main window is already shown and nothing waits for the page: the answer is null.
std::string AppReady();

}  // namespace commands
