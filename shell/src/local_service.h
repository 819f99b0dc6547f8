// The local budget service, started for the user when the app's built-in service origin is a
// loopback address that nobody answers on, and stopped again when the app ends.
#pragma once

#include <chrono>
#include <cstdint>
#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/services.h"

namespace shell {

// The service program's name, beside the shell when installed (/usr/bin) and in the build tree's
// service folder beside the shell's own (build/shell, build/service).
inline constexpr char kServiceProgram[] = "tarvel-budget-service";
// The descriptor the service finds its listening socket at (its --listen-fd).
inline constexpr int kHandedDescriptor = platform::System::kHandedDescriptor;

// Where a loopback service origin points: the addresses to probe (localhost has two), the address
// to start the service on, and the port.
struct LoopbackOrigin {
  std::vector<std::string> probe;
  std::string listen;
  std::uint16_t port = 0;
  bool operator==(const LoopbackOrigin&) const = default;
};

// For an http origin on 127.0.0.1, [::1] or localhost with an explicit port; nothing otherwise.
std::optional<LoopbackOrigin> ParseLoopbackOrigin(std::string_view origin);

// The service program to start, from the shell's own path; nothing when there is none.
std::optional<std::string> FindServiceProgram(platform::System& system);

// The service's arguments: where to listen, then the user's service configuration file when there
// is one, else local sign-in. The data stays where the service keeps it by default.
std::vector<std::string> ServiceArguments(platform::System& system, const LoopbackOrigin& origin);

class LocalService {
 public:
  enum class Outcome {
    kNotLoopback,  // the origin is not ours to start
    kAnswering,    // something already answers there: it is used and left alone
    kNoProgram,
    kStartFailed,
    kHandedOver,  // started on a socket made here: calls wait in its queue until it serves
    kStarted,     // started on its own (the port could not be had here), and it answers
    kNoAnswer,    // started, but it did not answer in time (or ended): the client shows its error
  };

  struct Limits {
    // How long start-up waits for a service that makes its own socket, and how often it looks.
    std::chrono::milliseconds wait{5000};
    std::chrono::milliseconds poll{25};
    // How long the service has to end after being asked, before it is ended outright.
    std::chrono::milliseconds grace{3000};
  };

  explicit LocalService(platform::System& system) : LocalService(system, Limits{}) {}
  LocalService(platform::System& system, Limits limits) : system_(system), limits_(limits) {}
  // Stops the service this shell started, if any.
  ~LocalService() { stop(); }
  LocalService(const LocalService&) = delete;
  LocalService& operator=(const LocalService&) = delete;

  // Makes sure something answers at `origin`, starting the service when it is ours to start.
  // Returns at once when the service got a socket made here; otherwise waits (bounded) until it
  // answers. Errors go to `err`; none of them stops the app.
  Outcome ensure(std::string_view origin, std::ostream& err);
  // Stops the service this shell started; a service someone else started is never touched.
  void stop();

 private:
  platform::System& system_;
  Limits limits_;
  std::optional<platform::System::Child> child_;
};

}  // namespace shell
