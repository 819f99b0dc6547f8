/*
 * Tests the permission set alone, with calls built by hand and no loop or dispatcher. Two tests
 * take the grant that ForShell makes. The last builds its own grant, because ForShell makes no
 * deny entries.
 */
#include "commands/permissions.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace commands {
namespace {

using ::testing::ElementsAre;

const std::vector<std::string> kCommands = {"app_info", "app_ready", "open_external", "save_file",
                                            "sign_in"};

// The arguments are fixed because allowed reads the command, label and origin and nothing else.
platform::BridgeCall Call(std::string command, std::string label, std::string origin) {
  return platform::BridgeCall{std::move(command), "{}", std::move(label), std::move(origin)};
}

TEST(Permissions, AllowAndDenyIdentifiersOfEveryCommand) {
  EXPECT_THAT(Permissions::ForShell(kCommands).identifiers(),
              ElementsAre("allow-app-info", "allow-app-ready", "allow-open-external",
                          "allow-save-file", "allow-sign-in", "deny-app-info", "deny-app-ready",
                          "deny-open-external", "deny-save-file", "deny-sign-in"));
}

TEST(Permissions, OnlyTheMainWindowOnTheAppOriginIsGranted) {
  const Permissions shell = Permissions::ForShell(kCommands);
  for (const auto& command : kCommands) {
    EXPECT_TRUE(shell.allowed(Call(command, "main", "tarvel://localhost"))) << command;
    EXPECT_FALSE(shell.allowed(Call(command, "signin", "tarvel://localhost"))) << command;
    EXPECT_FALSE(shell.allowed(Call(command, "signin", "https://id.tarvel.example"))) << command;
    // Origins are compared as whole strings. The one ending in .evil begins with the allowed
    // origin and would pass a prefix comparison; the empty one must not count as a wildcard.
    for (const char* origin : {"https://id.tarvel.example", "http://localhost:5173",
                               "tarvel://localhost.evil", "tarvel://evil", "null", ""}) {
      EXPECT_FALSE(shell.allowed(Call(command, "main", origin))) << command << " " << origin;
    }
  }
  // Unknown names reach the dispatcher only from the granted window.
  EXPECT_TRUE(shell.allowed(Call("format_disk", "main", "tarvel://localhost")));
  EXPECT_FALSE(shell.allowed(Call("format_disk", "signin", "https://id.tarvel.example")));
}

TEST(Permissions, ADenyEntryWinsAndAMissingAllowRefuses) {
  Grant grant{.window_label = "main",
              .origin = "tarvel://localhost",
              .permissions = {"allow-app-info", "allow-save-file", "deny-save-file"}};
  const Permissions permissions(kCommands, {grant});
  // The three calls cover an allow entry alone, an allow beside a deny, and neither: app_info
  // passes, while save_file and sign_in are refused.
  EXPECT_TRUE(permissions.allowed(Call("app_info", "main", "tarvel://localhost")));
  EXPECT_FALSE(permissions.allowed(Call("save_file", "main", "tarvel://localhost")));
  EXPECT_FALSE(permissions.allowed(Call("sign_in", "main", "tarvel://localhost")));
}

}  // namespace
}  // namespace commands
