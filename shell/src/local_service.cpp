#include "local_service.h"

#include <filesystem>
#include <ostream>
#include <utility>
#include <variant>

#include "url.h"

namespace shell {

std::optional<LoopbackOrigin> ParseLoopbackOrigin(std::string_view origin) {
  const auto parsed = url::parse(origin);
  if (!parsed || parsed.url->scheme() != "http") return std::nullopt;
  const url::Url& address = *parsed.url;
  const auto port = address.port_number();
  if (!port) return std::nullopt;
  const std::string_view host = address.hostname_view();
  if (address.host_kind() == url::HostKind::kIPv4 && host == "127.0.0.1") {
    return LoopbackOrigin{.probe = {"127.0.0.1"}, .listen = "127.0.0.1", .port = *port};
  }
  if (address.host_kind() == url::HostKind::kIPv6 && host == "[::1]") {
    // The page asks [::1]: a service on 127.0.0.1 would not be reached there.
    return LoopbackOrigin{.probe = {"::1"}, .listen = "::1", .port = *port};
  }
  if (address.host_kind() == url::HostKind::kDomain && host == "localhost") {
    // The webview tries both loopback addresses for localhost; either answering will do.
    return LoopbackOrigin{.probe = {"127.0.0.1", "::1"}, .listen = "127.0.0.1", .port = *port};
  }
  return std::nullopt;
}

std::optional<std::string> FindServiceProgram(platform::System& system) {
  const std::string own = system.own_path();
  if (own.empty()) return std::nullopt;
  const std::filesystem::path folder = std::filesystem::path(own).parent_path();
  for (const auto& candidate :
       {folder / kServiceProgram, folder / ".." / "service" / kServiceProgram}) {
    const std::string path = candidate.lexically_normal().string();
    if (system.is_program(path)) return path;
  }
  return std::nullopt;
}

namespace {

// The user's configuration folder as the XDG base directories define it: $XDG_CONFIG_HOME when
// it is an absolute path, else ~/.config. Nothing when neither can be told.
std::optional<std::filesystem::path> ConfigFolder(platform::System& system) {
  if (auto config = system.environment("XDG_CONFIG_HOME"); config && config->starts_with('/')) {
    return std::filesystem::path(*config);
  }
  if (auto home = system.environment("HOME"); home && home->starts_with('/')) {
    return std::filesystem::path(*home) / ".config";
  }
  return std::nullopt;
}

bool Answers(platform::System& system, const LoopbackOrigin& origin) {
  for (const auto& address : origin.probe) {
    if (system.accepts(address, origin.port)) return true;
  }
  return false;
}

}  // namespace

std::vector<std::string> ServiceArguments(platform::System& system, const LoopbackOrigin& origin) {
  std::vector<std::string> arguments = {"--host", origin.listen, "--port",
                                        std::to_string(origin.port)};
  const auto folder = ConfigFolder(system);
  const auto config = folder ? (*folder / "tarvel-budget" / "service.conf").string() : "";
  if (!config.empty() && system.is_file(config)) {
    arguments.insert(arguments.end(), {"--config", config});
  } else {
    // With no configuration of the user's own, the service is the no-account local one.
    arguments.emplace_back("--local-sign-in");
  }
  return arguments;
}

// The shell starts the service itself rather than leaving it to a systemd user unit with socket
// activation: this works with or without a systemd user session (containers, the CI machine, other
// init systems), stops with the app instead of lingering, and is one place to test. It borrows
// socket activation's one trick, though: the shell makes the listening socket and hands it to the
// service, so the window need not wait for the service. The page's first calls wait in the
// socket's queue until the service serves them; should the service end instead, the socket
// closes with it and the calls fail, and the page says it cannot reach the service.
LocalService::Outcome LocalService::ensure(std::string_view origin, std::ostream& err) {
  const auto loopback = ParseLoopbackOrigin(origin);
  if (!loopback) return Outcome::kNotLoopback;
  if (Answers(system_, *loopback)) return Outcome::kAnswering;
  const auto program = FindServiceProgram(system_);
  if (!program) return Outcome::kNoProgram;

  auto arguments = ServiceArguments(system_, *loopback);
  auto socket = system_.listen(loopback->listen, loopback->port);
  if (std::holds_alternative<platform::System::Socket>(socket)) {
    arguments.insert(arguments.end(), {"--listen-fd", std::to_string(kHandedDescriptor)});
    auto started = system_.start(*program, arguments, std::get<platform::System::Socket>(socket));
    if (auto* error = std::get_if<platform::Status>(&started)) {
      err << error->message() << "\n";
      return Outcome::kStartFailed;
    }
    child_ = std::get<platform::System::Child>(started);
    return Outcome::kHandedOver;
  }

  // The port is taken, yet nothing answered the probe: the service tries for itself, and says
  // why it cannot listen if it cannot.
  auto started = system_.start(*program, arguments, std::nullopt);
  if (auto* error = std::get_if<platform::Status>(&started)) {
    err << error->message() << "\n";
    return Outcome::kStartFailed;
  }
  child_ = std::get<platform::System::Child>(started);

  // Until it answers, it ends, or the wait is over; then the page loads either way.
  for (auto waited = std::chrono::milliseconds(0); waited < limits_.wait; waited += limits_.poll) {
    if (Answers(system_, *loopback)) return Outcome::kStarted;
    if (!system_.running(*child_)) break;
    system_.pause(limits_.poll);
  }
  if (Answers(system_, *loopback)) return Outcome::kStarted;
  err << *program << " did not answer at " << origin << "\n";
  return Outcome::kNoAnswer;
}

void LocalService::stop() {
  if (!child_) return;
  system_.stop(*child_, limits_.grace);
  child_.reset();
}

}  // namespace shell
