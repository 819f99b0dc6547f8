// The opener and the Save As dialog on GTK.
#include <gio/gio.h>
#include <gtk/gtk.h>

#include <utility>

#include "platform/gtk/gtk_env.h"

namespace platform::gtk {
namespace {

// Hands an address to the desktop's default application for it; Ok means the launch succeeded, not
// that the address loaded.
class GioOpener : public Opener {
 public:
  Status open(const std::string& url) override {
    GError* error = nullptr;
    if (g_app_info_launch_default_for_uri(url.c_str(), nullptr, &error)) return Status::Ok();
    // The status is made before the error is freed, as the message text belongs to the error.
    Status status = Status::Error(error ? error->message : "cannot open " + url);
    if (error) g_error_free(error);
    return status;
  }
};

class NativeSaveDialog : public SaveDialog {
 public:
  // Returns at once; done runs later from OnResponse, on the main loop.
  void show(const std::string& suggested_name, std::function<void(Answer)> done) override {
    GtkFileChooserNative* dialog = gtk_file_chooser_native_new(
        nullptr, nullptr, GTK_FILE_CHOOSER_ACTION_SAVE, nullptr, nullptr);
    gtk_file_chooser_set_current_name(GTK_FILE_CHOOSER(dialog), suggested_name.c_str());
    // As the system dialogs do by default, choosing an existing file asks before replacing it.
    gtk_file_chooser_set_do_overwrite_confirmation(GTK_FILE_CHOOSER(dialog), TRUE);
    // The heap copy of done belongs to the signal connection, so DeleteDone frees it when the
    // handler goes, even if no response ever came.
    g_signal_connect_data(dialog, "response", G_CALLBACK(OnResponse),
                          new std::function<void(Answer)>(std::move(done)), DeleteDone,
                          GConnectFlags{});
    // The reference from gtk_file_chooser_native_new stays held after this returns, and OnResponse
    // releases it.
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
  }

 private:
  static void DeleteDone(gpointer done, GClosure* /*closure*/) {
    delete static_cast<std::function<void(Answer)>*>(done);
  }

  static void OnResponse(GtkNativeDialog* dialog, gint response, gpointer data) {
    Answer answer;
    if (response == GTK_RESPONSE_ACCEPT) {
      GFile* file = gtk_file_chooser_get_file(GTK_FILE_CHOOSER(dialog));
      // A location without a local path gives null here, even though a file was chosen; it is
      // answered as kNotLocal with its URI, so the caller can tell it from a cancel.
      gchar* path = file ? g_file_get_path(file) : nullptr;
      if (path) {
        answer = Answer{.kind = Answer::Kind::kPath, .value = path};
      } else {
        gchar* uri = file ? g_file_get_uri(file) : nullptr;
        answer = Answer{
            .kind = Answer::Kind::kNotLocal,
            .value = std::string("the chosen location is not a local file: ") + (uri ? uri : "")};
        g_free(uri);
      }
      g_free(path);
      if (file) g_object_unref(file);
    }
    // Escape gives GTK_RESPONSE_DELETE_EVENT; every answer but "accept" is a cancel.
    auto done = std::move(*static_cast<std::function<void(Answer)>*>(data));
    // done was moved out of data first, since data may be freed along with the handler. Calling it
    // last leaves nothing of this dialog in use while the callback runs, so it may show another
    // one.
    g_object_unref(dialog);  // drops the handler and its data too
    done(std::move(answer));
  }
};

}  // namespace

std::unique_ptr<Opener> MakeOpener() { return std::make_unique<GioOpener>(); }
std::unique_ptr<SaveDialog> MakeSaveDialog() { return std::make_unique<NativeSaveDialog>(); }

}  // namespace platform::gtk
