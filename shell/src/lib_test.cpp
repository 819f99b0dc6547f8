/*
 * Drives shell::Run from start to exit status on a fake platform, then checks the status, the
 * error text and what the fake recorded. Each test arranges the FakeEnv, and where needed the
 * hooks, before calling Run. What should happen while windows are open goes into on_run, which
 * ends by closing them so that the loop can finish. The fake's log puts platform calls and the
 * noted context build in one sequence, so the order of start-up is checked as well as its result.
 * The later tests pin the service origin to a loopback address and follow the local service from
 * claim to stop.
 */
#include "lib.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "platform/fake/fake_env.h"

namespace shell {
namespace {

// A second window beside the main one. Only the label and address are set, so a test that needs
// the bridge in it turns the flag on itself.
platform::WindowSettings SignInWindow() {
  platform::WindowSettings settings;
  settings.label = "signin";
  settings.url = "https://id.tarvel.example/";
  return settings;
}

using platform::fake::FakeEnv;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// The second-copy test compares the handed-over message with this whole value, folder and
// arguments alike. The service program is not looked up from the path here, as FindServiceProgram
// asks the system for its own path.
const platform::StartMessage kStart{"/home/ann", {"/usr/bin/tarvel-budget", "--x"}};

// The default hooks, with the context build also noted in the fake's log.
Hooks LoggedHooks(FakeEnv& env) {
  Hooks hooks = DefaultHooks();
  // The context is still the real one; only the note is added. The hook keeps a reference to env,
  // so env must outlive the hooks.
  hooks.build_context = [&env] {
    env.note("context");
    return BuildAppContext();
  };
  return hooks;
}

TEST(Run, RegistersInOrderBuildsContextFirstAndOpensTheMainWindow) {
  FakeEnv env;
  // Run ends with 0 once the last window has closed, so closing the only one lets it return.
  env.on_run = [](FakeEnv& e) { e.user_close("main"); };
  std::ostringstream err;
  EXPECT_EQ(shell::Run(env, kStart, err, LoggedHooks(env)), 0);
  EXPECT_EQ(err.str(), "");
  // The claim comes before the probe of port 8750, so a later copy ends without looking for a
  // service. The test names no service program, and so no system.listen follows the probe. The
  // bridge host and the page's origin handler are in place before the window that uses them is
  // made.
  EXPECT_THAT(env.log(),
              ElementsAre("context", "service single_instance",
                          "single_instance.claim example.tarvel.budget",
                          "system.accepts 127.0.0.1 8750", "service opener", "service save_dialog",
                          "bridge.host", "start", "app_origin.handler", "app.icons 2",
                          "window.create main", "run", "window.destroyed main"));
}

// The width and height a PNG image's header gives.
std::pair<int, int> PngSize(const std::string& png) {
  // PNG stores these numbers in four bytes, highest first: 00 00 02 00 gives 2, then 2 * 256 + 0 =
  // 512. Without the cast, where char is signed, the byte C0 would count as -64 instead of 192.
  const auto number = [&png](std::size_t at) {
    int value = 0;
    for (std::size_t i = at; i < at + 4; ++i)
      value = value * 256 + static_cast<unsigned char>(png[i]);
    return value;
  };
  // The signature takes 8 bytes, the first chunk's length and type 8 more, then width and height 4
  // each, which makes 24. A shorter string must stop here, or number(20) would read past its end.
  // The answer {0, 0} matches no expected size, so a bad image fails the test.
  if (png.size() < 24 || png.compare(0, 8, "\x89PNG\r\n\x1a\n") != 0) return {0, 0};
  return {number(16), number(20)};
}

TEST(Run, TheWindowsGetTheApplicationIconFromThePackagedClientFiles) {
  FakeEnv env;
  env.on_run = [](FakeEnv& e) { e.user_close("main"); };
  std::ostringstream err;
  ASSERT_EQ(shell::Run(env, kStart, err), 0);
  // Run uses the default hooks here, so these are the packaged images themselves. Their order
  // counts too: the smaller one comes first.
  std::vector<std::pair<int, int>> sizes;
  for (const auto& png : env.icons) sizes.push_back(PngSize(png));
  EXPECT_THAT(sizes, ElementsAre(std::pair{192, 192}, std::pair{512, 512}));
}

TEST(Run, MainWindowSettings) {
  FakeEnv env;
  platform::WindowSettings seen;
  env.on_run = [&seen](FakeEnv& e) {
    // The settings are copied while the window is open, so the checks after Run do not depend on a
    // window that has been closed.
    seen = e.window("main")->settings();
    EXPECT_EQ(e.window("main")->url(), "tarvel://localhost/index.html");
    e.user_close("main");
  };
  std::ostringstream err;
  ASSERT_EQ(shell::Run(env, kStart, err), 0);
  EXPECT_EQ(seen.label, "main");
  EXPECT_EQ(seen.url, "tarvel://localhost/index.html");
  EXPECT_EQ(seen.title, "Tarvel Budget");
  EXPECT_EQ(seen.inner_size.width, 1280);
  EXPECT_EQ(seen.inner_size.height, 840);
  // The minimum size is optional and is dereferenced below, so the test has to stop here when it
  // is absent.
  ASSERT_TRUE(seen.min_inner_size);
  EXPECT_EQ(seen.min_inner_size->width, 360);
  EXPECT_EQ(seen.min_inner_size->height, 480);
  EXPECT_FALSE(seen.centered);
  EXPECT_TRUE(seen.bridge);
  EXPECT_TRUE(seen.on_navigation);
}

TEST(Run, SecondCopyHandsOverItsMessageAndEndsWithZeroBeforeAnyWindow) {
  FakeEnv env;
  env.claim_answer = platform::SingleInstance::Claim::kSecond;
  std::ostringstream err;
  EXPECT_EQ(shell::Run(env, kStart, err), 0);
  EXPECT_EQ(err.str(), "");
  ASSERT_TRUE(env.sent_message);
  EXPECT_EQ(*env.sent_message, kStart);
  // Any line with "window" in it counts, whether made or destroyed. "start" and "run" are compared
  // whole, because a line such as "system.start" means something else.
  for (const auto& line : env.log()) {
    EXPECT_EQ(line.find("window"), std::string::npos) << line;
    EXPECT_NE(line, "start");
    EXPECT_NE(line, "run");
  }
}

TEST(Run, EndsWithZeroOnlyWhenTheLastWindowCloses) {
  FakeEnv env;
  bool other_open_after_main_closed = false;
  env.on_run = [&](FakeEnv& e) {
    platform::WindowSettings other = SignInWindow();
    ASSERT_TRUE(std::holds_alternative<std::shared_ptr<platform::Window>>(e.create_window(other)));
    e.user_close("main");
    // Posted rather than done at once, so the look at the sign-in window comes in a later turn of
    // the loop, after the main window's close. That this turn runs at all shows the loop did not
    // end with the main window.
    e.post([&] {
      other_open_after_main_closed = e.window("signin") != nullptr;
      e.user_close("signin");
    });
  };
  std::ostringstream err;
  EXPECT_EQ(shell::Run(env, kStart, err), 0);
  EXPECT_TRUE(other_open_after_main_closed);
}

// Each fatal start-up failure: status 101 and its message on the error stream, no window.
struct FatalCase {
  const char* name;
  // Changes the fake or the hooks before Run; the hooks it gets are the default ones, so each case
  // breaks one step only.
  std::function<void(FakeEnv&, Hooks&)> arrange;
  const char* message;
};

class Fatal : public ::testing::TestWithParam<FatalCase> {};

TEST_P(Fatal, EndsWith101AndItsMessage) {
  FakeEnv env;
  Hooks hooks = DefaultHooks();
  GetParam().arrange(env, hooks);
  std::ostringstream err;
  EXPECT_EQ(shell::Run(env, kStart, err, hooks), 101);
  // The whole stream is compared, so a second message or a missing line end fails too.
  EXPECT_EQ(err.str(), std::string(GetParam().message) + "\n");
  EXPECT_FALSE(env.window("main"));
}

// The cases follow the order of start-up: thread, context, claim, display, window. The first two
// have fixed texts, and the exception's own "bad table" does not appear. The other three put the
// platform's reason after a common beginning.
INSTANTIATE_TEST_SUITE_P(
    Run, Fatal,
    ::testing::Values(
        FatalCase{"ThreadNotCreated",
                  [](FakeEnv&, Hooks& h) {
                    h.on_startup_thread = [](const std::function<void()>&) { return false; };
                  },
                  "unable to create thread with 8MiB stack"},
        FatalCase{"ContextFails",
                  [](FakeEnv&, Hooks& h) {
                    h.build_context = []() -> AppContext { throw std::runtime_error("bad table"); };
                  },
                  "the generated application context failed during creation"},
        FatalCase{"SingleInstanceFails",
                  [](FakeEnv& e, Hooks&) {
                    e.claim_answer = platform::Status::Error("cannot lock /run/x.lock");
                  },
                  "error while running Tarvel Budget: cannot lock /run/x.lock"},
        FatalCase{"NoDisplay",
                  [](FakeEnv& e, Hooks&) {
                    e.start_answer = platform::Status::Error("cannot open the display");
                  },
                  "error while running Tarvel Budget: cannot open the display"},
        FatalCase{"MainWindowFails",
                  [](FakeEnv& e, Hooks&) { e.create_window_error = "no webview"; },
                  "error while running Tarvel Budget: no webview"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Run, BuildsTheContextOnTheStartupThreadBeforeTheClaim) {
  FakeEnv env;
  Hooks hooks = LoggedHooks(env);
  const auto main_thread = std::this_thread::get_id();
  std::thread::id context_thread;
  // The logging hook is copied out first. The new hook is stored in the same place, so calling
  // hooks.build_context from inside it would call itself without end.
  auto build = hooks.build_context;
  hooks.build_context = [&] {
    context_thread = std::this_thread::get_id();
    return build();
  };
  env.on_run = [](FakeEnv& e) { e.user_close("main"); };
  std::ostringstream err;
  ASSERT_EQ(shell::Run(env, kStart, err, hooks), 0);
  // The main thread is still running, so its id cannot have been given to the start-up thread, and
  // different ids do mean different threads.
  EXPECT_NE(context_thread, main_thread);
  EXPECT_EQ(env.log().front(), "context");
}

TEST(Run, BridgeAnswersTheMainWindowAndRefusesOthers) {
  FakeEnv env;
  // Whether the call succeeded, then its JSON answer or its error text.
  std::pair<bool, std::string> from_main, from_signin;
  env.on_run = [&](FakeEnv& e) {
    from_main = e.call("main", "app_info").get();
    auto with_bridge = SignInWindow();
    // With the bridge on, the refusal below comes from the permission check for this window and
    // not from a missing bridge.
    with_bridge.bridge = true;
    e.create_window(with_bridge);
    from_signin = e.call("signin", "app_info").get();
    e.user_close("signin");
    e.user_close("main");
  };
  std::ostringstream err;
  ASSERT_EQ(shell::Run(env, kStart, err), 0);
  // The text is compared exactly, so a change of the version or of the order of the keys has to be
  // made here too.
  EXPECT_EQ(from_main,
            std::make_pair(true, std::string(R"({"platform":"linux","version":"1.0.0"})")));
  EXPECT_EQ(from_signin, std::make_pair(false, std::string("app_info is not allowed here")));
}

TEST(Run, MainWindowKeepsTheAppAndHandsOutsideAddressesToTheDefaultHandler) {
  FakeEnv env;
  std::vector<bool> loaded;
  env.on_run = [&](FakeEnv& e) {
    // navigate tells whether the window may load the address. The app's own page loads; the web
    // address is refused and goes to the opener instead.
    loaded.push_back(e.navigate("main", "tarvel://localhost/index.html"));
    loaded.push_back(e.navigate("main", "https://www.tarvel.example/"));
    e.new_window("main", "mailto:help@tarvel.example");
    e.user_close("main");
  };
  std::ostringstream err;
  ASSERT_EQ(shell::Run(env, kStart, err), 0);
  EXPECT_THAT(loaded, ElementsAre(true, false));
  EXPECT_THAT(env.opened, ElementsAre("https://www.tarvel.example/", "mailto:help@tarvel.example"));
}

// The default hooks with the service origin the local service tests are about.
Hooks LoopbackHooks() {
  Hooks hooks = DefaultHooks();
  // Pins the origin, so the service tests keep their port whatever origin the build settings give.
  hooks.build_context = [] {
    AppContext context = BuildAppContext();
    context.service_origin = "http://127.0.0.1:8750";
    return context;
  };
  return hooks;
}

// The fake's lines about the system's processes, in order.
std::vector<std::string> SystemLines(const FakeEnv& env) {
  std::vector<std::string> lines;
  for (const auto& line : env.log()) {
    // Window creation and the loop's start are kept among the system lines to show where the
    // service's start and stop fall around them.
    if (line.starts_with("system.") || line == "window.create main" || line == "run" ||
        line.starts_with("single_instance.claim")) {
      lines.push_back(line);
    }
  }
  return lines;
}

TEST(Run, FirstCopyStartsTheLocalServiceBesideTheWindowAndStopsItWhenTheLastWindowCloses) {
  FakeEnv env;
  env.processes.programs = {"/usr/bin/tarvel-budget-service"};
  // The service has not answered yet when the window is made.
  env.processes.answers_after.reset();
  bool answering_while_open = false;
  env.on_run = [&](FakeEnv& e) {
    // The service itself never answers in this test, so a yes can only come from the listening
    // socket made for it. This question is the system.accepts line between "run" and the stop in
    // the log below.
    answering_while_open = e.processes.accepts("127.0.0.1", 8750);
    e.user_close("main");
  };
  std::ostringstream err;
  EXPECT_EQ(shell::Run(env, kStart, err, LoopbackHooks()), 0);
  EXPECT_EQ(err.str(), "");
  EXPECT_TRUE(answering_while_open);
  EXPECT_THAT(
      SystemLines(env),
      ElementsAre("single_instance.claim example.tarvel.budget", "system.accepts 127.0.0.1 8750",
                  "system.listen 127.0.0.1 8750",
                  "system.start /usr/bin/tarvel-budget-service --host 127.0.0.1 --port "
                  "8750 --local-sign-in --listen-fd 3 <socket 40>",
                  "window.create main", "run", "system.accepts 127.0.0.1 8750", "system.stop 100"));
  EXPECT_FALSE(env.processes.accepts("127.0.0.1", 8750));
}

TEST(Run, ASecondCopyStartsNoService) {
  FakeEnv env;
  env.claim_answer = platform::SingleInstance::Claim::kSecond;
  // The program is there and could be started, so it is the claim alone that keeps this copy from
  // doing so.
  env.processes.programs = {"/usr/bin/tarvel-budget-service"};
  std::ostringstream err;
  EXPECT_EQ(shell::Run(env, kStart, err, LoopbackHooks()), 0);
  EXPECT_THAT(SystemLines(env), ElementsAre("single_instance.claim example.tarvel.budget"));
  EXPECT_THAT(env.processes.started, IsEmpty());
}

TEST(Run, AServiceSomeoneElseStartedIsUsedAndLeftRunning) {
  FakeEnv env;
  env.processes.programs = {"/usr/bin/tarvel-budget-service"};
  // Written as address, space, port. The first probe finds it, and ensure returns before it looks
  // for a program.
  env.processes.listening = {"127.0.0.1 8750"};
  env.on_run = [](FakeEnv& e) { e.user_close("main"); };
  std::ostringstream err;
  EXPECT_EQ(shell::Run(env, kStart, err, LoopbackHooks()), 0);
  EXPECT_THAT(env.processes.started, IsEmpty());
  EXPECT_THAT(env.processes.stopped, IsEmpty());
  EXPECT_TRUE(env.processes.accepts("127.0.0.1", 8750));
}

TEST(Run, TheServiceStartedIsStoppedAlsoAfterAFatalFailure) {
  FakeEnv env;
  env.processes.programs = {"/usr/bin/tarvel-budget-service"};
  // The window is made after the service has started, so this failure comes while a child is
  // running and Run has to stop it on the error path as well.
  env.create_window_error = "no webview";
  std::ostringstream err;
  EXPECT_EQ(shell::Run(env, kStart, err, LoopbackHooks()), 101);
  EXPECT_THAT(env.processes.stopped, ElementsAre(100));
  EXPECT_FALSE(env.processes.accepts("127.0.0.1", 8750));
}

}  // namespace
}  // namespace shell
