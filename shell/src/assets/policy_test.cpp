/*
 * Pins the policy text character by character. The first two tests feed configured_policy()
 * literal sources, the third feeds with_script_hashes() short policies of its own, and the last
 * checks that policy_header() joins both steps using the values in app_settings. Hashes are copied
 * as plain text, so short ones are enough to show where they land.
 */
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "app_settings.h"
#include "assets.h"

namespace assets {
namespace {

// With an empty bridge source, exactly one space stands between 'self' and the service.
TEST(PolicyTest, ConnectSrcNamesSelfTheServiceAndTheIdentityProvider) {
  EXPECT_EQ(configured_policy("", "http://127.0.0.1:8750", "https://id.tarvel.example"),
            "default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline'; "
            "img-src 'self' data: blob:; font-src 'self'; "
            "connect-src 'self' http://127.0.0.1:8750 https://id.tarvel.example; "
            "object-src 'none'");
}

// The bridge argument holds two sources in one string, and both must come out in their order.
TEST(PolicyTest, BridgeSourcesComeBeforeTheService) {
  EXPECT_EQ(configured_policy("ipc: http://ipc.localhost", "https://budget.tarvel.example",
                              "https://id.tarvel.example"),
            "default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline'; "
            "img-src 'self' data: blob:; font-src 'self'; "
            "connect-src 'self' ipc: http://ipc.localhost https://budget.tarvel.example "
            "https://id.tarvel.example; object-src 'none'");
}

TEST(PolicyTest, ScriptHashesFollowTheScriptSources) {
  const std::vector<std::string_view> hashes{"'sha256-AAA='", "'sha256-BBB='"};
  // The hashes belong before the ";" that closes script-src, after the sources already there.
  EXPECT_EQ(with_script_hashes("default-src 'self'; script-src 'self'; object-src 'none'", hashes),
            "default-src 'self'; script-src 'self' 'sha256-AAA=' 'sha256-BBB='; "
            "object-src 'none'");
  // Only the script-src directive takes them, wherever it stands.
  EXPECT_EQ(with_script_hashes("script-src-elem 'none';script-src 'self'", hashes),
            "script-src-elem 'none';script-src 'self' 'sha256-AAA=' 'sha256-BBB='");
  // No script-src directive is added when the policy has none.
  EXPECT_EQ(with_script_hashes("default-src 'self'", hashes), "default-src 'self'");
  EXPECT_EQ(with_script_hashes("script-src 'self'", {}), "script-src 'self'");
}

TEST(PolicyTest, HeaderIsTheConfiguredPolicyWithTheHashes) {
  const std::vector<std::string_view> hashes{"'sha256-AAA='"};
  // Repeats the joining rule for the configured sources, so the test holds whichever of them are
  // empty in this build.
  std::string connect = "'self'";
  for (std::string_view source : {std::string_view(app_settings::kBridgeConnectSources),
                                  std::string_view(app_settings::kServiceOrigin),
                                  std::string_view(app_settings::kIdentityOrigin)}) {
    if (!source.empty()) connect += " " + std::string(source);
  }
  EXPECT_EQ(policy_header(hashes),
            "default-src 'self'; script-src 'self' 'sha256-AAA='; "
            "style-src 'self' 'unsafe-inline'; img-src 'self' data: blob:; font-src 'self'; "
            "connect-src " +
                connect + "; object-src 'none'");
}

}  // namespace
}  // namespace assets
