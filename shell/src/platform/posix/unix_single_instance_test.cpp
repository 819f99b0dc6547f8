/*
 * Exercises the single-instance claim with real locks, sockets and folders in a fresh temporary
 * folder for each test. The fixture plays the first copy's event loop: First() keeps the
 * descriptor and callback that the claim registers, and Serve() polls them on the test's thread. A
 * later copy's claim() blocks until its message is taken or its limit passes, so it runs on a
 * second thread meanwhile. The parameterised fixtures build on this for a first copy that hangs
 * and for a private folder that must be refused.
 */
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
#include <optional>
#include <thread>

namespace platform {
namespace {

namespace fs = std::filesystem;

class UnixSingleInstanceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp() writes the final name over the X's, so this has to be a writable array and not a
    // pointer to a literal.
    char name[] = "/tmp/single-instance-XXXXXX";
    ASSERT_NE(::mkdtemp(name), nullptr);
    folder_ = name;
  }
  void TearDown() override { fs::remove_all(folder_); }

  // A first copy whose socket fd the test polls itself.
  std::unique_ptr<UnixSingleInstance> First(std::vector<StartMessage>& received) {
    auto first = std::make_unique<UnixSingleInstance>(
        [this](int fd, std::function<void()> on_readable) {
          // Kept and not run here: Serve() calls it later on the test's own thread, so `received`
          // needs no lock.
          fd_ = fd;
          on_readable_ = std::move(on_readable);
        },
        folder_);
    // The handler holds a reference to `received`, so callers declare that vector before the
    // returned copy and it is destroyed after it.
    auto claim = first->claim("app.test", {"/first", {"/bin/app"}},
                              [&received](const StartMessage& m) { received.push_back(m); });
    // EXPECT and not ASSERT, because a fatal assertion returns nothing and this function returns a
    // value.
    EXPECT_EQ(std::get<SingleInstance::Claim>(claim), SingleInstance::Claim::kFirst);
    return first;
  }

  // Runs the first copy's side until `done` is ready, as its event loop would.
  template <typename T>
  T Serve(std::future<T>& done) {
    // The future cannot wake poll(), so the wait is cut at 50 ms and the future looked at again;
    // the loop therefore also ends when the other side finishes without ever connecting.
    while (done.wait_for(std::chrono::seconds(0)) != std::future_status::ready) {
      pollfd p{.fd = fd_, .events = POLLIN, .revents = 0};
      if (::poll(&p, 1, 50) > 0) on_readable_();
    }
    return done.get();
  }

  std::string folder_;
  // Poll() ignores a negative descriptor, so until a socket is registered Serve() merely waits.
  int fd_ = -1;
  std::function<void()> on_readable_;
};

