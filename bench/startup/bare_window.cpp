// tarvel-bare-window CLIENT-DIST: the baseline of the start-up benchmark. A bare WebKitGTK window
// of the main window's size showing the same page from the same kind of private scheme, read
// straight from the client's build output. WebDriver may drive it, as it may the shell.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <string>

namespace {

// Set in main before the page loads, then joined directly with request paths, which bring their
// own leading slash.
std::string root;
// OnCreateView hands this same view to the driver, so automation steers the window on screen
// instead of opening another.
WebKitWebView* view = nullptr;

// Looks at what follows the last dot, so "/app.min.js" gives "js". The match is case-sensitive,
// and a path with no dot or an unlisted suffix counts as HTML, which is also how index.html gets
// its type.
const char* ContentType(const std::string& path) {
  const auto dot = path.rfind('.');
  const std::string suffix = dot == std::string::npos ? "" : path.substr(dot + 1);
  if (suffix == "js") return "text/javascript";
  if (suffix == "css") return "text/css";
  if (suffix == "svg") return "image/svg+xml";
  if (suffix == "png") return "image/png";
  if (suffix == "ttf") return "application/font-sfnt";
  if (suffix == "ico") return "image/vnd.microsoft.icon";
  if (suffix == "txt") return "text/plain";
  return "text/html";
}

void OnRequest(WebKitURISchemeRequest* request, gpointer /*data*/) {
  std::string path = webkit_uri_scheme_request_get_path(request);
  if (path.empty() || path == "/") path = "/index.html";
  gchar* contents = nullptr;
  gsize length = 0;
  // A path with no file behind it, such as a client-side route, gets the index page. The path is
  // reset as well, or a missing "/x.js" would send HTML labelled as JavaScript.
  if (!g_file_get_contents((root + path).c_str(), &contents, &length, nullptr)) {
    g_file_get_contents((root + "/index.html").c_str(), &contents, &length, nullptr);
    path = "/index.html";
  }
  // The stream takes over the buffer and releases it with g_free, so it must not be freed here.
  GInputStream* stream =
      g_memory_input_stream_new_from_data(contents, static_cast<gssize>(length), g_free);
  WebKitURISchemeResponse* response =
      webkit_uri_scheme_response_new(stream, static_cast<gint64>(length));
  // The response takes ownership of these headers, so unlike the response and the stream they are
  // not released below.
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_replace(headers, "Content-Type", ContentType(path));
  webkit_uri_scheme_response_set_content_type(response, ContentType(path));
  webkit_uri_scheme_response_set_http_headers(response, headers);
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
}

WebKitWebView* OnCreateView(WebKitAutomationSession* /*session*/, gpointer /*data*/) {
  return view;
}

void OnAutomationStarted(WebKitWebContext* /*context*/, WebKitAutomationSession* session,
                         gpointer /*data*/) {
  WebKitApplicationInfo* info = webkit_application_info_new();
  webkit_application_info_set_name(info, "Bare WebKit Window");
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  g_signal_connect(session, "create-web-view", G_CALLBACK(OnCreateView), nullptr);
}

}  // namespace

int main(int argc, char** argv) {
  // GTK removes the options it recognises from argv, so the arguments are counted only afterwards.
  gtk_init(&argc, &argv);
  if (argc < 2) {
    g_printerr("usage: tarvel-bare-window CLIENT-DIST\n");
    return 2;
  }
  root = argv[1];
  WebKitWebContext* context = webkit_web_context_new();
  webkit_web_context_register_uri_scheme(context, "tarvel", OnRequest, nullptr, nullptr);
  const bool automated = g_strcmp0(g_getenv("TARVEL_BUDGET_AUTOMATION"), "1") == 0;
  if (automated) {
    webkit_web_context_set_automation_allowed(context, TRUE);
    g_signal_connect(context, "automation-started", G_CALLBACK(OnAutomationStarted), nullptr);
  }
  // Control by automation can only be chosen while the view is being constructed, hence
  // g_object_new with properties.
  view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context,
                                      "is-controlled-by-automation", automated, nullptr));
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 1280, 840);
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  // The swapped connection passes the window to gtk_widget_destroy, so a page closing itself
  // destroys the window, whose "destroy" signal then ends the main loop.
  g_signal_connect_swapped(view, "close", G_CALLBACK(gtk_widget_destroy), window);
  gtk_widget_show_all(window);
  webkit_web_view_load_uri(view, "tarvel://localhost/index.html");
  gtk_main();
  return 0;
}
