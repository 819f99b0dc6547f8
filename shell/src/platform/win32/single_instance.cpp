/*
 * Lets the first copy of a program claim a name and later copies pass it their start message. The
 * copy that creates the named mutex opens a hidden window; one that finds the mutex taken looks
 * that window up and sends its encoded message there. WindowProc decodes it and calls the handler
 * on the thread that ran claim, so that thread must pump messages. The object must live as long as
 * the claim, which its destructor gives up.
 */
#include "platform/win32/single_instance.h"

#include <utility>

#include "platform/start_message.h"
#include "platform/win32/utf.h"

namespace platform::win32 {
namespace {

constexpr UINT kSendTimeoutMs = 10000;

}  // namespace

// The window goes first, because a class with a live window can't be unregistered, and the mutex
// last, so its name stays taken until the window is gone. DestroyWindow works only on the thread
// that created the window.
Win32SingleInstance::~Win32SingleInstance() {
  if (window_) DestroyWindow(window_);
  if (!class_name_.empty()) UnregisterClassW(class_name_.c_str(), GetModuleHandleW(nullptr));
  if (mutex_) CloseHandle(mutex_);
}

std::variant<SingleInstance::Claim, Status> Win32SingleInstance::claim(const std::string& app_id,
                                                                       const StartMessage& message,
                                                                       SecondStartHandler handler) {
  const std::wstring id = Widen(app_id);
  const std::wstring mutex_name = id + L"-sim";
  class_name_ = id + L"-sic";
  const std::wstring window_name = id + L"-siw";

  mutex_ = CreateMutexW(nullptr, TRUE, mutex_name.c_str());
  if (!mutex_) return Status::Error(ErrorText(GetLastError()));
  // CreateMutexW succeeds for an existing name too and tells so just through the last error, which
  // the next API call may overwrite.
  if (GetLastError() == ERROR_ALREADY_EXISTS) {
    CloseHandle(mutex_);
    mutex_ = nullptr;
    // Emptied so that the destructor doesn't unregister a class this copy never registered.
    class_name_.clear();
    const HWND first = FindWindowW((id + L"-sic").c_str(), window_name.c_str());
    if (!first) return Claim::kFirst;  // the first copy has no message window: carry on
    DWORD first_process = 0;
    GetWindowThreadProcessId(first, &first_process);
    // Windows restricts which process may take the foreground. The handler runs during the send
    // below, so leave is given before it.
    AllowSetForegroundWindow(first_process);
    const std::string bytes = EncodeStartMessage(message);
    COPYDATASTRUCT data{};
    data.dwData = kStartMessageKind;
    data.cbData = static_cast<DWORD>(bytes.size());
    data.lpData = const_cast<char*>(bytes.data());
    DWORD_PTR result = 0;
    SendMessageTimeoutW(first, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&data), SMTO_NORMAL,
                        kSendTimeoutMs, &result);
    return Claim::kSecond;
  }

  // The first copy: an invisible window that never takes the focus carries later messages.
  handler_ = std::move(handler);
  const HINSTANCE instance = GetModuleHandleW(nullptr);
  WNDCLASSEXW window_class{};
  window_class.cbSize = sizeof window_class;
  window_class.lpfnWndProc = WindowProc;
  window_class.hInstance = instance;
  window_class.lpszClassName = class_name_.c_str();
  if (!RegisterClassExW(&window_class)) return Status::Error(ErrorText(GetLastError()));
  window_ = CreateWindowExW(WS_EX_NOACTIVATE | WS_EX_TRANSPARENT | WS_EX_LAYERED | WS_EX_TOOLWINDOW,
                            class_name_.c_str(), window_name.c_str(), WS_OVERLAPPED | WS_POPUP, 0,
                            0, 0, 0, nullptr, nullptr, instance, this);
  if (!window_) return Status::Error(ErrorText(GetLastError()));
  return Claim::kFirst;
}

LRESULT CALLBACK Win32SingleInstance::WindowProc(HWND window, UINT message, WPARAM wparam,
                                                 LPARAM lparam) {
  if (message == WM_NCCREATE) {
    const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lparam);
    // Stored at WM_NCCREATE, before a WM_COPYDATA can arrive, as WindowProc is static and has no
    // other way to the object.
    SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
  } else if (message == WM_COPYDATA) {
    auto* self = reinterpret_cast<Win32SingleInstance*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    const auto* data = reinterpret_cast<const COPYDATASTRUCT*>(lparam);
    if (self && data && data->lpData) {
      const std::string_view bytes(static_cast<const char*>(data->lpData), data->cbData);
      const auto decoded = DecodeStartMessage(static_cast<std::uint32_t>(data->dwData), bytes);
      if (decoded && self->handler_) {
        self->handler_(*decoded);
        return TRUE;
      }
    }
    return FALSE;
  }
  return DefWindowProcW(window, message, wparam, lparam);
}

}  // namespace platform::win32
