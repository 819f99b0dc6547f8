/*
 * Runs PosixSystem against the real kernel, with real child processes, loopback sockets, /proc
 * entries and a temporary folder for each test. Most children are ordinary system programs, with
 * /bin/sleep standing in for a long-running service. Tests start a child, look at it from outside
 * through /proc, process groups or the port it holds, and then either stop it or wait for it to
 * end. That waiting goes through running(), which also reaps, so a child reported as ended has no
 * process entry left. The last test needs a process of its own to kill, so it forks one.
 */
#include "platform/posix/posix_system.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace platform {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;

class PosixSystemTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the chosen name over the X's, so this has to be a writable array and not a
    // pointer to a literal.
    char name[] = "/tmp/posix-system-XXXXXX";
    ASSERT_NE(::mkdtemp(name), nullptr);
    folder_ = name;
  }
  void TearDown() override { fs::remove_all(folder_); }

  // A failed start is recorded without ending the test and answers -1. That number is never among
  // the system's children, so running(-1) is false and Ends(-1) returns true at once instead of
  // waiting out its bound.
  System::Child Start(const std::string& program, const std::vector<std::string>& arguments) {
    auto started = system_.start(program, arguments, std::nullopt);
    if (auto* error = std::get_if<Status>(&started)) {
      ADD_FAILURE() << error->message();
      return -1;
    }
    return std::get<System::Child>(started);
  }

  // Waits for the child to end by itself; gives up after a generous bound.
  bool Ends(System::Child child) {
    // 2000 rounds of 5 ms allow at least 10 seconds.
    for (int i = 0; i < 2000; ++i) {
      if (!system_.running(child)) return true;
      system_.pause(std::chrono::milliseconds(5));
    }
    return false;
  }

  // Runs `program` with our standard error going to a file; answers what the file got.
  std::string ErrorOutput(const std::string& program, const std::vector<std::string>& arguments) {
    const std::string file = folder_ + "/stderr.txt";
    const int saved = ::dup(STDERR_FILENO);
    // O_TRUNC empties the file on each call, so a test can call this twice without mixing the
    // outputs.
    const int out = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    ::dup2(out, STDERR_FILENO);
    ::close(out);
    // The child takes descriptor 2 as it is at the fork, so the redirection must be in place
    // before this call.
    const auto child = Start(program, arguments);
    const bool ended = Ends(child);
    ::dup2(saved, STDERR_FILENO);
    ::close(saved);
    EXPECT_TRUE(ended);
    std::ifstream in(file);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

  // Its destructor stops children that are still running, so a test that leaves early through an
  // ASSERT does not leave its child behind.
  PosixSystem system_;
  std::string folder_;
};

// Whether the process is gone or has ended and waits only to be reaped by someone else.
bool Dead(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  if (!stat) return true;
  std::string line;
  std::getline(stat, line);
  // The program name stands in parentheses and may itself contain spaces or parentheses, so the
  // last ')' is the one that counts. In "42 (a) b) Z 1" it is at index 8, and the state letter is
  // two further on, at 10.
  const auto close = line.rfind(')');
  return close != std::string::npos && close + 2 < line.size() && line[close + 2] == 'Z';
}

TEST_F(PosixSystemTest, OwnPathIsThisProgram) {
  EXPECT_EQ(fs::path(system_.own_path()).filename(), "shell_test");
  EXPECT_TRUE(fs::path(system_.own_path()).is_absolute());
}

TEST_F(PosixSystemTest, FilesAndPrograms) {
  const std::string plain = folder_ + "/plain";
  std::ofstream(plain) << "x";
  EXPECT_TRUE(system_.is_file(plain));
  EXPECT_FALSE(system_.is_program(plain));
  EXPECT_TRUE(system_.is_program("/bin/sh"));
  EXPECT_FALSE(system_.is_file(folder_));
  // A folder normally has its execute bit set too, so access() alone would let it pass;
  // is_program() refuses it because is_file() does.
  EXPECT_FALSE(system_.is_program(folder_));
  EXPECT_FALSE(system_.is_file(folder_ + "/missing"));
}

