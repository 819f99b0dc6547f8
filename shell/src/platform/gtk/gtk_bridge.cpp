// The bridge transport on WebKitGTK: a document-start script gives the page
// `window.__tarvelBridge.invoke(command, args)`, which posts to the script message handler
// "tarvel" and gets the answer as a promise.
#include <string>
#include <utility>

#include "platform/gtk/gtk_env.h"

namespace platform::gtk {
namespace {

constexpr char kBridgeScript[] = R"JS((() => {
  const handler = window.webkit.messageHandlers.tarvel;
  const invoke = (command, args) =>
    handler.postMessage({ command: String(command), args: JSON.stringify(args ?? {}) });
  Object.defineProperty(window, "__tarvelBridge", { value: Object.freeze({ invoke }) });
  Object.defineProperty(window, "__tarvelDesktop", { value: true });
})();)JS";

constexpr char kReplacementCharacter[] = "\xEF\xBF\xBD";  // U+FFFD in UTF-8

std::string PageOrigin(WebKitWebView* view) {
  const char* uri = webkit_web_view_get_uri(view);
  if (!uri) return "";
  WebKitSecurityOrigin* origin = webkit_security_origin_new_for_uri(uri);
  gchar* text = webkit_security_origin_to_string(origin);
  std::string result = text ? text : "";
  g_free(text);
  webkit_security_origin_unref(origin);
  return result;
}

// A text property of the message, read whole with its length: a page's text may hold NUL
// characters, where a C string would end early ("app_info\0x" must not read as "app_info").
std::string Property(JSCValue* object, const char* name) {
  JSCValue* value = jsc_value_object_get_property(object, name);
  std::string result;
  if (value && jsc_value_is_string(value)) {
    GBytes* bytes = jsc_value_to_string_as_bytes(value);
    if (bytes) {
      gsize size = 0;
      const auto* data = static_cast<const char*>(g_bytes_get_data(bytes, &size));
      if (data) result.assign(data, size);
      g_bytes_unref(bytes);
    }
  }
  if (value) g_object_unref(value);
  return result;
}

gboolean OnMessage(WebKitUserContentManager* /*content*/, JSCValue* message,
                   WebKitScriptMessageReply* reply, gpointer data) {
  auto& window = *static_cast<GtkWebWindow*>(data);
  GtkEnv& env = window.env();
  WebKitWebView* view = window.view();
  std::optional<BridgeMessage> read = ReadBridgeMessage(message);
  if (!view || !read) {
    webkit_script_message_reply_return_error_message(reply, "malformed bridge call");
    return TRUE;
  }

  // The answer may come from any thread; it goes back to the page on the main thread.
  JSCContext* js = jsc_value_get_context(message);
  g_object_ref(js);
  webkit_script_message_reply_ref(reply);
  BridgeReply answer([&env, js, reply](bool ok, std::string value) {
    env.post([js, reply, ok, value = std::move(value)] {
      if (ok) {
        JSCValue* result = jsc_value_new_from_json(js, value.c_str());
        webkit_script_message_reply_return_value(reply, result);
        g_object_unref(result);
      } else {
        // The text crosses as a C string: a NUL in it (from a command's name, say) would end it
        // early, so each is written as the replacement character.
        std::string text = value;
        for (auto at = text.find('\0'); at != std::string::npos; at = text.find('\0', at)) {
          text.replace(at, 1, kReplacementCharacter);
        }
        webkit_script_message_reply_return_error_message(reply, text.c_str());
      }
      webkit_script_message_reply_unref(reply);
      g_object_unref(js);
    });
  });

  BridgeCall call{.command = std::move(read->command),
                  .args_json = std::move(read->args_json),
                  .window_label = window.label(),
                  .origin = PageOrigin(view)};
  const BridgeHost& host = env.bridge_host();
  if (!host.dispatch || (host.allowed && !host.allowed(call))) {
    answer.reject(call.command + " is not allowed here");
    return TRUE;
  }
  host.dispatch(std::move(call), std::move(answer));
  return TRUE;
}

}  // namespace

std::optional<BridgeMessage> ReadBridgeMessage(JSCValue* message) {
  if (!jsc_value_is_object(message)) return std::nullopt;
  BridgeMessage read{.command = Property(message, "command"),
                     .args_json = Property(message, "args")};
  if (read.args_json.empty()) read.args_json = "{}";
  return read;
}

void AttachBridge(GtkWebWindow& window, WebKitUserContentManager* content) {
  webkit_user_content_manager_register_script_message_handler_with_reply(content, "tarvel",
                                                                         nullptr);
  // Disconnected (by this data) when the window is destroyed.
  g_signal_connect(content, "script-message-with-reply-received::tarvel", G_CALLBACK(OnMessage),
                   &window);
  WebKitUserScript* script =
      webkit_user_script_new(kBridgeScript, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(content, script);
  webkit_user_script_unref(script);
}

}  // namespace platform::gtk
