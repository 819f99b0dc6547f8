// Single instance on Linux: the first copy holds an flock() on a lock file and listens on a
// Unix-domain socket beside it, both in the user's runtime folder; a later copy finds the lock
// taken and sends its start message over the socket instead. Only peers of the same user count.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <variant>

#include "platform/platform.h"

namespace platform {

class UnixSingleInstance : public SingleInstance {
 public:
  // Asks the event loop to call `on_readable` on the main thread whenever `fd` can be read.
  using FdWatch = std::function<void(int fd, std::function<void()> on_readable)>;

  // How long a later copy waits for the first one to connect, take its message and hang up, as
  // the Windows form's 10-second time-out.
  static constexpr std::chrono::milliseconds kHandOverLimit{10'000};

  // `folder` empty: $XDG_RUNTIME_DIR, or when it is unset a private folder of the user's own in
  // the user's cache folder ($XDG_CACHE_HOME or ~/.cache), "<app id>-runtime".
  explicit UnixSingleInstance(FdWatch watch, std::string folder = {},
                              std::chrono::milliseconds hand_over_limit = kHandOverLimit);
  ~UnixSingleInstance() override;
  UnixSingleInstance(const UnixSingleInstance&) = delete;
  UnixSingleInstance& operator=(const UnixSingleInstance&) = delete;

  std::variant<Claim, Status> claim(const std::string& app_id, const StartMessage& message,
                                    SecondStartHandler handler) override;

  // Accepts one waiting connection and reads its message. Null when the peer belongs to another
  // user or sent something that is no start message.
  std::optional<StartMessage> accept_one();

  const std::string& socket_path() const { return socket_path_; }

 private:
  void on_readable();

  FdWatch watch_;
  std::string folder_;
  std::chrono::milliseconds hand_over_limit_;
  std::string socket_path_;
  SecondStartHandler handler_;
  int lock_fd_ = -1;
  int listen_fd_ = -1;
};

}  // namespace platform