TEST_F(UnixSingleInstanceTest, LaterCopyDeliversItsMessageAndIsTold) {
  std::vector<StartMessage> received;
  auto first = First(received);
  const StartMessage later{"/home/ann/docs", {"/usr/bin/tarvel-budget", "a\tb", ""}};
  auto done = std::async(std::launch::async, [&] {
    // No watch is passed, since this copy is expected to end as the later one with no socket to
    // serve. Capturing by reference works because Serve() returns only once this task is finished.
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
  // Binding creates the socket file and closing the descriptor does not remove it. The path stays
  // taken, and another bind() there fails with EADDRINUSE until the file is unlinked.
  ASSERT_EQ(::bind(stale, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ::close(stale);
  ASSERT_TRUE(fs::exists(path));

  std::vector<StartMessage> received;
  auto first = First(received);
  // The first claim alone would not show that a live socket now stands at the old path; a
  // delivered message does.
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
  // Copied, because socket_path() returns a reference into the object that reset() destroys below.
  const std::string path = first->socket_path();
  struct stat info {};
  ASSERT_EQ(::stat(path.c_str(), &info), 0);
  // The mask keeps the group's and others' bits: 0600 leaves 0, while 0666 would leave 0066.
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
  // The child leaves only through _exit(), as going on would run the test's destructors and the
  // fixture's teardown in a second process. Codes 2 and 3 tell a failed change of user from a
  // failed connection.
  if (child == 0) {
    if (::setuid(65534) != 0) ::_exit(2);
    // Sent as "nobody": the first copy must not act on it.
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", first->socket_path().c_str());
    // Connecting has to succeed, hence the wider modes set above: it needs write permission on the
    // socket and search permission on its folder. The refusal must then come from the first copy's
    // look at its peer.
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) ::_exit(3);
    // The length is given because the text holds a zero byte: 5 for the folder, 1 for the
    // separator and 8 for the program make 14.
    const std::string body = std::string("/evil\0/bin/app", 14);
    // The kind, then the body's length, here {1543, 14}. The message is well formed, so its sender
    // is the reason left to drop it.
    const std::uint32_t header[2] = {1543, static_cast<std::uint32_t>(body.size())};
    // The first copy may hang up at once: no SIGPIPE for that.
    (void)!::send(fd, header, sizeof header, MSG_NOSIGNAL);
    (void)!::send(fd, body.data(), body.size(), MSG_NOSIGNAL);
    // Blocks until the first copy hangs up. Leaving earlier could end Serve() before the
    // connection was ever accepted.
    char c;
    (void)!::read(fd, &c, 1);
    ::_exit(0);
  }
  // Waits on another thread, because the child itself waits for the first copy that Serve() is
  // running.
  auto done = std::async(std::launch::async, [child] {
    int status = 0;
    ::waitpid(child, &status, 0);
    return status;
  });
  const int status = Serve(done);
  // Without these checks, a child that never connected would also leave `received` empty and the
  // test would pass for nothing.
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

// GoogleTest finds this by argument lookup; without it a failing case would be printed as raw
// bytes.
void PrintTo(const Stall& stall, std::ostream* out) { *out << stall.name; }

class HungFirstCopy : public UnixSingleInstanceTest, public ::testing::WithParamInterface<Stall> {};

TEST_P(HungFirstCopy, ALaterCopyStopsWaitingAfterItsLimit) {
  const Stall stall = GetParam();
  const int lock = ::open((folder_ + "/app.test.lock").c_str(), O_RDWR | O_CREAT, 0600);
  // An flock() belongs to the open file and not to the process, so this one also shuts out the
  // later copy's own descriptor in the same process.
  ASSERT_EQ(::flock(lock, LOCK_EX | LOCK_NB), 0);
  const int listening = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::snprintf(address.sun_path, sizeof address.sun_path, "%s/app.test.sock", folder_.c_str());
  ASSERT_EQ(::bind(listening, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  // The kernel completes connections while the queue has room, even though nobody accepts them.
  // The smallest backlog lets the loop below fill it quickly.
  ASSERT_EQ(::listen(listening, 0), 0);
  std::vector<int> waiting;  // connections the hung copy never accepts
  if (stall.queue_full) {
    for (;;) {
      // Non-blocking, so that connecting to a full queue fails at once and ends the loop instead
      // of hanging the test.
      const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0);
      waiting.push_back(fd);
      if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) break;
    }
  }

  const StartMessage later{"/home/ann",
                           {"/usr/bin/tarvel-budget", std::string(stall.argument_size, 'a')}};
  // A detached thread with a shared promise, not std::async, whose future would block in its
  // destructor and hang the test on the very failure it looks for. The thread may outlive the
  // test, so it captures everything by value.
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

// Ten bytes fit in the socket's buffer, so that copy stalls only when waiting for the answer. The
// 4 << 20 = 4,194,304 bytes are meant to overfill it, so that writing itself blocks.
INSTANTIATE_TEST_SUITE_P(Stalls, HungFirstCopy,
                         ::testing::Values(Stall{"WhileWaitingForTheAnswer", false, 10},
                                           Stall{"WhileConnecting", true, 10},
                                           Stall{"WhileWriting", false, std::size_t{4} << 20}),
                         [](const ::testing::TestParamInfo<Stall>& info) {
                           // Becomes part of the test's name, so each must be unique and made of
                           // letters, digits or underscores.
                           return info.param.name;
                         });

// Sets an environment variable (or unsets it, for null) for one test.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : name_(name) {
    // Copied before the change, since setenv() may invalidate the pointer that getenv() returned.
    if (const char* old = std::getenv(name)) old_ = old;
    if (value) {
      ::setenv(name, value, 1);
    } else {
      ::unsetenv(name);
    }
  }
  ~ScopedEnv() {
    if (old_) {
      ::setenv(name_, old_->c_str(), 1);
    } else {
      ::unsetenv(name_);
    }
  }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  // Only the pointer is kept, so the name must outlive this object; the callers pass literals.
  const char* name_;
  std::optional<std::string> old_;
};

TEST_F(UnixSingleInstanceTest, WithoutARuntimeFolderBothCopiesMeetInAPrivateFolderOfTheUsers) {
  const ScopedEnv runtime("XDG_RUNTIME_DIR", nullptr);
  // Does not exist yet, so claim() has to make it as well as the private folder inside.
  const std::string cache = folder_ + "/cache";
  const ScopedEnv cache_home("XDG_CACHE_HOME", cache.c_str());
  // Another user has taken the names in the shared temporary folder; that must not matter.
  const std::string id = "app.test." + std::to_string(::getpid());
  const std::string squat = "/tmp/" + id + "-" + std::to_string(::getuid());
  // Folders, because neither opening a lock file for writing nor binding a socket can succeed on
  // them.
  ASSERT_EQ(::mkdir((squat + ".lock").c_str(), 0755), 0);
  ASSERT_EQ(::mkdir((squat + ".sock").c_str(), 0755), 0);

  std::vector<StartMessage> received;
  UnixSingleInstance first([this](int fd, std::function<void()> on_readable) {
    fd_ = fd;
    on_readable_ = std::move(on_readable);
  });
  auto claim = first.claim(id, {"/", {"/bin/app"}},
                           [&received](const StartMessage& m) { received.push_back(m); });
  // Removed before the assertions: a fatal one returns early, and TearDown() clears only
  // `folder_`.
  fs::remove(squat + ".lock");
  fs::remove(squat + ".sock");
  ASSERT_TRUE(std::holds_alternative<SingleInstance::Claim>(claim))
      << std::get<Status>(claim).message();
  EXPECT_EQ(std::get<SingleInstance::Claim>(claim), SingleInstance::Claim::kFirst);
  const std::string folder = cache + "/" + id + "-runtime";
  EXPECT_EQ(first.socket_path(), folder + "/" + id + ".sock");
  struct stat info {};
  // lstat() does not follow links, so a link to a folder would fail the next check.
  ASSERT_EQ(::lstat(folder.c_str(), &info), 0);
  EXPECT_TRUE(S_ISDIR(info.st_mode));
  EXPECT_EQ(info.st_mode & 07777, 0700u);
  EXPECT_EQ(info.st_uid, ::getuid());

  // A later copy finds the folder made and the first copy in it.
  auto done = std::async(std::launch::async, [&] {
    UnixSingleInstance second(nullptr);
    return second.claim(id, {"/later", {"/bin/app"}}, nullptr);
  });
  EXPECT_EQ(std::get<SingleInstance::Claim>(Serve(done)), SingleInstance::Claim::kSecond);
  EXPECT_EQ(received.size(), 1u);
}

// What may already stand where the private folder goes; none of it is used.
struct Squat {
  const char* name;
  bool needs_root;
  std::function<void(const std::string& place, const std::string& elsewhere)> make;
};

void PrintTo(const Squat& squat, std::ostream* out) { *out << squat.name; }

class NotPrivateFolder : public UnixSingleInstanceTest,
                         public ::testing::WithParamInterface<Squat> {};

TEST_P(NotPrivateFolder, IsRefusedAndLeftAsItWas) {
  const Squat squat = GetParam();
  if (squat.needs_root && ::getuid() != 0) GTEST_SKIP() << "needs root to make another user's";
  const ScopedEnv runtime("XDG_RUNTIME_DIR", nullptr);
  const std::string cache = folder_ + "/cache";
  const ScopedEnv cache_home("XDG_CACHE_HOME", cache.c_str());
  // The cases below create only the last part of the path, so its parent must stand first.
  ASSERT_EQ(::mkdir(cache.c_str(), 0700), 0);
  const std::string place = cache + "/app.test-runtime";
  const std::string elsewhere = folder_ + "/elsewhere";
  ASSERT_EQ(::mkdir(elsewhere.c_str(), 0700), 0);
  squat.make(place, elsewhere);

  UnixSingleInstance instance(nullptr);
  auto claim = instance.claim("app.test", {"/", {"/bin/app"}}, nullptr);
  ASSERT_TRUE(std::holds_alternative<Status>(claim)) << "the folder was used";
  EXPECT_NE(std::get<Status>(claim).message().find(place), std::string::npos)
      << std::get<Status>(claim).message();
  // Had the link been followed, the lock or socket would have appeared here.
  EXPECT_TRUE(fs::is_empty(elsewhere));
  // symlink_status() does not follow links, so the link and plain-file cases skip this check.
  if (fs::is_directory(fs::symlink_status(place))) {
    EXPECT_TRUE(fs::is_empty(place));
  }
}

// The first case calls chmod() after mkdir() because the umask trims mkdir()'s mode but not
// chmod()'s. The link points to a folder with mode 0700, leaving the link itself as the ground for
// refusal.
INSTANTIATE_TEST_SUITE_P(
    Squats, NotPrivateFolder,
    ::testing::Values(Squat{"OpenToOthers", false,
                            [](const std::string& place, const std::string&) {
                              ::mkdir(place.c_str(), 0700);
                              ::chmod(place.c_str(), 0755);
                            }},
                      Squat{"ALinkToAnotherFolder", false,
                            [](const std::string& place, const std::string& elsewhere) {
                              fs::create_directory_symlink(elsewhere, place);
                            }},
                      Squat{"AFile", false,
                            [](const std::string& place, const std::string&) {
                              ::close(::open(place.c_str(), O_WRONLY | O_CREAT, 0600));
                            }},
                      Squat{"AnotherUsersFolder", true,
                            [](const std::string& place, const std::string&) {
                              ::mkdir(place.c_str(), 0700);
                              (void)!::chown(place.c_str(), 65534, 65534);
                            }}),
    [](const ::testing::TestParamInfo<Squat>& info) { return info.param.name; });

}  // namespace
}  // namespace platform
