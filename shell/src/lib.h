// The shell's start-up: registrations, the application context on its own thread, the single
// instance claim, the main window, and the window-event loop until the last window closes.
#pragma once

#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "app_context.h"
#include "platform/platform.h"

namespace signin {
class Replacement;
}  // namespace signin

namespace shell {

inline constexpr int kExitFatal = 101;
inline constexpr char kMainLabel[] = "main";
inline constexpr char kStartAddress[] = "tarvel://localhost/index.html";

// What the registrations make available to the commands, the sign-in window and the policies.
// Lives until the program ends; handlers may hold it by shared pointer.
struct App {
  platform::Env& env;
  std::shared_ptr<const AppContext> context;
  platform::Opener* opener = nullptr;
  platform::SaveDialog* save_dialog = nullptr;
  // Which sign_in call the sign-in window belongs to next; made and used on the main thread.
  std::shared_ptr<signin::Replacement> sign_in_replacement;
};

// The parts of start-up that the layers above the platform supply, or tests replace.
struct Hooks {
  // Runs the work on the start-up thread and waits; false when that thread cannot be made.
  std::function<bool(const std::function<void()>&)> on_startup_thread;
  std::function<AppContext()> build_context;
  // The bridge command dispatcher with its permission check.
  std::function<platform::BridgeHost(const std::shared_ptr<App>&)> dispatcher;
  // The main window's navigation policy.
  std::function<platform::NavigationHandler(const std::shared_ptr<App>&)> main_navigation;
  // What the main window does with the page's new-window requests (empty: refuses them).
  std::function<platform::NewWindowHandler(const std::shared_ptr<App>&)> main_new_window;
  platform::AppRequestHandler app_origin;
  // The application's icon in several sizes (PNG images); empty: the system's default.
  std::function<std::vector<std::string>()> app_icons;
};

// The shell's own parts: the 8 MiB start-up thread, the context from the build settings, the
// packaged client files and the application icons among them, the bridge commands with their
// permission set, and the main window's navigation policy, which also hands new-window requests
// for web and mail addresses outside.
Hooks DefaultHooks();

// Starts the program and runs it to its end; answers the exit status: 0 when the last window has
// closed or this is a later copy, 101 after a fatal start-up failure (its message on `err`).
// `start` is this copy's working folder and arguments, for the single instance. The first copy
// starts the local budget service beside its window when the service origin is a loopback
// address nobody answers on, and stops it again at the end (local_service.h).
int Run(platform::Env& env, const platform::StartMessage& start, std::ostream& err,
        const Hooks& hooks = DefaultHooks());

}  // namespace shell
