// A listening socket handed to the service program by whoever starts it (the desktop shell):
// calls made before the service runs wait in that socket's queue and are answered once it
// serves, instead of being refused.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <csignal>
#include <filesystem>
#include <string>
#include <vector>

extern char** environ;

namespace tarvel {
namespace {

// How long a read waits before the test gives up on an answer (a bound, not a measure).
constexpr int kAnswerBoundMs = 60000;

struct Listening {
  int fd = -1;
  int port = 0;
};

Listening listen_on_loopback() {
  Listening made;
  made.fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (made.fd < 0 || ::bind(made.fd, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
      ::listen(made.fd, 16) != 0 ||
      ::getsockname(made.fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    throw std::runtime_error("cannot listen on loopback");
  }
  made.port = ntohs(address.sin_port);
  return made;
}

int connect_to(int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    throw std::runtime_error("cannot connect");
  }
  return fd;
}

// Reads until the peer closes, the bound runs out or the read fails.
std::string read_all(int fd) {
  std::string text;
  std::array<char, 4096> buffer;
  for (;;) {
    pollfd waiting{fd, POLLIN, 0};
    if (::poll(&waiting, 1, kAnswerBoundMs) != 1) break;
    const ssize_t got = ::read(fd, buffer.data(), buffer.size());
    if (got <= 0) break;
    text.append(buffer.data(), static_cast<std::size_t>(got));
  }
  return text;
}

struct Program {
  pid_t pid = -1;
  int output = -1;  // its standard output and error
};

// Starts the service program with `handed` as its descriptor 3 and these arguments.
Program start_with_descriptor(int handed, const std::vector<std::string>& args) {
  int pipe_fds[2];
  if (::pipe2(pipe_fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], 1);
  posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], 2);
  posix_spawn_file_actions_adddup2(&actions, handed, 3);
  std::vector<std::string> all = {TARVEL_SERVICE_BINARY};
  all.insert(all.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& a : all) argv.push_back(a.data());
  argv.push_back(nullptr);
  Program program;
  const int rc = posix_spawn(&program.pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(pipe_fds[1]);
  if (rc != 0) throw std::runtime_error("cannot start the service binary");
  program.output = pipe_fds[0];
  return program;
}

int end_program(const Program& program) {
  ::kill(program.pid, SIGTERM);
  int status = 0;
  ::waitpid(program.pid, &status, 0);
  ::close(program.output);
  return status;
}

class HandedSocketTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char dir[] = "/tmp/tarvel-handed-socket-XXXXXX";
    ASSERT_NE(::mkdtemp(dir), nullptr);
    dir_ = dir;
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  std::string db() const { return dir_ + "/budget.sqlite"; }

  std::string dir_;
};

TEST_F(HandedSocketTest, ACallMadeBeforeTheServiceRunsIsAnsweredOnceItServes) {
  const Listening socket = listen_on_loopback();
  // The call is made, and waits, before the service program even starts.
  const int client = connect_to(socket.port);
  const std::string request =
      "GET /api/auth/app-config HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(socket.port) +
      "\r\nConnection: close\r\n\r\n";
  ASSERT_EQ(::write(client, request.data(), request.size()), static_cast<ssize_t>(request.size()));

  const Program service = start_with_descriptor(
      socket.fd, {"--host", "127.0.0.1", "--port", std::to_string(socket.port), "--listen-fd", "3",
                  "--db", db()});
  // The service holds the only copy now: were it to end, the call would be refused.
  ::close(socket.fd);

  const std::string answer = read_all(client);
  ::close(client);
  end_program(service);
  EXPECT_EQ(answer.rfind("HTTP/1.1 200", 0), 0u) << answer;
}

TEST_F(HandedSocketTest, ADescriptorThatIsNotListeningStopsTheServiceWithAClearMessage) {
  const int not_listening = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(not_listening, 0);
  const Program service =
      start_with_descriptor(not_listening, {"--port", "8750", "--listen-fd", "3", "--db", db()});
  ::close(not_listening);
  const std::string output = read_all(service.output);
  int status = 0;
  ::waitpid(service.pid, &status, 0);
  ::close(service.output);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) != 0) << output;
  EXPECT_NE(output.find("descriptor 3 is not a listening socket"), std::string::npos) << output;
}

}  // namespace
}  // namespace tarvel
