/*
 * Plays the desktop platform in memory, with scripted answers and a shared log of calls. Windows
 * live in a map by label, and posted tasks wait in a queue that run() drains on its calling
 * thread. Accepted close() requests, dialog answers and on_run pass through that queue, so they
 * take effect only once run() gets to them. Processes are simulated by editing the set of
 * listening addresses in start(), stop() and pause(). The mutex guards the queue, log, quit status
 * and closed flag; windows, handlers and scripts are unguarded and belong to the main thread.
 */
#include "platform/fake/fake_env.h"

#include <asio/post.hpp>
#include <iterator>

namespace platform::fake {

std::string FakeSystem::own_path() { return own; }

std::optional<std::string> FakeSystem::environment(const std::string& name) {
  auto it = variables.find(name);
  if (it == variables.end()) return std::nullopt;
  return it->second;
}

bool FakeSystem::is_file(const std::string& path) {
  return files.count(path) != 0 || programs.count(path) != 0;
}

bool FakeSystem::is_program(const std::string& path) { return programs.count(path) != 0; }

bool FakeSystem::accepts(const std::string& address, std::uint16_t port) {
  const std::string where = address + " " + std::to_string(port);
  if (note) note("system.accepts " + where);
  return listening.count(where) != 0;
}

std::variant<System::Socket, Status> FakeSystem::listen(const std::string& address,
                                                        std::uint16_t port) {
  const std::string where = address + " " + std::to_string(port);
  if (note) note("system.listen " + where);
  if (listen_error) return Status::Error(*listen_error);
  if (listening.count(where) != 0) return Status::Error("cannot listen on " + where);
  // Connections are taken (and wait) from the moment the socket listens.
  listening.insert(where);
  const Socket socket = kFirstSocket + static_cast<Socket>(sockets_.size());
  sockets_.emplace(socket, where);
  return socket;
}

std::variant<System::Child, Status> FakeSystem::start(const std::string& program,
                                                      const std::vector<std::string>& arguments,
                                                      std::optional<Socket> handed) {
  std::string line = "system.start " + program;
  for (const auto& argument : arguments) line += " " + argument;
  if (handed) line += " <socket " + std::to_string(*handed) + ">";
  if (note) note(line);
  // Recorded before start_error is looked at, so failed attempts appear in started too.
  started.push_back({program, arguments, handed});
  // The handed socket is the child's now, or closed when there is no child.
  std::string handed_where;
  if (handed) {
    auto it = sockets_.find(*handed);
    if (it != sockets_.end()) {
      handed_where = it->second;
      sockets_.erase(it);
    }
  }
  if (start_error) {
    if (!handed_where.empty()) listening.erase(handed_where);
    return Status::Error(*start_error);
  }
  Running child;
  if (!handed_where.empty()) {
    child.listen = handed_where;
  } else {
    // An option's value is the argument after it, so the loop stops before the last argument and a
    // trailing --port without a value is ignored.
    for (auto it = arguments.begin(); it != arguments.end() && std::next(it) != arguments.end();
         ++it) {
      if (*it == "--host") child.listen = *std::next(it) + child.listen;
      if (*it == "--port") child.listen += " " + *std::next(it);
    }
  }
  // Ended children stay in children_, so ids run 100, 101, 102 and are not reused.
  const Child id = static_cast<Child>(children_.size()) + 100;
  children_.emplace(id, child);
  // The default of 0 makes a child accept at once. An unset answers_after does not equal 0, so
  // that child stays silent unless it was handed a socket.
  if (answers_after == 0 || !handed_where.empty()) listening.insert(child.listen);
  return id;
}

bool FakeSystem::running(Child child) {
  auto it = children_.find(child);
  return it != children_.end() && !it->second.ended;
}

void FakeSystem::stop(Child child, std::chrono::milliseconds /*grace*/) {
  if (note) note("system.stop " + std::to_string(child));
  stopped.push_back(child);
  auto it = children_.find(child);
  // The call is already noted and recorded. Erasing an ended child's address again could silence
  // another child that listens there now.
  if (it == children_.end() || it->second.ended) return;
  it->second.ended = true;
  listening.erase(it->second.listen);
}

void FakeSystem::pause(std::chrono::milliseconds time) {
  // No real time passes: a call counts as one pause for each live child, however long the
  // duration.
  paused += time;
  for (auto& [id, child] : children_) {
    if (child.ended) continue;
    ++child.pauses;
    // Ending is tested before answering: with both ends_after and answers_after at 2, the second
    // pause ends the child and does not insert its address.
    if (ends_after && child.pauses >= *ends_after) {
      child.ended = true;
      listening.erase(child.listen);
    } else if (answers_after && child.pauses >= *answers_after) {
      listening.insert(child.listen);
    }
  }
}

// ---------------------------------------------------------------------------------------------

class FakeEnv::Services : public SingleInstance, public Opener, public SaveDialog {
 public:
  explicit Services(FakeEnv& env) : env_(env) {}

