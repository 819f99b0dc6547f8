/*
 * Checks how the shell decides whether a local service is its to start, which program and
 * arguments it uses, and when it stops it. The first tests call the parsing, lookup and argument
 * functions directly with tables of cases. The rest run LocalService::ensure on a fake system
 * whose fields choose which step fails or how late the service answers. They then compare the
 * outcome with what the fake recorded as started, stopped and paused. Several put the LocalService
 * in an inner block, because its destructor stops the child and the checks after the block depend
 * on that.
 */
#include "local_service.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "platform/fake/fake_env.h"

namespace shell {
namespace {

using platform::fake::FakeSystem;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

using Outcome = LocalService::Outcome;
using Started = FakeSystem::Started;

// The same address and port stand in kV4 and in the expected arguments and messages below, so they
// have to change together.
constexpr char kOrigin[] = "http://127.0.0.1:8750";
// Beside the shell path that Installed() sets, so it is the first candidate FindServiceProgram
// tries.
constexpr char kInstalled[] = "/usr/bin/tarvel-budget-service";

struct OriginCase {
  const char* origin;
  // Empty when the origin is not one the shell may start a service for.
  std::optional<LoopbackOrigin> expected;
};

class Origins : public ::testing::TestWithParam<OriginCase> {};

TEST_P(Origins, OnlyHttpLoopbackWithAPortIsOurs) {
  // Compares addresses, listening address and port together through LoopbackOrigin's own equality.
  EXPECT_EQ(ParseLoopbackOrigin(GetParam().origin), GetParam().expected) << GetParam().origin;
}

// What the plain IPv4 origins parse to; the argument test also passes it straight to
// ServiceArguments.
const LoopbackOrigin kV4{.probe = {"127.0.0.1"}, .listen = "127.0.0.1", .port = 8750};

INSTANTIATE_TEST_SUITE_P(
    LocalService, Origins,
    ::testing::Values(
        OriginCase{"http://127.0.0.1:8750", kV4}, OriginCase{"http://127.0.0.1:8750/", kV4},
        OriginCase{"HTTP://127.0.0.1:8750", kV4},
        OriginCase{"http://[::1]:9000",
                   LoopbackOrigin{.probe = {"::1"}, .listen = "::1", .port = 9000}},
        OriginCase{
            "http://LocalHost:8751",
            LoopbackOrigin{.probe = {"127.0.0.1", "::1"}, .listen = "127.0.0.1", .port = 8751}},
        OriginCase{"https://127.0.0.1:8750", std::nullopt},
        // No port of its own: nothing to start the service on.
        OriginCase{"http://127.0.0.1", std::nullopt},
        OriginCase{"http://127.0.0.1:80", std::nullopt},
        OriginCase{"http://127.0.0.2:8750", std::nullopt},
        OriginCase{"http://192.168.1.20:8750", std::nullopt},
        OriginCase{"http://[::2]:8750", std::nullopt},
        OriginCase{"http://localhost.example:8750", std::nullopt},
        OriginCase{"http://budget.tarvel.example:8750", std::nullopt},
        OriginCase{"127.0.0.1:8750", std::nullopt}, OriginCase{"", std::nullopt}));

// A fake system with the shell installed in /usr/bin and the given files there.
FakeSystem Installed(std::set<std::string> programs = {kInstalled}) {
  FakeSystem system;
  system.own = "/usr/bin/tarvel-budget";
  system.programs = std::move(programs);
  // HOME is set but no configuration file exists, so a service started from this system gets
  // --local-sign-in.
  system.variables = {{"HOME", "/home/ann"}};
  return system;
}

TEST(LocalService, FindsTheProgramBesideTheShellFirstThenInTheBuildTree) {
  // programs holds what can be run and files what merely exists; the lookup must go by the first.
  struct Case {
    std::string own;
    std::set<std::string> programs;
    std::set<std::string> files;
    std::optional<std::string> expected;
  };
  // For /w/build/shell/tarvel-budget the second candidate is
  // /w/build/shell/../service/tarvel-budget-service, which is normalised to
  // /w/build/service/tarvel-budget-service before the system is asked. When both exist, the one
  // beside the shell wins. An empty own path ends the search at once, as the candidates would
  // otherwise be relative to the working folder.
  const std::vector<Case> cases = {
      {"/usr/bin/tarvel-budget", {kInstalled}, {}, kInstalled},
      {"/w/build/shell/tarvel-budget",
       {"/w/build/service/tarvel-budget-service"},
       {},
       "/w/build/service/tarvel-budget-service"},
      {"/w/build/shell/tarvel-budget",
       {"/w/build/shell/tarvel-budget-service", "/w/build/service/tarvel-budget-service"},
       {},
       "/w/build/shell/tarvel-budget-service"},
      // Present but not runnable is not there.
      {"/usr/bin/tarvel-budget", {}, {kInstalled}, std::nullopt},
      {"/usr/bin/tarvel-budget", {"/usr/service/other"}, {}, std::nullopt},
      {"", {kInstalled}, {}, std::nullopt},
  };
  for (const auto& c : cases) {
    FakeSystem system;
    system.own = c.own;
    system.programs = c.programs;
    system.files = c.files;
    EXPECT_EQ(FindServiceProgram(system), c.expected) << c.own;
  }
}

TEST(LocalService, TheUsersConfigurationFileElseLocalSignIn) {
  struct Case {
    std::map<std::string, std::string> variables;
    std::set<std::string> files;
    // What has to follow the host and port, which are the same in each case.
    std::vector<std::string> tail;
  };
  const std::vector<std::string> local = {"--local-sign-in"};
  // The file only counts in the one folder chosen: an absolute XDG_CONFIG_HOME without the file
  // leads to local sign-in, not to a second look under HOME. With neither variable set there is no
  // folder at all, so the file under /.config in the last case must not be found.
  const std::vector<Case> cases = {
      {{{"HOME", "/home/ann"}}, {}, local},
      {{{"HOME", "/home/ann"}},
       {"/home/ann/.config/tarvel-budget/service.conf"},
       {"--config", "/home/ann/.config/tarvel-budget/service.conf"}},
      {{{"HOME", "/home/ann"}, {"XDG_CONFIG_HOME", "/cfg"}},
       {"/cfg/tarvel-budget/service.conf"},
       {"--config", "/cfg/tarvel-budget/service.conf"}},
      // XDG_CONFIG_HOME, when set, is the folder: a file under ~/.config does not count.
      {{{"HOME", "/home/ann"}, {"XDG_CONFIG_HOME", "/cfg"}},
       {"/home/ann/.config/tarvel-budget/service.conf"},
       local},
      // A relative XDG_CONFIG_HOME is ignored, as the base directories say.
      {{{"HOME", "/home/ann"}, {"XDG_CONFIG_HOME", "cfg"}},
       {"/home/ann/.config/tarvel-budget/service.conf"},
       {"--config", "/home/ann/.config/tarvel-budget/service.conf"}},
      {{}, {"/.config/tarvel-budget/service.conf"}, local},
  };
  for (const auto& c : cases) {
    FakeSystem system;
    system.variables = c.variables;
    system.files = c.files;
    std::vector<std::string> expected = {"--host", "127.0.0.1", "--port", "8750"};
    expected.insert(expected.end(), c.tail.begin(), c.tail.end());
    // The order matters as well, since each value has to come right after its option.
    EXPECT_EQ(ServiceArguments(system, kV4), expected) << ::testing::PrintToString(c.variables);
  }
}

TEST(LocalService, NothingAnsweringHandsTheServiceASocketAndDoesNotWaitForIt) {
  FakeSystem system = Installed();
  // The service itself would take long to answer: the socket takes the calls meanwhile.
  system.answers_after.reset();
  std::ostringstream err;
  {
    LocalService service(system);
    EXPECT_EQ(service.ensure(kOrigin, err), Outcome::kHandedOver);
    // The "3" is kHandedDescriptor, the number the service finds the socket at, whereas
    // kFirstSocket is the fake's name for the socket on the shell's side.
    EXPECT_THAT(system.started, ElementsAre(Started{kInstalled,
                                                    {"--host", "127.0.0.1", "--port", "8750",
                                                     "--local-sign-in", "--listen-fd", "3"},
                                                    FakeSystem::kFirstSocket}));
    // A handed-over socket makes ensure return before the polling loop, so no pause is made.
    EXPECT_EQ(system.paused, std::chrono::milliseconds(0));
    // The service has not answered, so it is the open socket that accepts.
    EXPECT_TRUE(system.accepts("127.0.0.1", 8750));
  }
  // Gone with the shell, and its socket with it.
  EXPECT_THAT(system.stopped, ElementsAre(100));
  EXPECT_FALSE(system.accepts("127.0.0.1", 8750));
  EXPECT_EQ(err.str(), "");
}

TEST(LocalService, ForALocalhostOriginTheSocketListensOnTheIPv4Loopback) {
  FakeSystem system = Installed();
  std::vector<std::string> notes;
  // Gathers the calls made on the system. Both loopback addresses are probed and a program is
  // started as well, so the check below only looks for the listen line among them.
  system.note = [&notes](std::string line) { notes.push_back(std::move(line)); };
  std::ostringstream err;
  LocalService service(system);
  EXPECT_EQ(service.ensure("http://localhost:8751", err), Outcome::kHandedOver);
  EXPECT_THAT(notes, ::testing::Contains("system.listen 127.0.0.1 8751"));
  EXPECT_TRUE(system.accepts("127.0.0.1", 8751));
}

TEST(LocalService, WhenThePortCannotBeHadTheServiceListensOnItsOwnAndIsWaitedFor) {
  FakeSystem system = Installed();
  // Without a socket ensure takes its other path: the program gets no --listen-fd, and start-up
  // waits for an answer.
  system.listen_error = "cannot listen on 127.0.0.1 port 8750: Address already in use";
  system.answers_after = 7;
  std::ostringstream err;
  {
    LocalService service(system, {.wait = std::chrono::milliseconds(5000),
                                  .poll = std::chrono::milliseconds(25),
                                  .grace = std::chrono::milliseconds(3000)});
    EXPECT_EQ(service.ensure(kOrigin, err), Outcome::kStarted);
    EXPECT_THAT(system.started,
                ElementsAre(Started{kInstalled,
                                    {"--host", "127.0.0.1", "--port", "8750", "--local-sign-in"},
                                    std::nullopt}));
    // It came back as soon as the service answered, not at the end of the wait.
    EXPECT_EQ(system.paused, std::chrono::milliseconds(7 * 25));
    EXPECT_TRUE(system.accepts("127.0.0.1", 8750));
    EXPECT_THAT(system.stopped, IsEmpty());
  }
  // Gone with the shell.
  EXPECT_THAT(system.stopped, ElementsAre(100));
  EXPECT_FALSE(system.accepts("127.0.0.1", 8750));
  EXPECT_EQ(err.str(), "");
}

TEST(LocalService, AServiceAlreadyAnsweringIsUsedAndLeftAlone) {
  // A localhost origin is probed on both addresses, so a service on either one must be enough.
  for (const char* address : {"127.0.0.1", "::1"}) {
    FakeSystem system = Installed();
    system.listening = {std::string(address) + " 8750"};
    std::ostringstream err;
    {
      LocalService service(system);
      EXPECT_EQ(service.ensure("http://localhost:8750", err), Outcome::kAnswering);
      // ensure stored no child, so neither this call nor the destructor has anything to stop.
      service.stop();
    }
    EXPECT_THAT(system.started, IsEmpty()) << address;
    EXPECT_THAT(system.stopped, IsEmpty()) << address;
    EXPECT_TRUE(system.accepts(address, 8750));
  }
}

TEST(LocalService, AnOriginThatIsNotLoopbackIsNotProbedNorStarted) {
  FakeSystem system = Installed();
  std::vector<std::string> notes;
  system.note = [&notes](std::string line) { notes.push_back(std::move(line)); };
  std::ostringstream err;
  LocalService service(system);
  EXPECT_EQ(service.ensure("https://budget.tarvel.example", err), Outcome::kNotLoopback);
  // Even a probe would leave a note here. Parsing turns the https origin down before the system is
  // asked anything.
  EXPECT_THAT(notes, IsEmpty());
}

TEST(LocalService, WithoutTheProgramNothingStarts) {
  // The shell's own path is still known, so the search does run and finds nothing at either place.
  FakeSystem system = Installed({});
  std::ostringstream err;
  LocalService service(system);
  EXPECT_EQ(service.ensure(kOrigin, err), Outcome::kNoProgram);
  EXPECT_THAT(system.started, IsEmpty());
  // A missing program is not reported as an error; the outcome alone tells of it.
  EXPECT_EQ(err.str(), "");
}

TEST(LocalService, AServiceThatNeverAnswersIsWaitedForABoundedTimeThenThePageGoesOn) {
  FakeSystem system = Installed();
  system.listen_error = "cannot listen on 127.0.0.1 port 8750: Address already in use";
  system.answers_after.reset();
  std::ostringstream err;
  // 4000 / 50 gives 80 rounds, each a look followed by a pause. The pauses add up to the whole
  // wait, and one last look follows the loop.
  LocalService service(system, {.wait = std::chrono::milliseconds(4000),
                                .poll = std::chrono::milliseconds(50),
                                .grace = std::chrono::milliseconds(3000)});
  EXPECT_EQ(service.ensure(kOrigin, err), Outcome::kNoAnswer);
  EXPECT_EQ(system.paused, std::chrono::milliseconds(4000));
  // Only the end of the message is checked; the program's path stands before it.
  EXPECT_THAT(err.str(), HasSubstr("did not answer at http://127.0.0.1:8750"));
  // Still ours: it is stopped when the shell ends.
  service.stop();
  // kNoAnswer keeps the child, because a slow service may still be running and has to be ended
  // with the shell.
  EXPECT_THAT(system.stopped, ElementsAre(100));
}

TEST(LocalService, AServiceThatEndsWhileStartingIsNotWaitedFor) {
  FakeSystem system = Installed();
  system.listen_error = "cannot listen on 127.0.0.1 port 8750: Address already in use";
  system.answers_after.reset();
  // After three pauses the fake reports the child as ended. The loop breaks there, so 3 * 25 = 75
  // ms have been spent instead of the full 5000, and the last look still decides the outcome.
  system.ends_after = 3;
  std::ostringstream err;
  LocalService service(system);
  EXPECT_EQ(service.ensure(kOrigin, err), Outcome::kNoAnswer);
  EXPECT_EQ(system.paused, 3 * LocalService::Limits{}.poll);
}

TEST(LocalService, AProgramThatCannotBeRunIsReportedAndTheAppGoesOn) {
  FakeSystem system = Installed();
  // The listen before it succeeds, so the failure comes when a socket is already open.
  system.start_error = "cannot start /usr/bin/tarvel-budget-service: Permission denied";
  std::ostringstream err;
  {
    LocalService service(system);
    EXPECT_EQ(service.ensure(kOrigin, err), Outcome::kStartFailed);
  }
  EXPECT_EQ(err.str(), "cannot start /usr/bin/tarvel-budget-service: Permission denied\n");
  // The child is stored only after a successful start, so the destructor finds none to stop.
  EXPECT_THAT(system.stopped, IsEmpty());
  // The socket made for it is closed: the page's calls fail at once instead of waiting.
  EXPECT_FALSE(system.accepts("127.0.0.1", 8750));
}

TEST(LocalService, StopsItsChildOnce) {
  FakeSystem system = Installed();
  std::ostringstream err;
  {
    LocalService service(system);
    ASSERT_EQ(service.ensure(kOrigin, err), Outcome::kHandedOver);
    service.stop();
    // The first stop clears the child, so this one and the destructor's return at once. Without
    // that, the same process number would be stopped again, and the list below would hold more
    // than one entry.
    service.stop();
  }
  EXPECT_THAT(system.stopped, ElementsAre(100));
}

}  // namespace
}  // namespace shell
