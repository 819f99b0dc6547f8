/*
 * Runs the whole shell on a fake environment and checks which window requests a second start
 * causes. Each test puts its actions into on_run before calling Run, then reads the fake's log
 * after Run has returned 0.
 */
#include "second_start.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sstream>

#include "lib.h"
#include "platform/fake/fake_env.h"

namespace shell {
namespace {

platform::WindowSettings SignInWindowSettings() {
  platform::WindowSettings settings;
  settings.label = "signin";
  settings.url = "https://id.tarvel.example/";
  return settings;
}

using platform::fake::FakeEnv;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

const platform::StartMessage kLater{"/tmp", {"/usr/bin/tarvel-budget", "tarvel://x"}};

// The log lines of window requests and events in order, without creations: window.show main stays,
// while window.create main and lines of other kinds go.
std::vector<std::string> WindowRequests(const FakeEnv& env) {
  std::vector<std::string> requests;
  for (const auto& line : env.log()) {
    if (line.rfind("window.", 0) == 0 && line.rfind("window.create", 0) != 0) {
      requests.push_back(line);
    }
  }
  return requests;
}

TEST(SecondStart, RestoresShowsAndFocusesTheMainWindowInOrder) {
  FakeEnv env;
  env.on_run = [](FakeEnv& e) {
    e.second_start(kLater);
    e.user_close("main");
  };
  std::ostringstream err;
  ASSERT_EQ(shell::Run(env, {"/", {"tarvel-budget"}}, err), 0);
  EXPECT_THAT(WindowRequests(env), ElementsAre("window.unminimize main", "window.show main",
                                               "window.focus main", "window.destroyed main"));
}

TEST(SecondStart, GoesOnAfterEachFailedRequest) {
  FakeEnv env;
  env.on_run = [](FakeEnv& e) {
    // Each request still gets logged though it fails, so the same three lines prove that none
    // stops the next.
    e.window("main")->fail_requests(true);
    e.second_start(kLater);
    e.user_close("main");
  };
  std::ostringstream err;
  ASSERT_EQ(shell::Run(env, {"/", {"tarvel-budget"}}, err), 0);
  EXPECT_THAT(WindowRequests(env), ElementsAre("window.unminimize main", "window.show main",
                                               "window.focus main", "window.destroyed main"));
}

TEST(SecondStart, DoesNothingWithoutAMainWindow) {
  FakeEnv env;
  env.on_run = [](FakeEnv& e) {
    ASSERT_TRUE(std::holds_alternative<std::shared_ptr<platform::Window>>(
        e.create_window(SignInWindowSettings())));
    e.user_close("main");
    // The main window is gone by now, so the lookup finds nothing; the log then holds just the two
    // destroyed lines.
    e.second_start(kLater);
    e.note("after");
    e.user_close("signin");
  };
  std::ostringstream err;
  ASSERT_EQ(shell::Run(env, {"/", {"tarvel-budget"}}, err), 0);
  EXPECT_THAT(WindowRequests(env), ElementsAre("window.destroyed main", "window.destroyed signin"));
  EXPECT_FALSE(env.window("main"));
}

}  // namespace
}  // namespace shell
