#include "platform/gtk/gtk_env.h"

#include <glib-unix.h>

#include <cstdlib>
#include <string_view>
#include <utility>

#include "app_settings.h"

namespace platform::gtk {
namespace {

// Heap-held callbacks for GLib sources.
void DeleteTask(gpointer task) { delete static_cast<std::function<void()>*>(task); }

gboolean OnFdReadable(gint /*fd*/, GIOCondition /*condition*/, gpointer callback) {
  (*static_cast<std::function<void()>*>(callback))();
  return G_SOURCE_CONTINUE;
}

std::string FolderFromEnvironment(const char* variable, const char* fallback_below_home) {
  if (const char* value = std::getenv(variable); value && *value == '/') return value;
  const char* home = std::getenv("HOME");
  return std::string(home ? home : "") + "/" + fallback_below_home;
}

void WatchFd(int fd, std::function<void()> on_readable) {
  g_unix_fd_add_full(G_PRIORITY_DEFAULT, fd, G_IO_IN, OnFdReadable,
                     new std::function<void()>(std::move(on_readable)), DeleteTask);
}

}  // namespace

GtkEnv::GtkEnv()
    : single_instance_(WatchFd), opener_(MakeOpener()), save_dialog_(MakeSaveDialog()) {}

GtkEnv::~GtkEnv() {
  windows_.clear();
  // Before the pools are joined, as a pool thread may be waiting on something an unrun task
  // holds; what the pools post from now on is dropped too.
  std::deque<std::function<void()>> dropped;
  {
    std::lock_guard lock(posted_mutex_);
    posted_closed_ = true;
    if (posted_source_ != 0) g_source_remove(posted_source_);
    posted_source_ = 0;
    dropped.swap(posted_);
  }
  // Destroyed outside the lock: a task's captures may post again as they go.
  dropped.clear();
  if (context_) g_object_unref(context_);
  tasks_.stop();
  tasks_.join();
  blocking_.stop();
  blocking_.join();
}

Opener& GtkEnv::opener() { return *opener_; }
SaveDialog& GtkEnv::save_dialog() { return *save_dialog_; }

void GtkEnv::set_app_request_handler(AppRequestHandler handler) {
  app_handler_ = std::move(handler);
}

void GtkEnv::set_icons(std::vector<std::string> png_images) {
  GList* icons = nullptr;
  for (const std::string& png : png_images) {
    GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
    // A failed write closes the loader itself. An image that cannot be read is left out.
    const bool read = gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(png.data()),
                                              png.size(), nullptr) &&
                      gdk_pixbuf_loader_close(loader, nullptr);
    if (GdkPixbuf* pixbuf = read ? gdk_pixbuf_loader_get_pixbuf(loader) : nullptr) {
      icons = g_list_append(icons, g_object_ref(pixbuf));
    }
    g_object_unref(loader);
  }
  // Every window made from now on shows it; the window manager picks the size it needs.
  gtk_window_set_default_icon_list(icons);
  g_list_free_full(icons, g_object_unref);
}

void GtkEnv::set_bridge_host(BridgeHost host) { bridge_host_ = std::move(host); }

Status GtkEnv::start() {
  if (!gtk_init_check(nullptr, nullptr)) return Status::Error("cannot open the display");

  // The webview's own data (local storage, cookies) lives in the user's data folder, per app.
  const std::string app_id = app_settings::kApplicationIdentifier;
  const std::string data = FolderFromEnvironment("XDG_DATA_HOME", ".local/share") + "/" + app_id;
  const std::string cache = FolderFromEnvironment("XDG_CACHE_HOME", ".cache") + "/" + app_id;
  WebKitWebsiteDataManager* manager = webkit_website_data_manager_new(
      "base-data-directory", data.c_str(), "base-cache-directory", cache.c_str(), nullptr);
  context_ = webkit_web_context_new_with_website_data_manager(manager);
  g_object_unref(manager);

  webkit_web_context_register_uri_scheme(context_, kAppScheme, OnSchemeRequest, this, nullptr);

  // WebDriver control, for the end-to-end tests only.
  if (const char* automation = std::getenv("TARVEL_BUDGET_AUTOMATION");
      automation && std::string_view(automation) == "1") {
    automation_ = true;
    webkit_web_context_set_automation_allowed(context_, TRUE);
    g_signal_connect(context_, "automation-started", G_CALLBACK(OnAutomationStarted), this);
    // The end-to-end tests' own identity provider: one self-signed certificate, trusted for the
    // identity host only and only under automation. Every other TLS check stays as it is.
    if (const char* file = std::getenv("TARVEL_BUDGET_TEST_CERTIFICATE"); file && *file) {
      GError* error = nullptr;
      GTlsCertificate* certificate = g_tls_certificate_new_from_file(file, &error);
      if (!certificate) {
        Status failed = Status::Error(std::string("cannot read the test certificate: ") +
                                      (error ? error->message : file));
        if (error) g_error_free(error);
        return failed;
      }
      webkit_web_context_allow_tls_certificate_for_host(context_, certificate,
                                                        app_settings::kIdentityHost);
      g_object_unref(certificate);
    }
  }
  return Status::Ok();
}

