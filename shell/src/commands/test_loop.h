// For the unit tests of the commands and the sign-in window: the fake platform's main loop on its
// own thread, the shell's App over it, and calls made on that loop from the test's thread.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <utility>

#include "commands/command_table.h"
#include "lib.h"
#include "platform/fake/fake_env.h"

namespace commands::testing {

using Answer = std::pair<bool, std::string>;

inline shell::AppContext TestContext() {
  shell::AppContext context;
  context.product_name = "Tarvel Budget";
  context.version = "1.0.0";
  context.app_id = "example.tarvel.budget";
  context.identity_host = "id.tarvel.example";
  context.maker_domain = "tarvel.example";
  return context;
}

// A main window on the app-local origin with the shell's dispatcher, and the loop running.
class ShellLoop {
 public:
  explicit ShellLoop(std::string main_url = "tarvel://localhost/index.html")
      : app_(std::make_shared<shell::App>(
            shell::App{env_, std::make_shared<const shell::AppContext>(TestContext()),
                       &env_.opener(), &env_.save_dialog(), nullptr})) {
    env_.set_bridge_host(MakeDispatcher(app_));
    platform::WindowSettings main;
    main.label = "main";
    main.url = std::move(main_url);
    main.bridge = true;
    (void)env_.create_window(main);
    thread_ = std::thread([this] { env_.run(); });
  }
  ~ShellLoop() {
    env_.quit(0);
    thread_.join();
  }

  platform::fake::FakeEnv& env() { return env_; }
  const std::shared_ptr<shell::App>& app() { return app_; }

  // Runs `work` on the main loop and answers its result.
  template <typename F>
  auto OnMain(F work) -> decltype(work()) {
    std::packaged_task<decltype(work())()> task(std::move(work));
    auto result = task.get_future();
    env_.post([&task] { task(); });
    return result.get();
  }

  // Starts a bridge call from the page of `label`; the future holds its answer.
  std::future<Answer> Start(const std::string& label, const std::string& command,
                            const std::string& args = "{}") {
    return OnMain([&] { return env_.call(label, command, args); });
  }

  // A bridge call from the page of `label`, waited for.
  Answer Call(const std::string& label, const std::string& command,
              const std::string& args = "{}") {
    return Wait(Start(label, command, args));
  }

  static Answer Wait(std::future<Answer> answer) {
    // Only a guard against a hanging test: a call that never answers fails here.
    if (answer.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
      ADD_FAILURE() << "the call was never answered";
      return {false, "(no answer)"};
    }
    return answer.get();
  }

 private:
  platform::fake::FakeEnv env_;
  std::shared_ptr<shell::App> app_;
  std::thread thread_;
};

inline Answer Resolved(std::string json) { return {true, std::move(json)}; }
inline Answer Rejected(std::string text) { return {false, std::move(text)}; }

}  // namespace commands::testing
