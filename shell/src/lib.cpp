/*
 * Starts the shell and runs it until the loop ends. Run builds the application context on a
 * start-up thread, then takes the registrations in order; each fills in part of the shared App or
 * sets up the environment that later ones rely on. The first registration that answers with a
 * status or an error ends the start. DefaultHooks supplies the real parts, and a caller of Run can
 * pass others in their place.
 */
#include "lib.h"

#include <exception>
#include <optional>
#include <utility>
#include <variant>
#include <vector>

#include "app_origin.h"
#include "app_settings.h"
#include "commands/command_table.h"
#include "local_service.h"
#include "navigation/main_policy.h"
#include "navigation/outside.h"
#include "second_start.h"
#include "startup_thread.h"

namespace shell {
namespace {

using platform::Status;

constexpr char kContextFailed[] = "the generated application context failed during creation";

// One registration: initialised in order once the application runs. An answer other than
// nullopt ends start-up with that exit status (0 for a later copy).
struct Registration {
  const char* name;
  // With monostate the next registration follows. An int ends Run with that value and prints
  // nothing, while a Status is printed as an error and ends it with kExitFatal.
  std::function<std::variant<std::monostate, int, Status>(App&)> init;
};

platform::WindowSettings MainWindowSettings(platform::NavigationHandler navigation,
                                            platform::NewWindowHandler new_window) {
  platform::WindowSettings settings;
  settings.label = kMainLabel;
  settings.url = kStartAddress;
  settings.title = app_settings::kProductName;
  settings.inner_size = {1280, 840};
  settings.min_inner_size = platform::Size{360, 480};
  settings.centered = false;
  settings.on_navigation = std::move(navigation);
  settings.on_new_window = std::move(new_window);
  // Lets the page call commands at all; which calls are allowed is a separate question, settled by
  // window label and origin.
  settings.bridge = true;
  return settings;
}

}  // namespace

Hooks DefaultHooks() {
  return Hooks{
      .on_startup_thread =
          [](const std::function<void()>& work) { return RunOnStartupThread(work); },
      .build_context = BuildAppContext,
      .dispatcher = commands::MakeDispatcher,
      .main_navigation =
          [](const std::shared_ptr<App>& app) {
            // The opener is dereferenced when the hook is called, not when the hooks are made. The
            // opener registration therefore has to come before set-up, which calls this.
            return navigation::MainNavigationPolicy(*app->opener);
          },
      .main_new_window =
          [](const std::shared_ptr<App>& app) {
            return navigation::OutsideNewWindows(*app->opener);
          },
      .app_origin = ServeAppOrigin,
      .app_icons = AppIcons,
  };
}

int Run(platform::Env& env, const platform::StartMessage& start, std::ostream& err,
        const Hooks& hooks) {
  // Begins with null pointers: the context is set after the start-up thread is done, and the
  // opener and save dialog by their registrations. Code that runs earlier must not use them.
  auto app = std::make_shared<App>(App{.env = env,
                                       .context = nullptr,
                                       .opener = nullptr,
                                       .save_dialog = nullptr,
                                       .sign_in_replacement = nullptr});
  // Stopped when Run ends, whichever way.
  LocalService local_service(env.system());

  // The registrations, in the order the application initialises them.
  std::vector<Registration> registrations;
  registrations.push_back(
      {"single instance", [&start](App& a) -> std::variant<std::monostate, int, Status> {
         // First in the list, so that a later copy ends before it starts a service or opens a
         // window. The callback refers to the environment and not to a local, since it can be
         // called long after this function has returned.
         auto claim = a.env.single_instance().claim(
             a.context->app_id, start, [&env = a.env](const platform::StartMessage& message) {
               OnSecondStart(env, message);
             });
         if (auto* error = std::get_if<Status>(&claim)) return *error;
         if (std::get<platform::SingleInstance::Claim>(claim) ==
             platform::SingleInstance::Claim::kSecond) {
           return 0;
         }
         return std::monostate{};
       }});
  // Only the first copy gets here, before the window: the service starts beside the window on a
  // socket made here, so the page's first calls wait for it rather than find nobody listening.
  registrations.push_back(
      {"local service",
       [&local_service, &err](App& a) -> std::variant<std::monostate, int, Status> {
         local_service.ensure(a.context->service_origin, err);
         return std::monostate{};
       }});
  registrations.push_back({"opener", [](App& a) -> std::variant<std::monostate, int, Status> {
                             a.opener = &a.env.opener();
                             return std::monostate{};
                           }});
  registrations.push_back({"save dialog", [](App& a) -> std::variant<std::monostate, int, Status> {
                             a.save_dialog = &a.env.save_dialog();
                             return std::monostate{};
                           }});
  registrations.push_back(
      {"bridge dispatcher", [&hooks, app](App& a) -> std::variant<std::monostate, int, Status> {
         // Set before the window is created, so that the page's first call already finds a
         // dispatcher.
         a.env.set_bridge_host(hooks.dispatcher(app));
         return std::monostate{};
       }});
  registrations.push_back(
      {"set-up", [&hooks, app](App& a) -> std::variant<std::monostate, int, Status> {
         if (Status started = a.env.start(); !started.ok()) return started;
         // The handler is in place before create_window, because the new window begins to load its
         // start address.
         a.env.set_app_request_handler(hooks.app_origin);
         // The icons and the new-window handler are optional: an empty hook leaves the icons alone
         // or passes a null handler. The other hooks used here are called without such a test.
         if (hooks.app_icons) a.env.set_icons(hooks.app_icons());
         auto window = a.env.create_window(
             MainWindowSettings(hooks.main_navigation(app),
                                hooks.main_new_window ? hooks.main_new_window(app) : nullptr));
         if (auto* error = std::get_if<Status>(&window)) return *error;
         return std::monostate{};
       }});

  // The application context, built on its own thread with a large stack.
  std::optional<AppContext> context;
  std::exception_ptr failure;
  const bool ran = hooks.on_startup_thread([&] {
    // An exception that left a thread's function would end the process, so it is caught here and
    // kept for the check after the thread is done.
    try {
      context = hooks.build_context();
    } catch (...) {
      failure = std::current_exception();
    }
  });
  // False means that the work was not run at all, which is told apart from a context that failed
  // to build.
  if (!ran) {
    err << "unable to create thread with 8MiB stack\n";
    return kExitFatal;
  }
  if (failure || !context) {
    err << kContextFailed << "\n";
    return kExitFatal;
  }
  // Has to come before the loop below, since the single-instance and local-service registrations
  // read the context through the App.
  app->context = std::make_shared<const AppContext>(std::move(*context));

  // Stops at the first answer that is not monostate. If the environment fails to start, for
  // example, the error is printed and no window is created.
  for (auto& registration : registrations) {
    auto outcome = registration.init(*app);
    if (auto* status = std::get_if<int>(&outcome)) return *status;
    if (auto* error = std::get_if<Status>(&outcome)) {
      err << "error while running " << app_settings::kProductName << ": " << error->message()
          << "\n";
      return kExitFatal;
    }
  }
  // Blocks for the life of the application. The service is stopped after the loop has ended, so it
  // stays available to the page until then.
  const int status = env.run();
  local_service.stop();
  return status;
}

}  // namespace shell
