/*
 * Hands an address to the handler Windows has registered for it and answers ok or the system's
 * error text; the shell itself shows no error dialog.
 */
#include "platform/win32/opener.h"

#include <windows.h>
// shellapi.h needs windows.h first.
#include <shellapi.h>

#include "platform/win32/utf.h"

namespace platform::win32 {

Status ShellOpener::open(const std::string& url) {
  const std::wstring file = Widen(url);
  SHELLEXECUTEINFOW info{};
  info.cbSize = sizeof info;
  info.fMask = SEE_MASK_NOASYNC | SEE_MASK_FLAG_NO_UI;
  info.lpVerb = nullptr;  // the default verb
  info.lpFile = file.c_str();
  info.nShow = SW_SHOWNORMAL;
  if (ShellExecuteExW(&info)) return Status::Ok();
  return Status::Error(ErrorText(GetLastError()));
}

}  // namespace platform::win32
