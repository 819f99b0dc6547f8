// The WebKitGTK (GTK 3, webkit2gtk-4.1) backend of the platform.
#pragma once

#include <webkit2/webkit2.h>

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "platform/platform.h"
#include "platform/posix/posix_system.h"
#include "platform/posix/unix_single_instance.h"

namespace platform::gtk {

class GtkEnv;

// A GtkWindow holding one WebKitWebView.
class GtkWebWindow : public Window, public std::enable_shared_from_this<GtkWebWindow> {
 public:
  GtkWebWindow(GtkEnv& env, WindowSettings settings);
  ~GtkWebWindow() override;

  const std::string& label() const override { return settings_.label; }
  bool alive() const override { return window_ != nullptr; }
  std::string url() const override;
  Status unminimize() override;
  Status show() override;
  Status focus() override;
  Status close() override;
  int listen(WindowEventHandler handler) override;
  void unlisten(int id) override;

  // Makes the window and its webview and starts loading. Main thread.
  Status open(WebKitWebContext* context, bool automated);
  WebKitWebView* view() const { return view_; }
  GtkEnv& env() const { return env_; }

 private:
  static gboolean OnDecidePolicy(WebKitWebView* view, WebKitPolicyDecision* decision,
                                 WebKitPolicyDecisionType type, gpointer self);
  static void OnDestroy(GtkWidget* widget, gpointer self);
  static void OnViewClose(WebKitWebView* view, gpointer self);
  static void OnZoomChanged(GObject* view, GParamSpec* spec, gpointer self);
  void destroyed();

  GtkEnv& env_;
  WindowSettings settings_;
  GtkWidget* window_ = nullptr;
  WebKitWebView* view_ = nullptr;
  WebKitUserContentManager* content_ = nullptr;
  int next_listener_ = 1;
  std::map<int, WindowEventHandler> listeners_;
};

class GtkEnv : public Env {
 public:
  GtkEnv();
  ~GtkEnv() override;
  GtkEnv(const GtkEnv&) = delete;
  GtkEnv& operator=(const GtkEnv&) = delete;

  SingleInstance& single_instance() override { return single_instance_; }
  Opener& opener() override;
  SaveDialog& save_dialog() override;
  System& system() override { return system_; }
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

  // --- For the backend's own parts.
  const BridgeHost& bridge_host() const { return bridge_host_; }
  void forget(GtkWebWindow* window);

 private:
  static void OnSchemeRequest(WebKitURISchemeRequest* request, gpointer self);
  static void OnAutomationStarted(WebKitWebContext* context, WebKitAutomationSession* session,
                                  gpointer self);
  static WebKitWebView* OnAutomationCreateView(WebKitAutomationSession* session, gpointer self);
  static gboolean RunOnePosted(gpointer self);

  UnixSingleInstance single_instance_;
  PosixSystem system_;
  std::unique_ptr<Opener> opener_;
  std::unique_ptr<SaveDialog> save_dialog_;
  AppRequestHandler app_handler_;
  BridgeHost bridge_host_;
  WebKitWebContext* context_ = nullptr;
  bool automation_ = false;
  bool automation_view_given_ = false;
  std::map<std::string, std::shared_ptr<GtkWebWindow>, std::less<>> windows_;
  bool running_ = false;
  int exit_status_ = 0;

  // Posted tasks are ours, not GLib's, so the ones left when the loop ends can be dropped.
  std::mutex posted_mutex_;
  std::deque<std::function<void()>> posted_;
  guint posted_source_ = 0;
  bool posted_closed_ = false;

  asio::thread_pool tasks_{2};
  // At most two sign-in waits last (the open window's call and the newest one waiting for it to
  // go); the others end at once and need a worker to answer.
  asio::thread_pool blocking_{4};
};

// The backend's bridge: the page's bridge object and the message handler of one webview.
void AttachBridge(GtkWebWindow& window, WebKitUserContentManager* content);

// What one message of the page's bridge object carries: the command name and the argument object
// as JSON text ("{}" when none), each read whole. Null when the message is no object.
struct BridgeMessage {
  std::string command;
  std::string args_json;
};
std::optional<BridgeMessage> ReadBridgeMessage(JSCValue* message);

std::unique_ptr<Opener> MakeOpener();
std::unique_ptr<SaveDialog> MakeSaveDialog();

}  // namespace platform::gtk
