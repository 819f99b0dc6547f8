// How the service was started: its address, its files and its sign-in.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace tarvel {

struct ServiceConfig {
  std::string host = "127.0.0.1";
  int port = 8750;
  std::string db_path;
  std::string client_dir;
  // Local sign-in without the identity provider, for one person on their own computer.
  bool local_sign_in = false;
  // That person's name: the real name of the user the service runs as, when it has one.
  std::string local_user_name;
  // Origins allowed to call the service from another origin; the shell's is always allowed.
  std::vector<std::string> allowed_origins = {"tarvel://localhost"};
  // Host names the service answers to besides the loopback names with its port ("name" or
  // "name:port"), for example the name of a reverse proxy in front of it.
  std::vector<std::string> allowed_hosts;
  // How long a whole request may take to arrive, from its first byte.
  std::chrono::milliseconds request_timeout{30000};
  // Threads serving requests whose head has arrived; unset, the connection layer's own number.
  std::optional<std::size_t> workers;
  // The identity provider for the real sign-in (OpenID Connect code exchange).
  std::string issuer;
  std::string client_id;
  std::string client_secret;  // from the environment or a file only
  // PEM certificates of the authorities trusted for the provider's https addresses instead of
  // the system's (a provider with a private authority); empty for the system's own.
  std::string identity_ca_file;
  // How long a sign-in in the browser may spend at the provider before its callback.
  std::chrono::seconds browser_sign_in_life{600};
  // Shown to the client: the product's website and the people-management page (may be empty).
  std::string website = "https://www.tarvel.example";
  std::string manage_url;
  // The address people reach the service at, "https://name[:port]", when it is not what they
  // type into this process's own port: behind a TLS proxy. The provider's redirect address is
  // made from it, and cookies are marked Secure when it is https. Empty: the request's Host
  // over http, as on one computer.
  std::string public_url;
  // How long an invitation to a household budget can be used.
  std::chrono::seconds invitation_life{7 * 24 * 60 * 60};
  // Run the AI's job worker (categorising new transactions); without it no jobs are queued.
  bool ai = true;
};

}  // namespace tarvel
