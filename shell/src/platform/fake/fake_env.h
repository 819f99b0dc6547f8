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
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "platform/platform.h"

namespace platform::fake {

class FakeEnv;

// The system's processes in memory: a scripted own path, environment and files, addresses that
// accept connections, and children that start answering after a number of pauses.
class FakeSystem : public System {
 public:
  std::string own_path() override;
  std::optional<std::string> environment(const std::string& name) override;
  bool is_file(const std::string& path) override;
  bool is_program(const std::string& path) override;
  bool accepts(const std::string& address, std::uint16_t port) override;
  std::variant<Socket, Status> listen(const std::string& address, std::uint16_t port) override;
  std::variant<Child, Status> start(const std::string& program,
                                    const std::vector<std::string>& arguments,
                                    std::optional<Socket> handed) override;
  bool running(Child child) override;
  void stop(Child child, std::chrono::milliseconds grace) override;
  void pause(std::chrono::milliseconds time) override;

  // --- Script
  std::string own = "/usr/bin/tarvel-budget";
  std::map<std::string, std::string> variables;
  std::set<std::string> files;     // regular files
  std::set<std::string> programs;  // regular files this user may run (also files)
  // "address port" pairs that accept connections.
  std::set<std::string> listening;
  // A started child listens on its --host and --port after this many pauses; never when unset.
  // A child handed a socket takes connections there at once (they wait in its queue).
  std::optional<int> answers_after = 0;
  // A started child ends after this many pauses without ever listening; never when unset.
  std::optional<int> ends_after;
  std::optional<std::string> start_error;
  std::optional<std::string> listen_error;
  // Sockets listen() makes are numbered from here.
  static constexpr Socket kFirstSocket = 40;

  // --- Results
  struct Started {
    std::string program;
    std::vector<std::string> arguments;
    std::optional<Socket> handed;
    bool operator==(const Started&) const = default;
  };
  std::vector<Started> started;
  std::vector<Child> stopped;
  std::chrono::milliseconds paused{0};
  // Also told every start and stop (FakeEnv puts them in its log).
  std::function<void(std::string)> note;

 private:
  struct Running {
    std::string listen;  // "address port" once it answers
    int pauses = 0;
    bool ended = false;
  };
  std::map<Child, Running> children_;
  // Sockets made and not yet handed over, with their "address port".
  std::map<Socket, std::string> sockets_;
};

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
  System& system() override;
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
  // The system's processes; by default nothing listens and there is no service program.
  FakeSystem processes;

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
