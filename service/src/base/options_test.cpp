#include "base/options.h"

#include <gtest/gtest.h>

namespace tarvel {
namespace {

TEST(OptionsTest, OptionsComeInAnyOrderAndRepeat) {
  ParsedArgs p = parse_args({"--port", "0", "--local-sign-in", "--allow-origin", "http://a",
                             "--db=/tmp/x.sqlite", "--allow-origin", "http://b"},
                            {"local-sign-in"});
  ServiceConfig c = service_config(p);
  EXPECT_EQ(c.port, 0);
  EXPECT_EQ(c.db_path, "/tmp/x.sqlite");
  EXPECT_TRUE(c.local_sign_in);
  EXPECT_EQ(c.allowed_origins,
            (std::vector<std::string>{"tarvel://localhost", "http://a", "http://b"}));
  EXPECT_EQ(c.host, "127.0.0.1");
  EXPECT_TRUE(c.allowed_hosts.empty());
  EXPECT_EQ(c.request_timeout, std::chrono::seconds(30));
  EXPECT_EQ(service_config(parse_args({"--db", "d", "--request-timeout", "5"}, {})).request_timeout,
            std::chrono::seconds(5));
}

TEST(OptionsTest, AllowedHostsRepeat) {
  ServiceConfig c = service_config(parse_args(
      {"--db", "d", "--allowed-host", "budget.home.example", "--allowed-host=proxy.example:8443"},
      {}));
  EXPECT_EQ(c.allowed_hosts,
            (std::vector<std::string>{"budget.home.example", "proxy.example:8443"}));
}

TEST(OptionsTest, SubcommandWordsAndOptionsMix) {
  ParsedArgs p = parse_args({"user", "add", "--email", "e@x", "--name", "N", "--db", "d"}, {});
  EXPECT_EQ(p.words, (std::vector<std::string>{"user", "add"}));
  EXPECT_EQ(p.required("email"), "e@x");
  EXPECT_THROW(p.required("budget"), UsageError);
}

TEST(OptionsTest, BadOptionsAreRefused) {
  EXPECT_THROW(parse_args({"--port"}, {}), UsageError);
  EXPECT_THROW(service_config(parse_args({"--port", "80x", "--db", "d"}, {})), UsageError);
  EXPECT_THROW(service_config(parse_args({"--port", "70000", "--db", "d"}, {})), UsageError);
  EXPECT_THROW(service_config(parse_args({"--client-secret", "s", "--db", "d"}, {})), UsageError);
  EXPECT_THROW(service_config(parse_args({"serve", "--db", "d"}, {})), UsageError);
  for (const char* bad : {"0", "-1", "5s", "3601", ""}) {
    EXPECT_THROW(service_config(parse_args({"--db", "d", "--request-timeout", bad}, {})),
                 UsageError)
        << bad;
  }
}

}  // namespace
}  // namespace tarvel