TEST_F(PosixSystemTest, AcceptsOnlyWhereSomethingListens) {
  const int server = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  // The port stays 0, so bind picks a free one and getsockname reads it back below.
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(server, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(::listen(server, 4), 0);
  socklen_t length = sizeof address;
  ::getsockname(server, reinterpret_cast<sockaddr*>(&address), &length);
  const auto port = ntohs(address.sin_port);

  EXPECT_TRUE(system_.accepts("127.0.0.1", port));
  EXPECT_FALSE(system_.accepts("not an address", port));
  ::close(server);
  EXPECT_FALSE(system_.accepts("127.0.0.1", port));
}

TEST_F(PosixSystemTest, AHandedSocketIsTheChildsDescriptor3AndLivesAsLongAsTheChild) {
  auto made = system_.listen("127.0.0.1", 0);
  ASSERT_TRUE(std::holds_alternative<System::Socket>(made)) << std::get<Status>(made).message();
  const int socket = std::get<System::Socket>(made);
  sockaddr_in address{};
  socklen_t length = sizeof address;
  ASSERT_EQ(::getsockname(socket, reinterpret_cast<sockaddr*>(&address), &length), 0);
  const auto port = ntohs(address.sin_port);
  struct stat ours {};
  ASSERT_EQ(::fstat(socket, &ours), 0);
  // Connections wait in its queue before anyone accepts them.
  EXPECT_TRUE(system_.accepts("127.0.0.1", port));
  // The port is taken while it listens.
  EXPECT_TRUE(std::holds_alternative<Status>(system_.listen("127.0.0.1", port)));

  auto started = system_.start("/bin/sleep", {"30"}, socket);
  ASSERT_TRUE(std::holds_alternative<System::Child>(started))
      << std::get<Status>(started).message();
  const auto child = std::get<System::Child>(started);
  struct stat theirs {};
  // start() returns only once exec has closed the report pipe, so the child's descriptors are
  // already final here and no waiting is needed.
  ASSERT_EQ(::stat(("/proc/" + std::to_string(child) + "/fd/3").c_str(), &theirs), 0);
  EXPECT_EQ(theirs.st_ino, ours.st_ino);
  // Our copy is closed, so the socket goes when the child does.
  EXPECT_EQ(::fcntl(socket, F_GETFD), -1);
  EXPECT_TRUE(system_.accepts("127.0.0.1", port));
  system_.stop(child, std::chrono::milliseconds(1000));
  EXPECT_FALSE(system_.accepts("127.0.0.1", port));
}

TEST_F(PosixSystemTest, AHandedSocketIsClosedWhenTheProgramCannotRun) {
  auto made = system_.listen("127.0.0.1", 0);
  ASSERT_TRUE(std::holds_alternative<System::Socket>(made));
  const int socket = std::get<System::Socket>(made);
  sockaddr_in address{};
  socklen_t length = sizeof address;
  ASSERT_EQ(::getsockname(socket, reinterpret_cast<sockaddr*>(&address), &length), 0);
  // The fork succeeds and only exec fails, so two copies of the socket have to go: the child's
  // when it exits and ours inside start().
  EXPECT_TRUE(std::holds_alternative<Status>(system_.start(folder_ + "/missing", {}, socket)));
  EXPECT_FALSE(system_.accepts("127.0.0.1", ntohs(address.sin_port)));
}

TEST_F(PosixSystemTest, ArgumentsReachTheProgramAsTheyAreWithNoShellBetween) {
  // Through a shell this would make "a" in the folder and "b" elsewhere, and run the rest.
  const std::string odd = folder_ + "/a b;exit 3 $(exit 4) *";
  EXPECT_TRUE(Ends(Start("/usr/bin/touch", {odd})));
  std::vector<std::string> made;
  for (const auto& entry : fs::directory_iterator(folder_)) made.push_back(entry.path().string());
  // The file must be the folder's only entry, so ErrorOutput, which puts its own file there,
  // cannot be used in this test.
  EXPECT_THAT(made, ElementsAre(odd));
}

TEST_F(PosixSystemTest, TheChildsOutputGoesToOurErrorStreamAndItGetsNoDescriptorOfOurs) {
  EXPECT_EQ(ErrorOutput("/bin/echo", {"to standard output"}), "to standard output\n");

  // A descriptor that would otherwise be inherited, such as the single-instance lock.
  const int ours = ::fcntl(STDERR_FILENO, F_DUPFD, 50);
  ASSERT_GE(ours, 50);
  const std::string listed = ErrorOutput("/bin/ls", {"/proc/self/fd"});
  ::close(ours);
  std::vector<std::string> fds;
  std::istringstream lines(listed);
  for (std::string line; std::getline(lines, line);) fds.push_back(line);
  // Shows that the listing worked; an empty one would satisfy the next check for nothing.
  EXPECT_THAT(fds, ::testing::Contains("2"));
  EXPECT_THAT(fds, Not(::testing::Contains(std::to_string(ours))));
}

TEST_F(PosixSystemTest, TheChildHasItsOwnProcessGroupAndStops) {
  const auto child = Start("/bin/sleep", {"30"});
  // start() sets the group from the parent as well, so it exists by the time start() returns.
  EXPECT_EQ(::getpgid(child), child);
  EXPECT_TRUE(system_.running(child));
  system_.stop(child, std::chrono::milliseconds(3000));
  EXPECT_FALSE(system_.running(child));
  // Reaped: the number is no longer ours.
  EXPECT_NE(::waitpid(child, nullptr, WNOHANG), child);
}

TEST_F(PosixSystemTest, AChildThatIgnoresTheRequestIsEndedAfterTheGrace) {
  const std::string ready = folder_ + "/ready";
  // The word after the script becomes $0, which carries the path in without quoting. An ignored
  // signal stays ignored across exec, so sleep ignores SIGTERM too, under the same pid.
  const auto child = Start("/bin/sh", {"-c", "trap '' TERM; touch \"$0\"; exec sleep 30", ready});
  // The file appears only after the trap is set; stopping earlier could end the shell with SIGTERM
  // and never reach SIGKILL.
  for (int i = 0; i < 2000 && !fs::exists(ready); ++i) system_.pause(std::chrono::milliseconds(5));
  ASSERT_TRUE(fs::exists(ready));
  system_.stop(child, std::chrono::milliseconds(100));
  EXPECT_FALSE(system_.running(child));
  // Signal 0 only asks whether the process exists; an unreaped one would still count.
  EXPECT_NE(::kill(child, 0), 0);
}

TEST_F(PosixSystemTest, AProgramThatCannotRunIsAnError) {
  auto started = system_.start(folder_ + "/missing", {}, std::nullopt);
  ASSERT_TRUE(std::holds_alternative<Status>(started));
  // The text comes from the errno that the child sent back through the report pipe.
  EXPECT_THAT(std::get<Status>(started).message(), HasSubstr("No such file or directory"));
}

TEST_F(PosixSystemTest, TheChildEndsWhenThisProgramIsKilled) {
  // A stand-in for the shell that starts a child and dies without stopping it.
  int pipe_fds[2];
  ASSERT_EQ(::pipe(pipe_fds), 0);
  const pid_t shell = ::fork();
  ASSERT_GE(shell, 0);
  if (shell == 0) {
    auto* system = new PosixSystem();  // never destroyed: the process just dies
    auto started = system->start("/bin/sleep", {"30"}, std::nullopt);
    const pid_t child =
        std::holds_alternative<System::Child>(started) ? std::get<System::Child>(started) : -1;
    [[maybe_unused]] auto written = ::write(pipe_fds[1], &child, sizeof child);
    ::kill(::getpid(), SIGKILL);
  }
  ::close(pipe_fds[1]);
  pid_t child = -1;
  // Our write end is closed by now, so if the forked process dies early this read ends instead of
  // blocking.
  ASSERT_EQ(::read(pipe_fds[0], &child, sizeof child), static_cast<ssize_t>(sizeof child));
  ::close(pipe_fds[0]);
  ::waitpid(shell, nullptr, 0);
  ASSERT_GT(child, 0);
  bool dead = false;
  // The sleeper is not a child of system_, whose running() would answer false straight away, so
  // /proc is asked instead.
  for (int i = 0; i < 2000 && !(dead = Dead(child)); ++i) {
    system_.pause(std::chrono::milliseconds(5));
  }
  EXPECT_TRUE(dead);
  if (!dead) ::kill(child, SIGKILL);
}

}  // namespace
}  // namespace platform
