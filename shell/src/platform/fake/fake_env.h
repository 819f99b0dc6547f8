// An in-memory platform for unit tests: windows without pixels, a scripted single instance,
// opener and save dialog, and a main loop that runs posted tasks. Tests drive it with navigate(),
// user_close(), call() and request(), and read what the shell asked for from log().
#pragma once

#include <condition_variable>
#include <deque>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "platform/platform.h"

namespace platform::fake {

class FakeEnv;

class FakeWindow : public Window {
 public:
  FakeWindow(FakeEnv& env, WindowSettings settings);
  const std::string& label() const override { return settings_.label; }
  bool alive() const override { return alive_; }
  std::string url() const override { return url_; }
  Status unminimize() override;
  Status show() override;
  Status focus() override;
  Status close() override;
  int listen(WindowEventHandler handler) override;
  void unlisten(int id) override;

  const WindowSettings& settings() const { return settings_; }
  // Makes every later window request fail (as a window that refuses them would).
  void fail_requests(bool fail) { fail_requests_ = fail; }
  // While held, a window asked to close stays until let go (as a slow window would); then it goes.
  void hold_closing(bool hold);

 private:
  friend class FakeEnv;
  Status request(const char* name);
  void destroy_later();
  void destroy();

  FakeEnv& env_;
  WindowSettings settings_;
  std::string url_;
  bool alive_ = true;
  bool fail_requests_ = false;
  bool hold_closing_ = false;
  bool close_held_ = false;
  int next_listener_ = 1;
  std::map<int, WindowEventHandler> listeners_;
};

class FakeEnv : public Env {
 public:
  FakeEnv();
  ~FakeEnv() override;

  // --- Env
  SingleInstance& single_instance() override;
  Opener& opener() override;
  SaveDialog& save_dialog() override;
  void set_app_request_handler(AppRequestHandler handler) override;
  void set_icons(std::vector<std::string> png_images) override;
  void set_bridge_host(BridgeHost host) override;
  Status start() override;
  std::variant<std::shared_ptr<Window>, Status> create_window(
      const WindowSettings& settings) override;
  std::shared_ptr<Window> find_window(std::string_view label) override;
  void post(std::function<void()> task) override;
  asio::thread_pool& tasks() override { return tasks_; }
  asio::thread_pool& blocking() override { return blocking_; }
  int run() override;
  void quit(int status) override;

  // --- What the shell did, one line per platform call ("window.create main", ...).
  std::vector<std::string> log() const;
  void note(std::string line);

  // --- Script
  // Runs on the main loop once run() starts.
  std::function<void(FakeEnv&)> on_run;
  // The single instance's answer; when kSecond the message is kept in sent_message.
  std::variant<SingleInstance::Claim, Status> claim_answer = SingleInstance::Claim::kFirst;
  Status start_answer = Status::Ok();
  // Window creation fails with this text when set.
  std::optional<std::string> create_window_error;
  Status open_answer = Status::Ok();
  std::deque<SaveDialog::Answer> dialog_answers;

  // --- Results
  std::optional<StartMessage> sent_message;
  std::vector<std::string> opened;
  std::vector<std::string> dialog_names;
  std::vector<std::string> icons;

  // --- Driving the shell (main thread, i.e. from on_run or posted tasks)
  // A later copy starting: calls the registered second-start handler.
  void second_start(const StartMessage& message);
  // A top-level navigation of the window; answers whether it happened.
  bool navigate(std::string_view label, const std::string& url);
  // The page of the window asks for a new window (target "_blank", window.open).
  void new_window(std::string_view label, const std::string& url);
  // The user closes the window with its close button.
  void user_close(std::string_view label);
  // A request of a webview to the app-local origin.
  AppResponse request(std::string_view path);
  // A bridge call from the page of `label`; the future holds (resolved?, JSON or text).
  std::future<std::pair<bool, std::string>> call(std::string_view label, std::string command,
                                                 std::string args_json = "{}");
  std::shared_ptr<FakeWindow> window(std::string_view label);

 private:
  friend class FakeWindow;
  class Services;
  void forget(FakeWindow* window);

  std::unique_ptr<Services> services_;
  AppRequestHandler app_handler_;
  BridgeHost bridge_host_;
  std::map<std::string, std::shared_ptr<FakeWindow>, std::less<>> windows_;

  mutable std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> queue_;
  std::vector<std::string> log_;
  std::optional<int> quit_status_;
  bool closed_ = false;

  asio::thread_pool tasks_{2};
  // As many as the real backend: at most two sign-in waits last (the open window's call and the
  // newest one waiting for it to go); the others end at once and need a worker to answer.
  asio::thread_pool blocking_{4};
};

}  // namespace platform::fake
