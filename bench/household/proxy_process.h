// nginx in front of a service for the household bench: a configuration in a folder of the
// bench's own, the proxying taken from the example site in packaging/, a certificate made for
// the run, an unprivileged port, no system service.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace household {

// A self-signed certificate for "localhost" in `dir`: answers the certificate's path (the key
// is beside it).
std::string make_certificate(const std::string& dir);

class ProxyProcess {
 public:
  // nginx on 127.0.0.1:`port` with TLS, passing everything to 127.0.0.1:`upstream`.
  ProxyProcess(const std::string& dir, int port, int upstream, const std::string& certificate);
  ~ProxyProcess();
  ProxyProcess(const ProxyProcess&) = delete;
  ProxyProcess& operator=(const ProxyProcess&) = delete;

 private:
  pid_t pid_ = 0;
};

// A port nothing listens on now.
int free_port();

// The service binary as a child process on a free port, with more arguments.
class ServiceProcess {
 public:
  ServiceProcess(const std::string& binary, const std::vector<std::string>& args);
  ~ServiceProcess();
  ServiceProcess(const ServiceProcess&) = delete;
  ServiceProcess& operator=(const ServiceProcess&) = delete;
  int port() const { return port_; }

 private:
  pid_t pid_ = 0;
  int port_ = 0;
};

}  // namespace household
