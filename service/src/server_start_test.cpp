// Starting the service: one service per port, and a second start on a taken port fails
// clearly instead of sharing the port.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <csignal>
#include <filesystem>
#include <fstream>

#include "testing/test_service.h"

// Checks startup from two sides: Service objects built inside the test process, and the service
// binary run as a child process. run_binary gathers the child's output and exit status into an
// Exit, and the tests match error text and status against it. A child that begins to listen is
// stopped at once, so a start that succeeds does not leave the test waiting. The tests that need
// files make their own temporary directory.
extern char** environ;

namespace tarvel {
namespace {

using testing::TestService;

struct Exit {
  // The exit code, or -1 when the process did not end by exiting, for example when a signal killed
  // it.
  int status = -1;
  std::string output;  // standard output and error
  bool started = false;
};

// Runs the service binary with these arguments until it ends, or until it says it listens
// (then it is stopped); answers how it ended and what it wrote.
Exit run_binary(const std::vector<std::string>& args) {
  int pipe_fds[2];
  if (::pipe(pipe_fds) != 0) throw std::runtime_error("pipe failed");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Both output streams go into the one pipe, so a message is found whichever stream the program
  // writes it to.
  posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], 2);
  posix_spawn_file_actions_addclose(&actions, pipe_fds[0]);
  posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], 1);
  std::vector<std::string> all = {TARVEL_SERVICE_BINARY};
  all.insert(all.end(), args.begin(), args.end());
  std::vector<char*> argv;
  // These pointers reach into the strings of `all`, which must stay unchanged until the spawn has
  // returned.
  for (auto& a : all) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(pipe_fds[1]);
  if (rc != 0) throw std::runtime_error("cannot start the service binary");
  Exit result;
  std::array<char, 4096> buf;
  ssize_t n = 0;
  // Reading ends at 0, which comes only when no process holds the write end; that is why the
  // parent closed its own copy first.
  while ((n = ::read(pipe_fds[0], buf.data(), buf.size())) > 0) {
    result.output.append(buf.data(), static_cast<std::size_t>(n));
    // The whole output so far is searched, not just the last piece, because the words may be split
    // across two reads.
    if (result.output.find("listening on") != std::string::npos) {
      result.started = true;
      ::kill(pid, SIGTERM);
      break;
    }
  }
  ::close(pipe_fds[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

TEST(ServerStartTest, ASecondServiceCannotBindTheSamePort) {
  TestService first;
  ServiceConfig config;
  config.port = first.port();
  config.db_path = first.db_path();
  Service second(config);
  EXPECT_EQ(second.bind(), -1);
  EXPECT_NE(second.bind_error().find("already in use"), std::string::npos) << second.bind_error();
  // The first one still answers every request.
  for (int i = 0; i < 20; ++i) EXPECT_EQ(first.call("GET", "/api/auth/app-config").status, 200);
}

TEST(ServerStartTest, ASecondStartOfTheProgramFailsWithAClearMessage) {
  TestService first;
  // mkdtemp writes the chosen name over the X's, so this must be a writable array.
  char dir[] = "/tmp/tarvel-second-start-XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  // The second start gets a database path of its own, so the two processes share nothing but the
  // port.
  Exit second = run_binary(
      {"--port", std::to_string(first.port()), "--db", std::string(dir) + "/budget.sqlite"});
  std::filesystem::remove_all(dir);
  EXPECT_FALSE(second.started);
  EXPECT_NE(second.status, 0);
  EXPECT_NE(second.output.find("cannot listen on 127.0.0.1:" + std::to_string(first.port()) +
                               ": the port is already in use"),
            std::string::npos)
      << second.output;
  EXPECT_EQ(first.call("GET", "/api/auth/app-config").status, 200);
}

TEST(ServerStartTest, LocalSignInRunsOnlyOnALoopbackAddress) {
  char dir[] = "/tmp/tarvel-local-sign-in-XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  const std::string db = std::string(dir) + "/budget.sqlite";
  for (const char* host : {"0.0.0.0", "192.0.2.10", "::"}) {
    SCOPED_TRACE(host);
    ServiceConfig config;
    config.host = host;
    config.port = 0;
    config.db_path = db;
    config.local_sign_in = true;
    // The constructor itself refuses, before any bind, so the host need not be an address of this
    // machine.
    EXPECT_THROW(Service{config}, std::invalid_argument);
  }
  Exit exposed = run_binary({"--host", "0.0.0.0", "--port", "0", "--db", db, "--local-sign-in"});
  EXPECT_FALSE(exposed.started);
  EXPECT_NE(exposed.status, 0);
  EXPECT_NE(exposed.output.find("--local-sign-in needs the service to listen on a loopback "
                                "address (127.0.0.1, ::1 or localhost), not 0.0.0.0"),
            std::string::npos)
      << exposed.output;
  // Without local sign-in any address may be used; on loopback local sign-in is allowed.
  for (const char* host : {"127.0.0.1", "localhost", "::1"}) {
    ServiceConfig config;
    config.host = host;
    config.port = 0;
    config.db_path = db;
    config.local_sign_in = true;
    // Only construction is tested; nothing is bound, so the machine need not offer ::1.
    EXPECT_NO_THROW(Service{config}) << host;
  }
  std::filesystem::remove_all(dir);
}

TEST(ServerStartTest, HelpSaysHowToStartTheServiceAndEndsAtOnce) {
  Exit help = run_binary({"--help"});
  EXPECT_EQ(help.status, 0);
  for (const char* option : {"--config FILE", "--identity-ca-file FILE", "--issuer URL",
                             "--local-sign-in", "/auth/callback"}) {
    EXPECT_NE(help.output.find(option), std::string::npos) << option;
  }
}

TEST(ServerStartTest, TheProgramTakesItsOptionsFromAConfigurationFile) {
  char dir[] = "/tmp/tarvel-config-start-XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  const std::string conf = std::string(dir) + "/service.conf";
  // The temporary stream closes at the end of the statement, so the file is complete before the
  // program reads it.
  std::ofstream(conf) << "# a first run\nport = 0\ndb = budget.sqlite\nlocal-sign-in = true\n";
  Exit started = run_binary({"--config", conf});
  EXPECT_TRUE(started.started) << started.output;
  // The database is made beside the file that names it.
  EXPECT_TRUE(std::filesystem::exists(std::string(dir) + "/budget.sqlite"));
  std::ofstream(conf) << "port = 0\ncolour = blue\n";
  Exit refused = run_binary({"--config", conf, "--db", std::string(dir) + "/budget.sqlite"});
  std::filesystem::remove_all(dir);
  EXPECT_FALSE(refused.started);
  EXPECT_EQ(refused.status, 2);
  EXPECT_NE(refused.output.find(conf + " line 2: unknown option colour"), std::string::npos)
      << refused.output;
}

}  // namespace
}  // namespace tarvel
