// Which Host names and Origins the service answers to. The service listens on loopback, yet
// any website can make the browser send it requests: with a name rebound to 127.0.0.1 (DNS
// rebinding) the page's own Host reaches us, and with a form or fetch from another site its
// Origin does. Only our own names and allowed origins pass.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tarvel {

// A literal loopback name: "localhost", an IPv4 address in 127.0.0.0/8, or "::1" (brackets
// allowed). Names that merely resolve to loopback do not count.
bool is_loopback_name(std::string_view name);

// Splits a Host header value, "name", "name:port" or "[v6]:port", into its lower-case name
// (brackets kept) and port (-1 when absent); false when it is not of that form.
bool split_host(std::string_view host, std::string& name, int& port);

struct HostRules {
  int port = 0;                            // the port the service answers on
  std::string listen_host;                 // the configured listening address
  std::vector<std::string> allowed_hosts;  // extra names, "name" or "name:port"
};

// The loopback names (127.0.0.1, localhost, [::1]) and the listening address with our port,
// and the configured names (any port unless the entry names one).
bool host_allowed(std::string_view host, const HostRules& rules);

// An Origin that may change data with the browser's cookie: the service's own origin (the
// request's Host, over http or https) or one of the allowed origins.
bool origin_allowed(std::string_view origin, std::string_view host,
                    const std::vector<std::string>& allowed_origins);

}  // namespace tarvel
