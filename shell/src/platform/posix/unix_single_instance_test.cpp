#include "platform/posix/unix_single_instance.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <future>
#include <thread>

namespace platform {
namespace {

namespace fs = std::filesystem;

class UnixSingleInstanceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char name[] = "/tmp/single-instance-XXXXXX";
    ASSERT_NE(::mkdtemp(name), nullptr);
    folder_ = name;
  }
  void TearDown() override { fs::remove_all(folder_); }

  // A first copy whose socket fd the test polls itself.
  std::unique_ptr<UnixSingleInstance> First(std::vector<StartMessage>& received) {
    auto first = std::make_unique<UnixSingleInstance>(
        [this](int fd, std::function<void()> on_readable) {
          fd_ = fd;
          on_readable_ = std::move(on_readable);
        },
        folder_);
    auto claim = first->claim("app.test", {"/first", {"/bin/app"}},
                              [&received](const StartMessage& m) { received.push_back(m); });
    EXPECT_EQ(std::get<SingleInstance::Claim>(claim), SingleInstance::Claim::kFirst);
    return first;
  }

  // Runs the first copy's side until `done` is ready, as its event loop would.
  template <typename T>
  T Serve(std::future<T>& done) {
    while (done.wait_for(std::chrono::seconds(0)) != std::future_status::ready) {
      pollfd p{.fd = fd_, .events = POLLIN, .revents = 0};
      if (::poll(&p, 1, 50) > 0) on_readable_();
    }
    return done.get();
  }

  std::string folder_;
  int fd_ = -1;
  std::function<void()> on_readable_;
};

TEST_F(UnixSingleInstanceTest, LaterCopyDeliversItsMessageAndIsTold) {
  std::vector<StartMessage> received;
  auto first = First(received);
  const StartMessage later{"/home/ann/docs", {"/usr/bin/tarvel-budget", "a\tb", ""}};
  auto done = std::async(std::launch::async, [&] {
    UnixSingleInstance second(nullptr, folder_);
    return second.claim("app.test", later, [](const StartMessage&) {});
  });
  auto claim = Serve(done);
  EXPECT_EQ(std::get<SingleInstance::Claim>(claim), SingleInstance::Claim::kSecond);
  ASSERT_EQ(received.size(), 1u);
  EXPECT_EQ(received[0], later);
}

TEST_F(UnixSingleInstanceTest, StaleSocketOfADeadCopyIsReplaced) {
  // A copy that died left its socket behind (the lock went with the process).
  const std::string path = folder_ + "/app.test.sock";
  const int stale = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
  ASSERT_EQ(::bind(stale, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ::close(stale);
  ASSERT_TRUE(fs::exists(path));

  std::vector<StartMessage> received;
  auto first = First(received);
  auto done = std::async(std::launch::async, [&] {
    UnixSingleInstance second(nullptr, folder_);
    return second.claim("app.test", {"/x", {"/bin/app"}}, nullptr);
  });
  EXPECT_EQ(std::get<SingleInstance::Claim>(Serve(done)), SingleInstance::Claim::kSecond);
  EXPECT_EQ(received.size(), 1u);
}

TEST_F(UnixSingleInstanceTest, SocketIsPrivateToTheUserAndGoesWithTheFirstCopy) {
  std::vector<StartMessage> received;
  auto first = First(received);
  const std::string path = first->socket_path();
  struct stat info {};
  ASSERT_EQ(::stat(path.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0077, 0u);
  first.reset();
  EXPECT_FALSE(fs::exists(path));
}

TEST_F(UnixSingleInstanceTest, MessagesFromAnotherUserAreIgnored) {
  if (::getuid() != 0) GTEST_SKIP() << "needs root to send as another user";
  std::vector<StartMessage> received;
  auto first = First(received);
  ::chmod(first->socket_path().c_str(), 0666);
  ::chmod(folder_.c_str(), 0755);
  const pid_t child = ::fork();
  if (child == 0) {
    if (::setuid(65534) != 0) ::_exit(2);
    // Sent as "nobody": the first copy must not act on it.
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", first->socket_path().c_str());
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) ::_exit(3);
    const std::string body = std::string("/evil\0/bin/app", 14);
    const std::uint32_t header[2] = {1543, static_cast<std::uint32_t>(body.size())};
    // The first copy may hang up at once: no SIGPIPE for that.
    (void)!::send(fd, header, sizeof header, MSG_NOSIGNAL);
    (void)!::send(fd, body.data(), body.size(), MSG_NOSIGNAL);
    char c;
    (void)!::read(fd, &c, 1);
    ::_exit(0);
  }
  auto done = std::async(std::launch::async, [child] {
    int status = 0;
    ::waitpid(child, &status, 0);
    return status;
  });
  const int status = Serve(done);
  ASSERT_TRUE(WIFEXITED(status));
  ASSERT_EQ(WEXITSTATUS(status), 0);
  EXPECT_TRUE(received.empty());
}

TEST_F(UnixSingleInstanceTest, WithoutARuntimeFolderUsesTmpWithTheUserId) {
  const char* saved = std::getenv("XDG_RUNTIME_DIR");
  const std::string keep = saved ? saved : "";
  ::unsetenv("XDG_RUNTIME_DIR");
  {
    UnixSingleInstance instance(nullptr);
    const std::string id = "app.test." + std::to_string(::getpid());
    ASSERT_EQ(std::get<SingleInstance::Claim>(instance.claim(id, {}, nullptr)),
              SingleInstance::Claim::kFirst);
    EXPECT_EQ(instance.socket_path(), "/tmp/" + id + "-" + std::to_string(::getuid()) + ".sock");
    fs::remove("/tmp/" + id + "-" + std::to_string(::getuid()) + ".lock");
  }
  if (saved) ::setenv("XDG_RUNTIME_DIR", keep.c_str(), 1);
}

}  // namespace
}  // namespace platform