void GtkEnv::OnSchemeRequest(WebKitURISchemeRequest* request, gpointer self) {
  auto& env = *static_cast<GtkEnv*>(self);
  // "tarvel://localhost/path?query": only the app's host is answered.
  const std::string_view uri = webkit_uri_scheme_request_get_uri(request);
  const std::string_view prefix = "tarvel://localhost";
  const std::string_view rest = uri.substr(std::min(uri.size(), prefix.size()));
  if (uri.substr(0, prefix.size()) != prefix ||
      (!rest.empty() && rest[0] != '/' && rest[0] != '?' && rest[0] != '#')) {
    GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "unknown host");
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
    return;
  }
  // Built by appending: GCC 12 at -O3 takes `"/" + std::string(rest)` for an overlapping copy.
  std::string path;
  if (rest.empty() || rest[0] != '/') path = "/";
  path.append(rest);
  AppResponse answer;
  if (env.app_handler_) {
    answer = env.app_handler_(path);
  } else {
    answer.status = 404;
  }

  // The body lives until the stream lets go of it.
  auto* body = new std::string(std::move(answer.body));
  GBytes* bytes = g_bytes_new_with_free_func(
      body->data(), body->size(), [](gpointer data) { delete static_cast<std::string*>(data); },
      body);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  WebKitURISchemeResponse* response =
      webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(bytes)));
  g_bytes_unref(bytes);
  webkit_uri_scheme_response_set_status(response, static_cast<guint>(answer.status), nullptr);
  if (!answer.content_type.empty()) {
    webkit_uri_scheme_response_set_content_type(response, answer.content_type.c_str());
  }
  // The header list replaces the answer's headers, so the content type goes in it as well.
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  if (!answer.content_type.empty()) {
    soup_message_headers_replace(headers, "Content-Type", answer.content_type.c_str());
  }
  for (const auto& [name, value] : answer.headers) {
    soup_message_headers_append(headers, name.c_str(), value.c_str());
  }
  webkit_uri_scheme_response_set_http_headers(response, headers);
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
}

void GtkEnv::OnAutomationStarted(WebKitWebContext* /*context*/, WebKitAutomationSession* session,
                                 gpointer self) {
  WebKitApplicationInfo* info = webkit_application_info_new();
  webkit_application_info_set_name(info, app_settings::kProductName);
  webkit_application_info_set_version(info, 1, 0, 0);
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  g_signal_connect(session, "create-web-view", G_CALLBACK(OnAutomationCreateView), self);
}

WebKitWebView* GtkEnv::OnAutomationCreateView(WebKitAutomationSession* /*session*/, gpointer self) {
  // The session drives the main window, made for automation from the start.
  auto& env = *static_cast<GtkEnv*>(self);
  auto main = env.windows_.find("main");
  if (env.automation_view_given_ || main == env.windows_.end()) return nullptr;
  env.automation_view_given_ = true;
  return main->second->view();
}

std::variant<std::shared_ptr<Window>, Status> GtkEnv::create_window(
    const WindowSettings& settings) {
  if (!context_) return Status::Error("the window system is not started");
  if (windows_.count(settings.label) != 0) {
    return Status::Error("a window labelled " + settings.label + " exists");
  }
  auto window = std::make_shared<GtkWebWindow>(*this, settings);
  windows_.emplace(settings.label, window);
  if (Status opened = window->open(context_, automation_ && settings.label == "main");
      !opened.ok()) {
    windows_.erase(settings.label);
    return opened;
  }
  return std::shared_ptr<Window>(window);
}

std::shared_ptr<Window> GtkEnv::find_window(std::string_view label) {
  auto it = windows_.find(label);
  return it == windows_.end() ? nullptr : it->second;
}

void GtkEnv::forget(GtkWebWindow* window) {
  auto it = windows_.find(window->label());
  if (it != windows_.end() && it->second.get() == window) windows_.erase(it);
  if (windows_.empty() && running_) {
    running_ = false;
    gtk_main_quit();
  }
}

void GtkEnv::post(std::function<void()> task) {
  std::lock_guard lock(posted_mutex_);
  // The task is destroyed unrun, once the lock is let go.
  if (posted_closed_) return;
  posted_.push_back(std::move(task));
  if (posted_source_ == 0) {
    posted_source_ = g_idle_add_full(G_PRIORITY_DEFAULT, RunOnePosted, this, nullptr);
  }
}

// One task per dispatch, as other events and a quit may come between two tasks.
gboolean GtkEnv::RunOnePosted(gpointer self) {
  auto* env = static_cast<GtkEnv*>(self);
  std::function<void()> task;
  {
    std::lock_guard lock(env->posted_mutex_);
    if (env->posted_.empty()) {
      env->posted_source_ = 0;
      return G_SOURCE_REMOVE;
    }
    task = std::move(env->posted_.front());
    env->posted_.pop_front();
  }
  task();
  return G_SOURCE_CONTINUE;
}

int GtkEnv::run() {
  if (windows_.empty()) return exit_status_;
  running_ = true;
  gtk_main();
  running_ = false;
  return exit_status_;
}

void GtkEnv::quit(int status) {
  post([this, status] {
    exit_status_ = status;
    if (running_) {
      running_ = false;
      gtk_main_quit();
    }
  });
}

}  // namespace platform::gtk
