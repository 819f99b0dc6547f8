/*
 * Carries save_file from the task runtime to the main thread for the dialog and back again for the
 * write. WriteFile opens and closes the file and leaves the writing itself to WriteAll. Errors
 * travel up as a Status whose text comes from OsErrorText, and SaveFile rejects the reply with
 * that text.
 */
#include "commands/save_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <asio/post.hpp>
#include <cerrno>
#include <system_error>
#include <utility>

namespace commands {

std::string CleanFileName(std::string_view name) {
  constexpr std::string_view kRemoved = "\"*/:<>?\\|";
  std::string cleaned;
  cleaned.reserve(name.size());
  // The removed characters are all ASCII, and the bytes of a multi-byte UTF-8 character are not,
  // so such characters come through whole. A name made of removed characters alone becomes empty.
  for (char c : name) {
    if (kRemoved.find(c) == std::string_view::npos) cleaned.push_back(c);
  }
  return cleaned;
}

std::string OsErrorText(int error) {
  return std::system_category().message(error) + " (os error " + std::to_string(error) + ")";
}

platform::Status WriteAll(int fd, std::span<const std::uint8_t> bytes, WriteFunction write) {
  if (write == nullptr) write = ::write;
  std::size_t done = 0;
  while (done < bytes.size()) {
    // Each pass asks for what is left: 8 bytes with a system that takes 3 at a time go out as 3, 3
    // and 2. Empty input skips the loop and succeeds.
    const ssize_t written = write(fd, bytes.data() + done, bytes.size() - done);
    if (written < 0) {
      if (errno == EINTR) continue;
      return platform::Status::Error(OsErrorText(errno));
    }
    // A write of zero bytes makes no progress and would repeat forever, so it ends as an
    // input/output error.
    if (written == 0) return platform::Status::Error(OsErrorText(EIO));
    done += static_cast<std::size_t>(written);
  }
  return platform::Status::Ok();
}

platform::Status WriteFile(const std::string& path, std::span<const std::uint8_t> bytes) {
  int fd = -1;
  do {
    // An existing file is emptied here, before the first new byte is written, so a later failure
    // does not bring its old content back.
    fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return platform::Status::Error(OsErrorText(errno));
  // The result is kept and not returned at once, so that the descriptor is closed after a failure
  // too. An error from writing takes precedence over one from closing.
  platform::Status written = WriteAll(fd, bytes);
  // close() is not repeated after EINTR: on Linux the descriptor is gone either way.
  if (::close(fd) != 0 && written.ok() && errno != EINTR) {
    return platform::Status::Error(OsErrorText(errno));
  }
  return written;
}

void SaveFile(const std::shared_ptr<shell::App>& app, std::string name,
              std::vector<std::uint8_t> bytes, platform::BridgeReply reply) {
  // The dialog belongs to the main thread; its answer brings the work back to the task runtime,
  // so no worker sits blocked while the user chooses (and none is left waiting at exit).
  auto shared_reply = std::make_shared<platform::BridgeReply>(std::move(reply));
  // The callbacks run after SaveFile has returned; the shared pointers keep the reply and one copy
  // of the bytes alive until the last of them is done.
  auto shared_bytes = std::make_shared<std::vector<std::uint8_t>>(std::move(bytes));
  app->env.post([app, name = CleanFileName(name), shared_reply, shared_bytes] {
    app->save_dialog->show(
        name, [app, shared_reply, shared_bytes](platform::SaveDialog::Answer answer) {
          using Kind = platform::SaveDialog::Answer::Kind;
          switch (answer.kind) {
            case Kind::kCancelled:
              shared_reply->resolve("null");
              return;
            case Kind::kNotLocal:
              shared_reply->reject(answer.value);
              return;
            case Kind::kPath:
              asio::post(app->env.tasks(),
                         [path = std::move(answer.value), shared_reply, shared_bytes] {
                           platform::Status status = WriteFile(path, *shared_bytes);
                           if (status.ok()) {
                             shared_reply->resolve("null");
                           } else {
                             shared_reply->reject(status.message());
                           }
                         });
              return;
          }
        });
  });
}

}  // namespace commands
