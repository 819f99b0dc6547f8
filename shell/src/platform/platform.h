// The webview platform as the shell sees it: windows with a webview, the app-local origin, the
// bridge transport, the task runtime, the three services (single instance, opener, save dialog)
// and the system's processes. The shell's logic is written only against this header; gtk/
// implements it with WebKitGTK and fake/ in memory for unit tests.
//
// Threads: everything marked "main thread" must be called on the window-event thread (the one
// that calls Env::run). Code on the task runtime gets there with Env::post.
#pragma once

#include <asio/thread_pool.hpp>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "platform/services.h"

namespace platform {

struct Size {
  int width = 0;
  int height = 0;
};

// ---------------------------------------------------------------------------------------------
// Windows

enum class WindowEvent {
  kDestroyed,  // the window is gone; sent once, last
};

using WindowEventHandler = std::function<void(WindowEvent)>;

// Called on the main thread before every top-level navigation of a window's webview (including
// redirects and reloads, not same-document fragment changes) with the target address as the
// webview has it. true lets the navigation happen.
using NavigationHandler = std::function<bool(const std::string& url)>;

// Called on the main thread when the page asks for a new window (a link with target "_blank",
// window.open) with the requested address. The request itself is always refused.
using NewWindowHandler = std::function<void(const std::string& url)>;

struct WindowSettings {
  std::string label;  // unique among live windows: "main", "signin"
  std::string url;    // absolute start address
  std::string title;
  Size inner_size;
  std::optional<Size> min_inner_size;
  bool centered = false;
  NavigationHandler on_navigation;  // empty: every navigation happens
  NewWindowHandler on_new_window;   // empty: new-window requests are refused, nothing else
  // Whether the page gets the bridge object and may send bridge calls. Windows showing outside
  // pages (the sign-in window) have none at all.
  bool bridge = false;
};

// A live window, held by shared pointer. Once destroyed, the object stays valid but every request
// fails with "window is gone". Requests are main-thread calls.
class Window {
 public:
  virtual ~Window() = default;
  virtual const std::string& label() const = 0;
  virtual bool alive() const = 0;
  // The address the webview shows now (empty before the first load).
  virtual std::string url() const = 0;
  virtual Status unminimize() = 0;
  virtual Status show() = 0;
  virtual Status focus() = 0;
  // Asks the window to close; the kDestroyed event follows once it is gone (maybe later).
  virtual Status close() = 0;
  // Handler called on the main thread with each event of this window. Returns an id for unlisten.
  virtual int listen(WindowEventHandler handler) = 0;
  virtual void unlisten(int id) = 0;
};

// ---------------------------------------------------------------------------------------------
// App-local origin: every request of a webview to tarvel://localhost/ (whatever the backend's
// private scheme and host) is answered by one handler, on the main thread.

inline constexpr char kAppScheme[] = "tarvel";
inline constexpr char kAppHost[] = "localhost";
// The page's address: "tarvel://localhost/index.html"; its origin "tarvel://localhost".
inline constexpr char kAppOrigin[] = "tarvel://localhost";

struct AppResponse {
  int status = 200;
  std::string content_type;
  std::vector<std::pair<std::string, std::string>> headers;  // besides Content-Type
  std::string body;
};

// `path` is the request address's path with its query and fragment, as sent (still
// percent-encoded), e.g. "/index.html?x=1".
using AppRequestHandler = std::function<AppResponse(std::string_view path)>;

// ---------------------------------------------------------------------------------------------
// Bridge transport. The page calls `window.__tarvelBridge.invoke(command, args)` (a promise);
// `window.__tarvelDesktop` is true in windows with a bridge. Each call reaches the shell as a
// BridgeCall with a one-shot BridgeReply.

struct BridgeCall {
  std::string command;
  std::string args_json;  // the argument object as JSON text ("{}" when none)
  std::string window_label;
  std::string origin;  // the page's origin, e.g. "tarvel://localhost"
};

// Answers one bridge call exactly once, from any thread; the backend carries the answer to the
// page on the main thread. Dropping an unanswered reply rejects the call.
class BridgeReply {
 public:
  // ok=true: `value` is JSON text of the resolved value; ok=false: `value` is the rejection text.
  using Sink = std::function<void(bool ok, std::string value)>;
  explicit BridgeReply(Sink sink);
  BridgeReply(BridgeReply&& other) noexcept;
  BridgeReply& operator=(BridgeReply&& other) noexcept;
  BridgeReply(const BridgeReply&) = delete;
  BridgeReply& operator=(const BridgeReply&) = delete;
  ~BridgeReply();

  void resolve(std::string json);  // "null" for no answer
  void reject(std::string message);
  bool answered() const { return !sink_; }

 private:
  Sink sink_;
};

// Installed once by the shell's command dispatcher. The transport first asks `allowed`; a call it
// refuses is rejected with "<command> is not allowed here" and `dispatch` never sees it. Both run
// on the main thread.
struct BridgeHost {
  std::function<bool(const BridgeCall&)> allowed;
  std::function<void(BridgeCall, BridgeReply)> dispatch;
};

// ---------------------------------------------------------------------------------------------
// The environment: one per process.

class Env {
 public:
  virtual ~Env() = default;

  virtual SingleInstance& single_instance() = 0;
  virtual Opener& opener() = 0;
  virtual SaveDialog& save_dialog() = 0;
  virtual System& system() = 0;

  // Set before the first window is created.
  virtual void set_app_request_handler(AppRequestHandler handler) = 0;
  // The application's icon as PNG images of several sizes, for every window it opens (title bar,
  // task switcher). Main thread, after start() and before the first window.
  virtual void set_icons(std::vector<std::string> png_images) = 0;
  virtual void set_bridge_host(BridgeHost host) = 0;

  // Brings up the window system (e.g. opens the display). Main thread, once, before windows.
  virtual Status start() = 0;

  // Main thread. Fails when the label is taken or the window or its webview cannot be made.
  virtual std::variant<std::shared_ptr<Window>, Status> create_window(
      const WindowSettings& settings) = 0;
  // Main thread. The live window with this label, or null.
  virtual std::shared_ptr<Window> find_window(std::string_view label) = 0;

  // Runs `task` on the main thread soon; callable from any thread, also before run(). Tasks
  // still waiting when the environment goes are dropped unrun, so whatever they hold (a
  // sign-in's pending answer, say) is released and nobody waits on it for ever.
  virtual void post(std::function<void()> task) = 0;
  // The task runtime (asynchronous commands) and the pool for blocking waits.
  virtual asio::thread_pool& tasks() = 0;
  virtual asio::thread_pool& blocking() = 0;

  // Runs the window-event loop on the calling (main) thread until the last window has closed
  // (answers 0) or quit() is called (answers its status).
  virtual int run() = 0;
  virtual void quit(int status) = 0;
};

}  // namespace platform