  std::variant<Claim, Status> claim(const std::string& app_id, const StartMessage& message,
                                    SecondStartHandler handler) override {
    env_.note("single_instance.claim " + app_id);
    if (const auto* claim = std::get_if<Claim>(&env_.claim_answer); claim && *claim == kSecond) {
      env_.sent_message = message;
    }
    // Kept whatever the claim answers, so second_start() can call it even after a scripted error.
    handler_ = std::move(handler);
    return env_.claim_answer;
  }

  Status open(const std::string& url) override {
    env_.note("opener.open " + url);
    env_.opened.push_back(url);
    return env_.open_answer;
  }

  void show(const std::string& suggested_name, std::function<void(Answer)> done) override {
    env_.note("save_dialog.show " + suggested_name);
    env_.dialog_names.push_back(suggested_name);
    Answer answer;
    // Scripted answers are used in order; once they run out, done gets a default-constructed
    // Answer.
    if (!env_.dialog_answers.empty()) {
      answer = env_.dialog_answers.front();
      env_.dialog_answers.pop_front();
    }
    // The answer arrives as a posted task, not inside show(), so it needs run() to be delivered.
    env_.post([done = std::move(done), answer] { done(answer); });
  }

  SecondStartHandler handler_;

 private:
  static constexpr Claim kSecond = Claim::kSecond;
  FakeEnv& env_;
};

// ---------------------------------------------------------------------------------------------

FakeWindow::FakeWindow(FakeEnv& env, WindowSettings settings)
    : env_(env), settings_(std::move(settings)) {}

Status FakeWindow::request(const char* name) {
  // Noted before the checks, so requests to a dead or refusing window still show in the log.
  env_.note(std::string("window.") + name + " " + settings_.label);
  if (!alive_) return Status::Error("window is gone");
  if (fail_requests_) return Status::Error(std::string(name) + " refused");
  return Status::Ok();
}

Status FakeWindow::unminimize() { return request("unminimize"); }
Status FakeWindow::show() { return request("show"); }
Status FakeWindow::focus() { return request("focus"); }

Status FakeWindow::close() {
  Status status = request("close");
  // A dead or refusing window returns here, with no destruction scheduled.
  if (!status.ok()) return status;
  if (hold_closing_) {
    // The caller still gets Ok although the window stays; hold_closing(false) finishes the close.
    close_held_ = true;
  } else {
    destroy_later();
  }
  return status;
}

void FakeWindow::hold_closing(bool hold) {
  hold_closing_ = hold;
  // Letting go destroys the window only if a close came in while it was held.
  if (!hold && close_held_) {
    close_held_ = false;
    destroy_later();
  }
}

// The task captures a shared_ptr, looked up when it is posted, which keeps the window valid until
// the task runs. The alive_ check makes a second queued close, or one overtaken by user_close(),
// do nothing.
void FakeWindow::destroy_later() {
  // Like a real window, it goes away on a later turn of the loop.
  env_.post([self = std::static_pointer_cast<FakeWindow>(env_.window(label()))] {
    if (self && self->alive_) self->destroy();
  });
}

int FakeWindow::listen(WindowEventHandler handler) {
  const int id = next_listener_++;
  listeners_.emplace(id, std::move(handler));
  return id;
}

void FakeWindow::unlisten(int id) { listeners_.erase(id); }

void FakeWindow::destroy() {
  // Cleared before the listeners run, so they see a dead window whose label is already free for a
  // new one.
  alive_ = false;
  env_.note("window.destroyed " + settings_.label);
  // This drops the map's reference, so callers must hold a shared_ptr of their own while destroy()
  // goes on using members.
  env_.forget(this);
  // Moved out so that a handler calling listen() or unlisten() cannot disturb the loop below. A
  // listener removed during the loop is still told.
  auto listeners = std::move(listeners_);
  for (auto& [id, handler] : listeners) handler(WindowEvent::kDestroyed);
}

// ---------------------------------------------------------------------------------------------

FakeEnv::FakeEnv() : services_(std::make_unique<Services>(*this)) {
  processes.note = [this](std::string line) { note(std::move(line)); };
}

FakeEnv::~FakeEnv() {
  // Like the real backends: windows and unrun tasks go before the pools are joined, as a pool
  // thread may be waiting on something they hold; what the pools post from now on goes too.
  windows_.clear();
  std::deque<std::function<void()>> dropped;
  {
    std::lock_guard lock(mutex_);
    closed_ = true;
    // Swapped out so the tasks are destroyed after the lock is released: something they captured
    // may call post() from its destructor, which takes the same mutex.
    dropped.swap(queue_);
  }
  dropped.clear();
  tasks_.join();
  blocking_.join();
}

SingleInstance& FakeEnv::single_instance() {
  note("service single_instance");
  return *services_;
}
Opener& FakeEnv::opener() {
  note("service opener");
  return *services_;
}
SaveDialog& FakeEnv::save_dialog() {
  note("service save_dialog");
  return *services_;
}

System& FakeEnv::system() { return processes; }

void FakeEnv::set_app_request_handler(AppRequestHandler handler) {
  note("app_origin.handler");
  app_handler_ = std::move(handler);
}

void FakeEnv::set_icons(std::vector<std::string> png_images) {
  note("app.icons " + std::to_string(png_images.size()));
  icons = std::move(png_images);
}

void FakeEnv::set_bridge_host(BridgeHost host) {
  note("bridge.host");
  bridge_host_ = std::move(host);
}

Status FakeEnv::start() {
  note("start");
  return start_answer;
}

std::variant<std::shared_ptr<Window>, Status> FakeEnv::create_window(
    const WindowSettings& settings) {
  note("window.create " + settings.label);
  if (create_window_error) return Status::Error(*create_window_error);
  if (windows_.count(settings.label) != 0) {
    return Status::Error("a window labelled " + settings.label + " exists");
  }
  auto window = std::make_shared<FakeWindow>(*this, settings);
  // Registered before on_navigation runs, so that handler can already find the window by label.
  windows_.emplace(settings.label, window);
  // A window without a navigation handler loads its address. If the handler refuses, the window
  // exists all the same, with an empty url_.
  if (!settings.on_navigation || settings.on_navigation(settings.url)) window->url_ = settings.url;
  return std::shared_ptr<Window>(window);
}

std::shared_ptr<Window> FakeEnv::find_window(std::string_view label) { return window(label); }

std::shared_ptr<FakeWindow> FakeEnv::window(std::string_view label) {
  auto it = windows_.find(label);
  return it == windows_.end() ? nullptr : it->second;
}

void FakeEnv::forget(FakeWindow* window) {
  auto it = windows_.find(window->label());
  // The pointer comparison keeps a newer window with the same label from being removed in place of
  // this one.
  if (it != windows_.end() && it->second.get() == window) windows_.erase(it);
}

void FakeEnv::post(std::function<void()> task) {
  {
    std::lock_guard lock(mutex_);
    // The task is destroyed unrun, once the lock is let go.
    if (closed_) return;
    queue_.push_back(std::move(task));
  }
  wake_.notify_one();
}

int FakeEnv::run() {
  note("run");
  // Queued like other tasks, so on_run comes after whatever was posted before run().
  if (on_run) post([this] { on_run(*this); });
  while (true) {
    std::function<void()> task;
    {
      std::unique_lock lock(mutex_);
      // Quitting wins over waiting tasks, which stay unrun. The status is not reset, so a later
      // run() returns it as well.
      if (quit_status_) return *quit_status_;
      // Work still on the pools does not count here: a test that waits for it needs an open window
      // or a queued task to keep the loop going.
      if (queue_.empty() && windows_.empty()) return 0;
      // With a window open and no tasks, this blocks until another thread posts or quits.
      wake_.wait(lock, [this] { return !queue_.empty() || quit_status_; });
      if (quit_status_) return *quit_status_;
      task = std::move(queue_.front());
      queue_.pop_front();
    }
    // Runs without the lock, so the task can itself call post(), note() or quit().
    task();
  }
}

void FakeEnv::quit(int status) {
  {
    std::lock_guard lock(mutex_);
    quit_status_ = status;
  }
  wake_.notify_one();
}

std::vector<std::string> FakeEnv::log() const {
  std::lock_guard lock(mutex_);
  // Returned as a copy made under the lock, since pool threads may add lines while the caller
  // reads.
  return log_;
}

void FakeEnv::note(std::string line) {
  std::lock_guard lock(mutex_);
  log_.push_back(std::move(line));
}

void FakeEnv::second_start(const StartMessage& message) {
  if (services_->handler_) services_->handler_(message);
}

bool FakeEnv::navigate(std::string_view label, const std::string& url) {
  auto w = window(label);
  if (!w) return false;
  const bool allowed = !w->settings_.on_navigation || w->settings_.on_navigation(url);
  // A refused navigation leaves url_ alone, so call() goes on reporting the old page's origin.
  if (allowed) w->url_ = url;
  return allowed;
}

void FakeEnv::new_window(std::string_view label, const std::string& url) {
  auto w = window(label);
  if (w && w->settings_.on_new_window) w->settings_.on_new_window(url);
}

void FakeEnv::user_close(std::string_view label) {
  // Unlike close(), this destroys the window at once and takes no notice of hold_closing() or
  // fail_requests().
  if (auto w = window(label)) w->destroy();
}

AppResponse FakeEnv::request(std::string_view path) {
  if (app_handler_) return app_handler_(path);
  AppResponse missing;
  // Until a request handler is registered, every path answers 404.
  missing.status = 404;
  return missing;
}

std::future<std::pair<bool, std::string>> FakeEnv::call(std::string_view label, std::string command,
                                                        std::string args_json) {
  // The shared_ptr keeps the promise alive as long as the sink and lets the lambda be copied,
  // which a std::promise held by value would prevent.
  auto promise = std::make_shared<std::promise<std::pair<bool, std::string>>>();
  auto answer = promise->get_future();
  BridgeReply reply([promise](bool ok, std::string value) {
    promise->set_value({ok, std::move(value)});
  });
  auto w = window(label);
  if (!w || !w->settings_.bridge || !bridge_host_.dispatch) {
    reply.reject("no bridge in this window");
    return answer;
  }
  const std::string& url = w->url_;
  const auto scheme_end = url.find("://");
  const auto path_start =
      scheme_end == std::string::npos ? std::string::npos : url.find('/', scheme_end + 3);
  BridgeCall call{std::move(command), std::move(args_json), w->label(), url.substr(0, path_start)};
  if (bridge_host_.allowed && !bridge_host_.allowed(call)) {
    reply.reject(call.command + " is not allowed here");
    return answer;
  }
  // The host now owns the reply. If it drops the reply unanswered, the destructor rejects, so the
  // future still gets a value.
  bridge_host_.dispatch(std::move(call), std::move(reply));
  return answer;
}

}  // namespace platform::fake
