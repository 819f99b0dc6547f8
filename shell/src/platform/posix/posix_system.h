// The system's processes on Linux: /proc/self/exe for the program's own file, a non-blocking
// connect for the probe, and fork/exec for the child, which gets its own process group (and a
// handed listening socket as its descriptor 3) and ends when this program does, even when this
// program is killed.
#pragma once

#include <sys/types.h>

#include <mutex>
#include <set>

#include "platform/services.h"

namespace platform {

class PosixSystem : public System {
 public:
  PosixSystem() = default;
  // Children still running when the system goes are stopped, as stop() would with a short grace.
  ~PosixSystem() override;
  PosixSystem(const PosixSystem&) = delete;
  PosixSystem& operator=(const PosixSystem&) = delete;

  std::string own_path() override;
  std::optional<std::string> environment(const std::string& name) override;
  bool is_file(const std::string& path) override;
  bool is_program(const std::string& path) override;
  bool accepts(const std::string& address, std::uint16_t port) override;
  std::variant<Socket, Status> listen(const std::string& address, std::uint16_t port) override;
  std::variant<Child, Status> start(const std::string& program,
                                    const std::vector<std::string>& arguments,
                                    std::optional<Socket> handed) override;
  bool running(Child child) override;
  void stop(Child child, std::chrono::milliseconds grace) override;
  void pause(std::chrono::milliseconds time) override;

  // How long the probe waits for an answer to its connection.
  static constexpr std::chrono::milliseconds kProbeLimit{250};
  // Connections a socket made by listen() queues before they are accepted.
  static constexpr int kListenQueue = 512;

 private:
  // Reaps the child when it has ended; true while it runs. Caller holds mutex_.
  bool poll(pid_t pid);

  std::mutex mutex_;
  // Our children not yet reaped: a pid once reaped may belong to someone else and is never
  // signalled again.
  std::set<pid_t> children_;
};

}  // namespace platform
