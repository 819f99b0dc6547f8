/*
 * Drives sign_in through a fake environment, from the bridge call to its answer. Start leaves a
 * call pending, so a test can navigate or close the window before it waits for the result; Call
 * serves the cases that end without such a step. Actions on the window go through OnMain, because
 * window requests belong to the main thread. Creation and closing are posted between threads, so
 * tests poll with AwaitSignInWindow instead of looking once.
 */
#include "signin/sign_in.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <thread>

#include "commands/test_loop.h"

namespace signin {
namespace {

using commands::testing::Rejected;
using commands::testing::Resolved;
using commands::testing::ShellLoop;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

constexpr char kAuthorize[] = "https://id.tarvel.example/authorize?client_id=app&state=s1";
// Begins with kCallbackPrefix and is already in the parser's normal form, so the answer can be
// compared with it unchanged.
constexpr char kCallback[] = "http://127.0.0.1:53684/callback?code=c0de&state=s1";

std::string Args(const std::string& url) { return nlohmann::json{{"url", url}}.dump(); }

// Waits (on the test's thread) until the loop shows the wanted state of the sign-in window.
std::shared_ptr<platform::fake::FakeWindow> AwaitSignInWindow(ShellLoop& loop, bool present,
                                                              const std::string& url = "") {
  // Up to 20000 turns of at least 1 ms, so a state that never comes fails the test after 20
  // seconds or more. When present is false, null is the expected result.
  for (int i = 0; i < 20000; ++i) {
    auto window = loop.OnMain([&] { return loop.env().window(kSignInLabel); });
    // An empty url accepts a window at whatever address; otherwise an older window under the same
    // label doesn't count as the wanted one.
    const bool matches =
        present ? window && (url.empty() || window->settings().url == url) : window == nullptr;
    if (matches) return window;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ADD_FAILURE() << "the sign-in window never became " << (present ? "open" : "gone");
  return nullptr;
}

TEST(SignIn, OpensItsWindowAndAnswersTheWholeCallbackWithoutLoadingIt) {
  ShellLoop loop;
  auto answer = loop.Start("main", "sign_in", Args(kAuthorize));
  auto window = AwaitSignInWindow(loop, true);
  ASSERT_TRUE(window);
  const platform::WindowSettings& settings = window->settings();
  EXPECT_EQ(settings.url, kAuthorize);
  EXPECT_EQ(settings.title, "Sign in to Tarvel Budget");
  EXPECT_EQ(settings.inner_size.width, 480);
  EXPECT_EQ(settings.inner_size.height, 720);
  EXPECT_TRUE(settings.centered);
  EXPECT_FALSE(settings.bridge);

  // The first address is https and loads; the callback is refused by the policy, which delivers it
  // as the answer.
  const auto steps = loop.OnMain([&] {
    std::vector<bool> loaded;
    loaded.push_back(loop.env().navigate(kSignInLabel, "https://id.tarvel.example/login"));
    loaded.push_back(loop.env().navigate(kSignInLabel, kCallback));
    return loaded;
  });
  EXPECT_THAT(steps, ElementsAre(true, false));
  EXPECT_EQ(ShellLoop::Wait(std::move(answer)), Resolved(nlohmann::json(kCallback).dump()));
  // The page never went to the loopback address, and the window closes on its own.
  EXPECT_EQ(loop.OnMain([&] { return window->url(); }), "https://id.tarvel.example/login");
  // The policy only posts the close, through the task runtime back to the main thread, so the
  // window may still be there when the answer arrives.
  EXPECT_FALSE(AwaitSignInWindow(loop, false));
  EXPECT_THAT(loop.OnMain([&] { return loop.env().opened; }), IsEmpty());
}

// The policy compares the parser's text, not the raw one: HTTP becomes http and the space %20. The
// match is on the prefix alone, so callbackextra counts too and stays in the answer.
TEST(SignIn, TheCallbackIsMatchedOnTheNormalisedTextAndKeepsWhatFollows) {
  ShellLoop loop;
  auto answer = loop.Start("main", "sign_in", Args(kAuthorize));
  ASSERT_TRUE(AwaitSignInWindow(loop, true));
  // A provider error comes back the same way; the answer is the normalised address.
  loop.OnMain([&] {
    return loop.env().navigate(kSignInLabel,
                               "HTTP://127.0.0.1:53684/callbackextra?error=access_denied&"
                               "error_description=No thanks");
  });
  EXPECT_EQ(ShellLoop::Wait(std::move(answer)),
            Resolved(R"("http://127.0.0.1:53684/callbackextra?error=access_denied&)"
                     R"(error_description=No%20thanks")"));
  AwaitSignInWindow(loop, false);
}

TEST(SignIn, ASecondCallbackChangesNothing) {
  ShellLoop loop;
  auto answer = loop.Start("main", "sign_in", Args(kAuthorize));
  ASSERT_TRUE(AwaitSignInWindow(loop, true));
  const auto loaded = loop.OnMain([&] {
    const bool first = loop.env().navigate(kSignInLabel, kCallback);
    // Same turn of the main thread as the first, before the posted close can run, so the window
    // still takes it; the slot has no sender left and deliver changes nothing.
    const bool second =
        loop.env().navigate(kSignInLabel, "http://127.0.0.1:53684/callback?code=other&state=s1");
    return first || second;
  });
  EXPECT_FALSE(loaded);
  EXPECT_EQ(ShellLoop::Wait(std::move(answer)), Resolved(nlohmann::json(kCallback).dump()));
  AwaitSignInWindow(loop, false);
}

TEST(SignIn, ClosingTheWindowCancelsOnce) {
  ShellLoop loop;
  auto answer = loop.Start("main", "sign_in", Args(kAuthorize));
  ASSERT_TRUE(AwaitSignInWindow(loop, true));
  loop.OnMain([&] {
    // The destroyed event delivers the cancelled outcome into the call's slot, which wakes the
    // waiting worker.
    loop.env().user_close(kSignInLabel);
    return 0;
  });
  EXPECT_EQ(ShellLoop::Wait(std::move(answer)), Rejected("Sign-in was cancelled."));
  // A later call starts afresh.
  auto again = loop.Start("main", "sign_in", Args(kAuthorize));
  ASSERT_TRUE(AwaitSignInWindow(loop, true));
  loop.OnMain([&] { return loop.env().navigate(kSignInLabel, kCallback); });
  EXPECT_EQ(ShellLoop::Wait(std::move(again)), Resolved(nlohmann::json(kCallback).dump()));
  AwaitSignInWindow(loop, false);
}

// The second call finds the first window open, waits in Replacement and closes it; the destroyed
// event then cancels the first call and opens the second's window.
TEST(SignIn, ASecondCallClosesTheFirstWindowAndOpensItsOwn) {
  ShellLoop loop;
  auto first = loop.Start("main", "sign_in", Args(kAuthorize));
  ASSERT_TRUE(AwaitSignInWindow(loop, true));
  const std::string second_address = "https://login.tarvel.example/authorize?state=s2";
  auto second = loop.Start("main", "sign_in", Args(second_address));
  EXPECT_EQ(ShellLoop::Wait(std::move(first)), Rejected("Sign-in was cancelled."));
  // Both windows carry the signin label, so the address is what proves this is the second one.
  ASSERT_TRUE(AwaitSignInWindow(loop, true, second_address));

  const auto log = loop.env().log();
  std::vector<std::string> signin_lines;
  std::copy_if(log.begin(), log.end(), std::back_inserter(signin_lines),
               [](const std::string& line) { return line.ends_with(" signin"); });
  // The second create comes after destroyed: the label must be free before the new window is made.
  EXPECT_THAT(signin_lines, ElementsAre("window.create signin", "window.close signin",
                                        "window.destroyed signin", "window.create signin"));

  loop.OnMain([&] { return loop.env().navigate(kSignInLabel, kCallback); });
  EXPECT_EQ(ShellLoop::Wait(std::move(second)), Resolved(nlohmann::json(kCallback).dump()));
  AwaitSignInWindow(loop, false);
}

// While the window is held, one call waits at a time. If they run as s2, s3, s4, each pushes out
// the one before; if s4 runs first, the others are turned away by their lower order. Either way s4
// is left.
TEST(SignIn, OfCallsThatComeWhileTheWindowClosesTheNewestWinsAndEveryEarlierOneIsCancelled) {
  ShellLoop loop;
  auto first = loop.Start("main", "sign_in", Args(kAuthorize));
  auto window = AwaitSignInWindow(loop, true);
  ASSERT_TRUE(window);
  // The first window takes its time to go, so the later calls all come while it is closing.
  loop.OnMain([&] {
    window->hold_closing(true);
    return 0;
  });
  std::vector<std::future<commands::testing::Answer>> later;
  for (const char* state : {"s2", "s3", "s4"}) {
    later.push_back(
        loop.Start("main", "sign_in",
                   Args(std::string("https://id.tarvel.example/authorize?state=") + state)));
  }
  // These answers come with the first window still held, since a replaced call is cancelled at
  // once and not when the window goes.
  EXPECT_EQ(ShellLoop::Wait(std::move(later[0])), Rejected("Sign-in was cancelled."));
  EXPECT_EQ(ShellLoop::Wait(std::move(later[1])), Rejected("Sign-in was cancelled."));

  loop.OnMain([&] {
    window->hold_closing(false);
    return 0;
  });
  EXPECT_EQ(ShellLoop::Wait(std::move(first)), Rejected("Sign-in was cancelled."));
  ASSERT_TRUE(AwaitSignInWindow(loop, true, "https://id.tarvel.example/authorize?state=s4"));
  const auto log = loop.env().log();
  // One window for the first call and one for s4; s2 and s3 never got theirs.
  EXPECT_EQ(std::count(log.begin(), log.end(), "window.create signin"), 2);
  loop.OnMain([&] { return loop.env().navigate(kSignInLabel, kCallback); });
  EXPECT_EQ(ShellLoop::Wait(std::move(later[2])), Resolved(nlohmann::json(kCallback).dump()));
  AwaitSignInWindow(loop, false);
}

TEST(SignIn, WebAndMailLinksGoOutsideAndTheWindowStays) {
  ShellLoop loop;
  auto answer = loop.Start("main", "sign_in", Args(kAuthorize));
  auto window = AwaitSignInWindow(loop, true);
  ASSERT_TRUE(window);
  const auto loaded = loop.OnMain([&] {
    std::vector<bool> result;
    for (const char* address :
         {"http://www.tarvel.example/help", "mailto:help@tarvel.example", "file:///etc/passwd",
          "zoommtg://join?x=1", "about:blank", "data:text/html,x",
          "blob:https://id.tarvel.example/1", "https://elsewhere.example/"}) {
      result.push_back(loop.env().navigate(kSignInLabel, address));
    }
    loop.env().new_window(kSignInLabel, "https://www.tarvel.example/terms");
    loop.env().new_window(kSignInLabel, "tel:+44123");
    return result;
  });
  // The http and mailto addresses are refused and handed to the opener, file and zoommtg are
  // refused and dropped, and about, data, blob and https load, whatever the host.
  EXPECT_THAT(loaded, ElementsAre(false, false, false, false, true, true, true, true));
  EXPECT_THAT(loop.OnMain([&] { return loop.env().opened; }),
              ElementsAre("http://www.tarvel.example/help", "mailto:help@tarvel.example",
                          "https://www.tarvel.example/terms"));
  EXPECT_TRUE(loop.OnMain([&] { return window->alive(); }));

  loop.OnMain([&] {
    loop.env().user_close(kSignInLabel);
    return 0;
  });
  EXPECT_EQ(ShellLoop::Wait(std::move(answer)), Rejected("Sign-in was cancelled."));
}

TEST(SignIn, RefusedAddressesOpenNoWindow) {
  ShellLoop loop;
  const std::pair<const char*, const char*> cases[] = {
      {"https://id.tarvel.example:8443/authorize?x=1", nullptr},
      {"https://tarvel.example/authorize", "That sign-in address isn't Tarvel ID."},
      {"https://nottarvel.example/authorize", "That sign-in address isn't Tarvel ID."},
      {"http://id.tarvel.example/authorize", "That sign-in address isn't Tarvel ID."},
      {"authorize?x=1", "relative URL without a base"},
      {"https://id.tar%vel.example/", "invalid domain character"},
  };
  for (const auto& [address, failure] : cases) {
    // An accepted address would leave the call pending on its window, so this one is skipped; a
    // port is tried at the end.
    if (failure == nullptr) continue;
    EXPECT_EQ(loop.Call("main", "sign_in", Args(address)), Rejected(failure)) << address;
  }
  EXPECT_EQ(loop.OnMain([&] { return loop.env().window(kSignInLabel); }), nullptr);

  // Upper-case HTTPS and a port pass.
  auto answer = loop.Start("main", "sign_in", Args("HTTPS://id.tarvel.example:8443/a?b=c"));
  ASSERT_TRUE(AwaitSignInWindow(loop, true, "https://id.tarvel.example:8443/a?b=c"));
  loop.OnMain([&] {
    loop.env().user_close(kSignInLabel);
    return 0;
  });
  EXPECT_EQ(ShellLoop::Wait(std::move(answer)), Rejected("Sign-in was cancelled."));
}

TEST(SignIn, AWindowThatCannotBeMadeRejectsWithThePlatformsText) {
  ShellLoop loop;
  loop.OnMain([&] {
    loop.env().create_window_error = "cannot create the webview";
    return 0;
  });
  // The call ends with no window: CreateSignInWindow delivers the platform's message as the failed
  // outcome.
  EXPECT_EQ(loop.Call("main", "sign_in", Args(kAuthorize)), Rejected("cannot create the webview"));
}

// The program ends (its loop quits) while a sign-in is pending, before its window is made or
// while it is open: ending must not wait for the answer nobody can give any more.
class SignInAtTheEnd : public ::testing::TestWithParam<bool> {};

// When the loop goes, the pending handlers and the senders they hold go too; the waiting worker
// then gets a future_error and ends as cancelled, so the environment can finish.
TEST_P(SignInAtTheEnd, EndingTheLoopDoesNotWaitForIt) {
  const bool window_open = GetParam();
  auto ended = std::make_shared<std::promise<void>>();
  auto ended_future = ended->get_future();
  // The loop lives on a detached thread so that a destructor that never returns can't block the
  // test itself. The promise is shared because that thread may outlast the test body.
  std::thread([ended, window_open] {
    {
      ShellLoop loop;
      if (window_open) {
        auto answer = loop.Start("main", "sign_in", Args(kAuthorize));
        AwaitSignInWindow(loop, true);
        loop.OnMain([&] {
          loop.env().quit(0);
          return 0;
        });
      } else {
        // The call and the quit in one turn of the loop, so the window's creation never runs.
        loop.OnMain([&] {
          (void)loop.env().call("main", "sign_in", Args(kAuthorize));
          loop.env().quit(0);
          return 0;
        });
      }
    }
    // Reached only after the inner scope has destroyed the loop, so it signals that the destructor
    // returned.
    ended->set_value();
  }).detach();
  if (ended_future.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
    // The loop's owner is stuck in its destructor: nothing can end this process cleanly.
    std::fputs("the environment waited for ever on a pending sign-in\n", stderr);
    std::_Exit(1);
  }
}

INSTANTIATE_TEST_SUITE_P(Moments, SignInAtTheEnd, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           // Gives names such as
                           // Moments/SignInAtTheEnd.EndingTheLoopDoesNotWaitForIt/WindowOpen,
                           // where the default would end in an index.
                           return info.param ? "WindowOpen" : "BeforeTheWindow";
                         });

}  // namespace
}  // namespace signin
