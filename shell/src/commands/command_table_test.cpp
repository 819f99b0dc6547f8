/*
 * Runs commands through the dispatcher as a page would. Each Dispatcher test builds a ShellLoop,
 * sends calls by window label and command name, and compares the answer with Resolved or Rejected.
 * What a command did is then read from the fake environment: opened addresses, dialog names or the
 * log. That state belongs to the loop's thread, so tests that change it go through OnMain, which
 * waits for the work to finish. The first test looks at the table alone and needs no loop.
 */
#include "commands/command_table.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "commands/app_info.h"
#include "commands/test_loop.h"

namespace commands {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using testing::Rejected;
using testing::Resolved;
using testing::ShellLoop;

// The names are matched in order, so this pins the table's order as well as its content. A new
// command has to be added to the list, and to the condition in the loop if it is asynchronous.
TEST(CommandTable, TheFiveCommandsAndTheirKinds) {
  EXPECT_THAT(CommandNames(),
              ElementsAre("app_info", "app_ready", "open_external", "save_file", "sign_in"));
  for (const auto& command : CommandTable()) {
    const bool asynchronous = command.name == "save_file" || command.name == "sign_in";
    EXPECT_EQ(command.kind == Kind::kAsynchronous, asynchronous) << command.name;
  }
}

TEST(Dispatcher, AppInfoAnswersVersionAndPlatform) {
  ShellLoop loop;
  // The JSON is compared as text, so the order of the keys counts. The version comes from
  // TestContext.
  EXPECT_EQ(loop.Call("main", "app_info"),
            Resolved(R"({"platform":")" + std::string(kPlatformName) + R"(","version":"1.0.0"})"));
}

TEST(Dispatcher, AppReadyTwiceAnswersNullTwiceAndDoesNothingElse) {
  ShellLoop loop;
  loop.OnMain([] { return 0; });  // the loop has started
  // The log is compared whole after both calls, so one entry added by either of them fails the
  // test.
  const auto before = loop.env().log();
  EXPECT_EQ(loop.Call("main", "app_ready"), Resolved("null"));
  EXPECT_EQ(loop.Call("main", "app_ready", R"({"ignored": true})"), Resolved("null"));
  EXPECT_EQ(loop.env().log(), before);
}

TEST(Dispatcher, OpenExternalHandsOnlyWebAndMailAddressesAsGiven) {
  ShellLoop loop;
  struct Case {
    const char* url;
    bool opened;
  } cases[] = {
      {"mailto:help@tarvel.example?subject=Hi", true},
      {"https://www.tarvel.example/privacy", true},
      {"HTTP://Example.COM/a b", true},  // handed on as given, not as parsed
      {"file:///etc/passwd", false},
      {"tel:+441234567", false},
      {"slack://open", false},
      {"javascript:alert(1)", false},
      {"not an address", false},
      {"/relative/path", false},
      {"", false},
  };
  for (const auto& c : cases) {
    // One loop serves all the cases. Without this reset, an address opened by an earlier case
    // would still be listed when a refused one expects an empty list.
    loop.OnMain([&] {
      loop.env().opened.clear();
      return 0;
    });
    // Refused addresses are answered with null as well, so the answer cannot tell the two outcomes
    // apart; the list read next does.
    EXPECT_EQ(loop.Call("main", "open_external", nlohmann::json{{"url", c.url}}.dump()),
              Resolved("null"))
        << c.url;
    const auto opened = loop.OnMain([&] { return loop.env().opened; });
    if (c.opened) {
      EXPECT_THAT(opened, ElementsAre(c.url));
    } else {
      EXPECT_THAT(opened, IsEmpty()) << c.url;
    }
  }
}

TEST(Dispatcher, AFailureToOpenIsNotReported) {
  ShellLoop loop;
  loop.OnMain([&] {
    loop.env().open_answer = platform::Status::Error("no program for this address");
    return 0;
  });
  EXPECT_EQ(loop.Call("main", "open_external", R"({"url": "https://a.example/"})"),
            Resolved("null"));
}

TEST(Dispatcher, UnknownCommandsAndArgumentErrorsGetTheBridgesTexts) {
  ShellLoop loop;
  // Permissions::allowed lets names outside the table pass for the granted window, which is why
  // these calls get the unknown-command text and not a refusal.
  EXPECT_EQ(loop.Call("main", "format_disk"), Rejected("unknown command format_disk"));
  EXPECT_EQ(loop.Call("main", "App_Info"), Rejected("unknown command App_Info"));
  // Call sends an empty object when no arguments are given, so the error is about the missing key
  // and not about the shape of the arguments.
  EXPECT_EQ(loop.Call("main", "open_external"),
            Rejected("invalid argument \"url\" of command open_external: missing"));
  EXPECT_EQ(loop.Call("main", "sign_in", R"({"url": 1})"),
            Rejected("invalid argument \"url\" of command sign_in: expected a text"));
  EXPECT_EQ(loop.Call("main", "app_info", "[1]"),
            Rejected("the arguments of command app_info must be an object"));
}

// A name matches only whole and the arguments must be whole JSON, NUL characters included.
TEST(Dispatcher, NamesAndArgumentsAreTakenWholeWithTheirNulCharacters) {
  using namespace std::string_literals;
  ShellLoop loop;
  // The s suffix takes the length from the literal. A plain C string would end at the NUL, and the
  // test would send the valid name app_info.
  EXPECT_EQ(loop.Call("main", "app_info\0x"s), Rejected("unknown command app_info\0x"s));
  EXPECT_EQ(loop.Call("main", "open_external\0zzz"s, R"({"url": "https://a.example/"})"),
            Rejected("unknown command open_external\0zzz"s));
  // Up to the NUL this is a complete object with a good address, so a parser that stopped there
  // would open it.
  EXPECT_EQ(loop.Call("main", "open_external", "{\"url\": \"https://a.example/\"}\0anything"s),
            Rejected("the arguments of command open_external must be an object"));
  EXPECT_THAT(loop.OnMain([&] { return loop.env().opened; }), IsEmpty());
}

// A window that has a bridge but holds no grant: every command is refused before it runs.
TEST(Dispatcher, EveryCommandIsRefusedFromTheSignInWindowAndFromAnotherOrigin) {
  for (const char* main_url : {"https://id.tarvel.example/authorize", "http://localhost:5173/"}) {
    ShellLoop loop(main_url);
    loop.OnMain([&] {
      platform::WindowSettings signin;
      signin.label = "signin";
      // This window is on the app origin and is refused for its label, while the main window is
      // refused for its origin. The two halves of a grant are so tested apart.
      signin.url = "tarvel://localhost/index.html";
      signin.bridge = true;
      (void)loop.env().create_window(signin);
      return 0;
    });
    // One object holds the arguments of all the commands, so a refusal cannot be mistaken for an
    // argument error.
    const std::string args = R"({"url": "https://id.tarvel.example/a", "name": "x", "bytes": [1]})";
    for (const auto& command : CommandNames()) {
      EXPECT_EQ(loop.Call("signin", command, args), Rejected(command + " is not allowed here"));
      EXPECT_EQ(loop.Call("main", command, args), Rejected(command + " is not allowed here"))
          << main_url;
    }
    const auto effects =
        loop.OnMain([&] { return std::make_pair(loop.env().opened, loop.env().dialog_names); });
    EXPECT_THAT(effects.first, IsEmpty());
    EXPECT_THAT(effects.second, IsEmpty());
  }
}

}  // namespace
}  // namespace commands
