/*
 * Runs the processes a load test needs: the service itself, and nginx in front of it over TLS. The
 * nginx configuration takes its upstream and location blocks from the packaged example site, so
 * the proxying measured is the one the example gives. Each constructor returns only when its
 * process is ready, nginx by accepting a connection and the service by printing its port, and each
 * destructor signals the process and waits for its end. The service comes first, because nginx is
 * given its port, and the certificate's key must lie beside the certificate.
 */
#include "proxy_process.h"

#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

// Declared by hand, as POSIX asks; children get this process's environment.
extern char** environ;

namespace household {

namespace {

// Starts a program without waiting for it; the caller must reap the pid. The first argument is a
// full path, as PATH is not searched. With stdout_to at -1 the child shares our standard output.
pid_t spawn(std::vector<std::string> args, int stdout_to = -1) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (stdout_to >= 0) posix_spawn_file_actions_adddup2(&actions, stdout_to, 1);
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) throw std::runtime_error("cannot start " + args[0]);
  return pid;
}

// Repeats when a signal interrupts the wait, so pid must be a child not yet waited for. Gives the
// exit code, or -1 if a signal ended the child.
int wait_for(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Only tries a TCP connection on the loopback address, with no TLS handshake: it tells that
// something listens there, not what.
bool answers(int port) {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<std::uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  ::close(fd);
  return ok;
}

// A block of the example site that starts with `head`, with `usual` in it replaced by `instead`.
std::string site_block(const std::string& head, const std::string& usual,
                       const std::string& instead) {
  std::ifstream in(std::string(TARVEL_SOURCE_DIR) + "/packaging/nginx-tarvel-budget.conf");
  std::stringstream text;
  text << in.rdbuf();
  const std::string site = text.str();
  const auto start = site.find(head);
  // The block ends at the first closing brace, so it can't hold a nested one.
  const auto end = site.find('}', start);
  // A missing head leaves the block empty, so the search for `usual` fails as well and the one
  // check below covers both cases.
  std::string block = start == std::string::npos ? "" : site.substr(start, end - start + 1);
  const auto at = block.find(usual);
  if (at == std::string::npos) throw std::runtime_error("no " + usual + " in the example site");
  return block.replace(at, usual.size(), instead);
}

// The example site's `upstream tarvel_budget { ... }`, pointed at `upstream`, and its
// `location / { ... }`, which passes requests there.
std::string site_upstream(int upstream) {
  return site_block("upstream tarvel_budget {", "server 127.0.0.1:8750;",
                    "server 127.0.0.1:" + std::to_string(upstream) + ";");
}

std::string site_location() {
  const std::string pass = "proxy_pass http://tarvel_budget;";
  // Replacing the line by itself changes nothing, but makes sure the example still passes requests
  // to that upstream.
  return site_block("location / {", pass, pass);
}

}  // namespace

// Makes a self-signed certificate valid for one day, with its key beside it. The key has no
// passphrase, so nginx can start unattended, and the alternative name is what clients check
// "localhost" against.
std::string make_certificate(const std::string& dir) {
  const std::string cert = dir + "/cert.pem";
  pid_t pid = spawn({"/usr/bin/openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout",
                     dir + "/key.pem", "-out", cert, "-days", "1", "-subj", "/CN=localhost",
                     "-addext", "subjectAltName=DNS:localhost"});
  if (wait_for(pid) != 0) throw std::runtime_error("openssl could not make a certificate");
  return cert;
}

// Binding to port 0 makes the system pick a free port, which getsockname then reads back. The port
// is not held after the return, so it should be put to use soon.
int free_port() {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof addr;
  ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &size);
  ::close(fd);
  return ntohs(addr.sin_port);
}

ProxyProcess::ProxyProcess(const std::string& dir, int port, int upstream,
                           const std::string& certificate) {
  // For "/tmp/x/cert.pem" this is "/tmp/x/key.pem", so the certificate's path must include its
  // folder.
  const std::string key = certificate.substr(0, certificate.rfind('/')) + "/key.pem";
  const std::string conf = dir + "/nginx.conf";
  // The stream is a temporary, closed at the end of this statement, so the file is complete before
  // nginx reads it. With "daemon off" nginx stays the process we started, which the signals and
  // waits rely on. Run as root, its workers would otherwise switch to a user who can't enter a
  // folder made by mkdtemp.
  std::ofstream(conf) << (getuid() == 0 ? "user root;\n" : "") << "daemon off;\n"
                      << "worker_processes auto;\n"
                      << "pid " << dir << "/nginx.pid;\n"
                      << "error_log " << dir << "/nginx-error.log warn;\n"
                      << "events { worker_connections 1024; }\n"
                      << "http {\n"
                      << "  access_log off;\n"
                      << "  client_body_temp_path " << dir << "/body;\n"
                      << "  proxy_temp_path " << dir << "/proxy;\n"
                      << "  fastcgi_temp_path " << dir << "/fastcgi;\n"
                      << "  uwsgi_temp_path " << dir << "/uwsgi;\n"
                      << "  scgi_temp_path " << dir << "/scgi;\n"
                      << "  " << site_upstream(upstream) << "\n"
                      << "  server {\n"
                      << "    listen 127.0.0.1:" << port << " ssl http2;\n"
                      << "    server_name localhost;\n"
                      << "    ssl_certificate " << certificate << ";\n"
                      << "    ssl_certificate_key " << key << ";\n"
                      << "    " << site_location() << "\n"
                      << "  }\n"
                      << "}\n";
  pid_ = spawn({"/usr/sbin/nginx", "-p", dir, "-c", conf, "-e", dir + "/nginx-error.log"});
  // Tries every 50 ms for about ten seconds, and gives up at once if nginx has already exited. No
  // destructor runs for a constructor that throws, so nginx has to be stopped here.
  for (int tries = 0; !answers(port); ++tries) {
    int status = 0;
    if (tries > 200 || ::waitpid(pid_, &status, WNOHANG) == pid_) {
      ::kill(pid_, SIGTERM);
      throw std::runtime_error("nginx did not start; see " + dir + "/nginx-error.log");
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

// SIGQUIT lets nginx finish the requests in hand before it exits.
ProxyProcess::~ProxyProcess() {
  ::kill(pid_, SIGQUIT);
  wait_for(pid_);
}

ServiceProcess::ServiceProcess(const std::string& binary, const std::vector<std::string>& args) {
  int out[2];
  if (::pipe(out) != 0) throw std::runtime_error("pipe failed");
  // Port 0 leaves the choice of port to the system; the service's first line of output tells which
  // it got.
  std::vector<std::string> all = {binary, "--port", "0"};
  all.insert(all.end(), args.begin(), args.end());
  pid_ = spawn(all, out[1]);
  ::close(out[1]);
  // Reads up to the first newline. Our copy of the write end is closed, so a service that exits
  // without a full line ends the loop too.
  std::string said;
  char c;
  while (said.find('\n') == std::string::npos && ::read(out[0], &c, 1) == 1) said += c;
  ::close(out[0]);
  // The port follows the last colon, as the address may hold others; stoi stops at the newline
  // after the digits.
  const auto colon = said.rfind(':');
  if (said.find("listening on") == std::string::npos || colon == std::string::npos) {
    throw std::runtime_error("the service did not start: " + said);
  }
  port_ = std::stoi(said.substr(colon + 1));
}

// Waiting after the signal means the service has let go of its database and port when this
// returns.
ServiceProcess::~ServiceProcess() {
  ::kill(pid_, SIGTERM);
  wait_for(pid_);
}

}  // namespace household
