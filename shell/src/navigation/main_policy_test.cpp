/*
 * Checks which addresses load in the main window and which reach the default handler, using the
 * fake platform's record of opened addresses. The first two tests call the policy directly; the
 * last one puts the new-window handler into a fake window and triggers it through the environment.
 * No main loop runs, since the handlers finish within the call.
 */
#include "navigation/main_policy.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>

#include "navigation/outside.h"
#include "platform/fake/fake_env.h"

namespace navigation {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

struct Case {
  const char* address;
  bool loads;
  const char* handed_out;  // what reaches the system's default handler, or null
};

TEST(MainNavigationPolicy, TheAppLoadsWebAndMailGoOutsideTheRestIsDropped) {
  const Case cases[] = {
      {"tarvel://localhost/index.html", true, nullptr},
      {"tarvel://localhost/index.html#/home", true, nullptr},
      {"TARVEL://localhost/assets/x.js", true, nullptr},
      {"about:blank", true, nullptr},
      {"data:text/html,<p>x</p>", true, nullptr},
      {"blob:tarvel://localhost/0b6c9f0e", true, nullptr},
      {"http://localhost/", true, nullptr},
      {"http://localhost:5173/index.html?x=1", true, nullptr},
      {"https://LOCALHOST:8443/any/path", true, nullptr},
      {"http://127.0.0.1:8750/", false, "http://127.0.0.1:8750/"},
      {"http://localhost.evil.example/", false, "http://localhost.evil.example/"},
      {"https://www.tarvel.example/privacy", false, "https://www.tarvel.example/privacy"},
      {"HTTPS://ID.Tarvel.Example/account", false, "https://id.tarvel.example/account"},
      {"mailto:help@tarvel.example", false, "mailto:help@tarvel.example"},
      {"file:///etc/passwd", false, nullptr},
      {"tel:+441234567890", false, nullptr},
      {"slack://channel?id=1", false, nullptr},
      {"javascript:alert(1)", false, nullptr},
      {"ftp://files.example/", false, nullptr},
      {"not an address", false, nullptr},
  };
  platform::fake::FakeEnv env;
  const auto policy = MainNavigationPolicy(env.opener());
  for (const auto& c : cases) {
    // All cases share one environment, so the record is cleared to keep one case's address out of
    // the next check.
    env.opened.clear();
    EXPECT_EQ(policy(c.address), c.loads) << c.address;
    if (c.handed_out) {
      // The expected text is the normalised address, with scheme and host in lower case.
      EXPECT_THAT(env.opened, ElementsAre(c.handed_out)) << c.address;
    } else {
      EXPECT_THAT(env.opened, IsEmpty()) << c.address;
    }
  }
}

TEST(MainNavigationPolicy, AFailingDefaultHandlerStillLeavesThePage) {
  platform::fake::FakeEnv env;
  // The fake opener records the address before it returns this error, so both the attempt and the
  // refusal to load can be checked.
  env.open_answer = platform::Status::Error("no program");
  EXPECT_FALSE(DecideMainNavigation(env.opener(), "https://www.tarvel.example/"));
  EXPECT_THAT(env.opened, ElementsAre("https://www.tarvel.example/"));
}

TEST(OutsideNewWindows, WebAndMailGoOutsideAndNoWindowOpens) {
  platform::fake::FakeEnv env;
  platform::WindowSettings main;
  main.label = "main";
  main.url = "tarvel://localhost/index.html";
  main.on_new_window = OutsideNewWindows(env.opener());
  // new_window() finds the window by label and does nothing when there is none, so the test stops
  // here if creation failed.
  ASSERT_TRUE(std::holds_alternative<std::shared_ptr<platform::Window>>(env.create_window(main)));
  for (const char* address :
       {"https://id.tarvel.example/account", "http://127.0.0.1:9/x", "mailto:a@b.example",
        "tel:+44123", "file:///tmp/x", "tarvel://localhost/index.html", "nonsense"}) {
    env.new_window("main", address);
  }
  EXPECT_THAT(env.opened, ElementsAre("https://id.tarvel.example/account", "http://127.0.0.1:9/x",
                                      "mailto:a@b.example"));
  const auto log = env.log();
  // The one creation line belongs to main itself, so a count of 1 means none of the seven requests
  // made a window.
  EXPECT_EQ(
      std::count_if(log.begin(), log.end(),
                    [](const std::string& line) { return line.starts_with("window.create"); }),
      1);
}

}  // namespace
}  // namespace navigation
