#include "platform/posix/unix_single_instance.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/file.h>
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

// A first copy that holds the lock and its socket but never takes a message: it has hung. The
// later copy gives up after its limit and ends as a later copy, as the Windows form does.
struct Stall {
  const char* name;
  bool queue_full;            // even connecting stalls: the socket's queue of connections is full
  std::size_t argument_size;  // a large message also stalls while writing
};

void PrintTo(const Stall& stall, std::ostream* out) { *out << stall.name; }

class HungFirstCopy : public UnixSingleInstanceTest, public ::testing::WithParamInterface<Stall> {};

TEST_P(HungFirstCopy, ALaterCopyStopsWaitingAfterItsLimit) {
  const Stall stall = GetParam();
  const int lock = ::open((folder_ + "/app.test.lock").c_str(), O_RDWR | O_CREAT, 0600);
  ASSERT_EQ(::flock(lock, LOCK_EX | LOCK_NB), 0);
  const int listening = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::snprintf(address.sun_path, sizeof address.sun_path, "%s/app.test.sock", folder_.c_str());
  ASSERT_EQ(::bind(listening, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(::listen(listening, 0), 0);
  std::vector<int> waiting;  // connections the hung copy never accepts
  if (stall.queue_full) {
    for (;;) {
      const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0);
      waiting.push_back(fd);
      if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) break;
    }
  }

  const StartMessage later{"/home/ann",
                           {"/usr/bin/tarvel-budget", std::string(stall.argument_size, 'a')}};
  auto answer = std::make_shared<std::promise<std::variant<SingleInstance::Claim, Status>>>();
  auto claimed = answer->get_future();
  std::thread([folder = folder_, later, answer] {
    UnixSingleInstance second(nullptr, folder, std::chrono::milliseconds(200));
    answer->set_value(second.claim("app.test", later, nullptr));
  }).detach();
  // Only a guard against waiting for ever; the limit under test is far shorter.
  const bool answered = claimed.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
  // Gone, the hung copy lets go of the later one either way.
  for (const int fd : waiting) ::close(fd);
  ::close(listening);
  ::close(lock);
  ASSERT_TRUE(answered) << "the later copy waited for ever on a first copy that never answers";
  EXPECT_EQ(std::get<SingleInstance::Claim>(claimed.get()), SingleInstance::Claim::kSecond);
}

INSTANTIATE_TEST_SUITE_P(Stalls, HungFirstCopy,
                         ::testing::Values(Stall{"WhileWaitingForTheAnswer", false, 10},
                                           Stall{"WhileConnecting", true, 10},
                                           Stall{"WhileWriting", false, std::size_t{4} << 20}),
                         [](const ::testing::TestParamInfo<Stall>& info) {
                           return info.param.name;
                         });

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
