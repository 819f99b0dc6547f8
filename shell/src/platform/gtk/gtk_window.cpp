// One window of the WebKitGTK backend: a GtkWindow with its WebKitWebView.
#include <string_view>
#include <utility>

#include "platform/gtk/gtk_env.h"

namespace platform::gtk {
namespace {

constexpr char kGone[] = "window is gone";

std::string_view WithoutFragment(std::string_view url) { return url.substr(0, url.find('#')); }

}  // namespace

GtkWebWindow::GtkWebWindow(GtkEnv& env, WindowSettings settings)
    : env_(env), settings_(std::move(settings)) {}

GtkWebWindow::~GtkWebWindow() {
  if (!window_) return;
  g_signal_handlers_disconnect_by_data(window_, this);
  g_signal_handlers_disconnect_by_data(view_, this);
  g_signal_handlers_disconnect_by_data(content_, this);
  gtk_widget_destroy(window_);
}

Status GtkWebWindow::open(WebKitWebContext* context, bool automated) {
  content_ = webkit_user_content_manager_new();
  if (settings_.bridge) AttachBridge(*this, content_);
  view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context,
                                       "user-content-manager", content_,
                                       "is-controlled-by-automation", automated, nullptr));
  g_object_unref(content_);  // the view holds it
  if (!view_) return Status::Error("cannot create the webview");

  WebKitSettings* web_settings = webkit_web_view_get_settings(view_);
  webkit_settings_set_enable_developer_extras(web_settings, FALSE);

  window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window_), settings_.title.c_str());
  gtk_window_set_default_size(GTK_WINDOW(window_), settings_.inner_size.width,
                              settings_.inner_size.height);
  if (settings_.min_inner_size) {
    // A size request on the only child keeps the window's inner size from going below it.
    gtk_widget_set_size_request(GTK_WIDGET(view_), settings_.min_inner_size->width,
                                settings_.min_inner_size->height);
  }
  gtk_window_set_position(GTK_WINDOW(window_),
                          settings_.centered ? GTK_WIN_POS_CENTER : GTK_WIN_POS_NONE);
  gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));

  g_signal_connect(view_, "decide-policy", G_CALLBACK(OnDecidePolicy), this);
  g_signal_connect(view_, "close", G_CALLBACK(OnViewClose), this);
  g_signal_connect(view_, "notify::zoom-level", G_CALLBACK(OnZoomChanged), this);
  g_signal_connect(window_, "destroy", G_CALLBACK(OnDestroy), this);

  gtk_widget_show_all(window_);
  gtk_window_present(GTK_WINDOW(window_));
  webkit_web_view_load_uri(view_, settings_.url.c_str());
  return Status::Ok();
}

std::string GtkWebWindow::url() const {
  const char* uri = view_ && window_ ? webkit_web_view_get_uri(view_) : nullptr;
  return uri ? uri : "";
}

Status GtkWebWindow::unminimize() {
  if (!window_) return Status::Error(kGone);
  gtk_window_deiconify(GTK_WINDOW(window_));
  return Status::Ok();
}

Status GtkWebWindow::show() {
  if (!window_) return Status::Error(kGone);
  gtk_widget_show(window_);
  return Status::Ok();
}

Status GtkWebWindow::focus() {
  if (!window_) return Status::Error(kGone);
  gtk_window_present(GTK_WINDOW(window_));
  return Status::Ok();
}

Status GtkWebWindow::close() {
  if (!window_) return Status::Error(kGone);
  // Destroyed on a later turn of the loop, never inside one of the window's own signals.
  env_.post([self = weak_from_this()] {
    if (auto window = self.lock(); window && window->window_) gtk_widget_destroy(window->window_);
  });
  return Status::Ok();
}

int GtkWebWindow::listen(WindowEventHandler handler) {
  const int id = next_listener_++;
  listeners_.emplace(id, std::move(handler));
  return id;
}

void GtkWebWindow::unlisten(int id) { listeners_.erase(id); }

gboolean GtkWebWindow::OnDecidePolicy(WebKitWebView* view, WebKitPolicyDecision* decision,
                                      WebKitPolicyDecisionType type, gpointer self) {
  auto& window = *static_cast<GtkWebWindow*>(self);
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
  WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
      WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const std::string target =
      webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));

  if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    // No window is ever made for the page; the handler may hand the address elsewhere.
    webkit_policy_decision_ignore(decision);
    if (window.settings_.on_new_window) {
      auto keep = window.shared_from_this();
      window.settings_.on_new_window(target);
    }
    return TRUE;
  }
  if (!window.settings_.on_navigation) return FALSE;

  // A change of only the fragment stays in the same document: it is not a navigation.
  const char* current = webkit_web_view_get_uri(view);
  if (current && target.find('#') != std::string::npos &&
      webkit_navigation_action_get_navigation_type(action) != WEBKIT_NAVIGATION_TYPE_RELOAD &&
      WithoutFragment(target) == WithoutFragment(current)) {
    webkit_policy_decision_use(decision);
    return TRUE;
  }

  // Keep the window alive through the handler, which may close it.
  auto keep = window.shared_from_this();
  if (window.settings_.on_navigation(target)) {
    webkit_policy_decision_use(decision);
  } else {
    webkit_policy_decision_ignore(decision);
  }
  return TRUE;
}

void GtkWebWindow::OnViewClose(WebKitWebView* /*view*/, gpointer self) {
  // The page (or a WebDriver session ending) asks to close: the window goes.
  (void)static_cast<GtkWebWindow*>(self)->close();
}

void GtkWebWindow::OnZoomChanged(GObject* view, GParamSpec* /*spec*/, gpointer /*self*/) {
  // The page is never zoomed (Ctrl with the wheel, plus or minus).
  if (webkit_web_view_get_zoom_level(WEBKIT_WEB_VIEW(view)) != 1.0) {
    webkit_web_view_set_zoom_level(WEBKIT_WEB_VIEW(view), 1.0);
  }
}

void GtkWebWindow::OnDestroy(GtkWidget* /*widget*/, gpointer self) {
  static_cast<GtkWebWindow*>(self)->destroyed();
}

void GtkWebWindow::destroyed() {
  auto keep = shared_from_this();
  g_signal_handlers_disconnect_by_data(view_, this);
  g_signal_handlers_disconnect_by_data(content_, this);
  window_ = nullptr;
  view_ = nullptr;
  content_ = nullptr;
  // Gone from the labels first, so a listener may open a new window under the same label.
  env_.forget(this);
  auto listeners = std::move(listeners_);
  listeners_.clear();
  for (auto& [id, handler] : listeners) handler(WindowEvent::kDestroyed);
}

}  // namespace platform::gtk
