// Single instance on Windows: a named mutex, and an invisible message window of the first copy
// that later copies find and send their start message to with WM_COPYDATA.
#pragma once

#include <windows.h>

#include <string>

#include "platform/services.h"

namespace platform::win32 {

class Win32SingleInstance : public SingleInstance {
 public:
  Win32SingleInstance() = default;
  ~Win32SingleInstance() override;
  Win32SingleInstance(const Win32SingleInstance&) = delete;
  Win32SingleInstance& operator=(const Win32SingleInstance&) = delete;

  std::variant<Claim, Status> claim(const std::string& app_id, const StartMessage& message,
                                    SecondStartHandler handler) override;

 private:
  static LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam);

  HANDLE mutex_ = nullptr;
  HWND window_ = nullptr;
  std::wstring class_name_;
  SecondStartHandler handler_;
};

}  // namespace platform::win32
