// A Windows program that uses the single instance and the opener, so that the cross build
// checks they link.
#include <windows.h>

#include "platform/win32/opener.h"
#include "platform/win32/single_instance.h"

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  platform::win32::Win32SingleInstance instance;
  auto claim = instance.claim("example.tarvel.budget", {"C:\\", {"tarvel-budget.exe"}},
                              [](const platform::StartMessage&) {});
  platform::win32::ShellOpener opener;
  if (std::holds_alternative<platform::Status>(claim)) (void)opener.open("https://example.com/");
  return 0;
}
