// UTF-8 and UTF-16 conversions for the Windows units.
#pragma once

#include <string>
#include <string_view>

namespace platform::win32 {

std::wstring Widen(std::string_view utf8);
std::string Narrow(std::wstring_view utf16);
// The system's text for an error number, e.g. "Access is denied. (os error 5)".
std::string ErrorText(unsigned long code);

}  // namespace platform::win32
