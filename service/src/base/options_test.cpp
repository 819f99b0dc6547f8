/*
 * Checks how command-line arguments and configuration files turn into a ServiceConfig, and what a
 * refusal says. Tests pass raw arguments through parse_args and then service_config; those about
 * files first build a ConfigFolder, which has to outlive the call because the configuration and
 * the files it names are read from there. Messages are compared whole through usage_error, so
 * wording, option name and line number are part of what is tested. The last test sends each
 * address both through public_origin_of and through --public-url and expects the two to agree.
 */
#include "base/options.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>

namespace tarvel {
namespace {

// A certificate authority's certificate (only read, never used to connect).
constexpr const char* kCertificate =
    "-----BEGIN CERTIFICATE-----\n"
    "MIIBhjCCAS2gAwIBAgIUBOpwoShxiwDZ9ZwlA2pMxWpfEKswCgYIKoZIzj0EAwIw\n"
    "GTEXMBUGA1UEAwwOVGVzdCBhdXRob3JpdHkwHhcNMjYxMjE2MDU1MjAwWhcNMzYx\n"
    "MjEzMDU1MjAwWjAZMRcwFQYDVQQDDA5UZXN0IGF1dGhvcml0eTBZMBMGByqGSM49\n"
    "AgEGCCqGSM49AwEHA0IABMQqEMNeQB8+rm7y2XX3qHwkVjsGZapRG21aFJ+o6aCg\n"
    "eDJJdRMDj9eGCwcqRsKXKQv6D2Ia1Fhj90J4V5xGJlSjUzBRMB0GA1UdDgQWBBTe\n"
    "REnoPIslS1THOKMSYQqpWLkNwzAfBgNVHSMEGDAWgBTeREnoPIslS1THOKMSYQqp\n"
    "WLkNwzAPBgNVHRMBAf8EBTADAQH/MAoGCCqGSM49BAMCA0cAMEQCIC614ckxm7Ka\n"
    "7O1ailhYU+7mzg6b7p8RPRpROGsSUvqPAiBU4V0GMGUKClggXtQzC+BI/aKp6AQb\n"
    "yhocxGqydZhUVw==\n"
    "-----END CERTIFICATE-----\n";

// A folder with a configuration file and the files it names, removed with it.
class ConfigFolder {
 public:
  explicit ConfigFolder(const std::string& text) {
    // mkdtemp overwrites the X's in place and returns the same buffer, so the pattern has to be a
    // writable array, and its text is copied into dir_ before the array goes out of scope.
    char pattern[] = "/tmp/tarvel-config-test-XXXXXX";
    const char* made = mkdtemp(pattern);
    if (!made) throw std::runtime_error("mkdtemp failed");
    dir_ = made;
    write("service.conf", text);
    // Two lines, so that a test can tell that the secret is the first line alone: client_secret
    // comes out as "s3cret", without the newline or what follows.
    write("secret.txt", "s3cret\nsecond line\n");
    write("ca.pem", kCertificate);
    write("junk.pem", "not a certificate\n");
  }
  ~ConfigFolder() { std::filesystem::remove_all(dir_); }
  // A copy would name the same folder, and whichever was destroyed first would delete the files
  // under the other.
  ConfigFolder(const ConfigFolder&) = delete;
  ConfigFolder& operator=(const ConfigFolder&) = delete;

  void write(const std::string& name, const std::string& text) const {
    // The stream is a temporary that closes at the end of this statement, so the text is written
    // out before the code under test opens the file.
    std::ofstream(dir_ + "/" + name) << text;
  }
  // An empty name gives the folder with its trailing slash, which the test of faulty files puts in
  // place of "DIR/".
  std::string path(const std::string& name = "service.conf") const { return dir_ + "/" + name; }

 private:
  std::string dir_;
};

// Runs service_config with the folder's service.conf and args as the rest of the command line.
// args is taken by value so that --config can be put in front of it.
ServiceConfig configured(const ConfigFolder& folder, std::vector<std::string> args = {}) {
  args.insert(args.begin(), {"--config", folder.path()});
  return service_config(parse_args(args, {"local-sign-in"}));
}

// The usage error's message, or "" when there is none.
std::string usage_error(const std::function<void()>& run) {
  // Only a UsageError becomes a message; another exception passes through and fails the calling
  // test, so it can't be mistaken for a refusal.
  try {
    run();
  } catch (const UsageError& e) {
    return e.what();
  }
  return "";
}

TEST(OptionsTest, OptionsComeInAnyOrderAndRepeat) {
  // Because local-sign-in is in the flag set, the --allow-origin after it is read as an option and
  // not as its value. --db=... covers the joined form beside the spaced one.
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
  // Unlike the origins, this list has no built-in entry, and a port stays part of the host's text.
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
  // A number followed by other text is refused whole, so 80x doesn't become port 80.
  EXPECT_THROW(service_config(parse_args({"--port", "80x", "--db", "d"}, {})), UsageError);
  EXPECT_THROW(service_config(parse_args({"--port", "70000", "--db", "d"}, {})), UsageError);
  EXPECT_THROW(service_config(parse_args({"--client-secret", "s", "--db", "d"}, {})), UsageError);
  // service_config takes options alone: a leftover word is an error, not something to skip.
  EXPECT_THROW(service_config(parse_args({"serve", "--db", "d"}, {})), UsageError);
  for (const char* bad : {"-1", "3x"}) {
    // Parsing happens inside the expectation, so a refusal from parse_args or from
    // handed_listen_fd counts alike.
    EXPECT_THROW(handed_listen_fd(parse_args({"--db", "d", "--listen-fd", bad}, {})), UsageError)
        << bad;
  }
  EXPECT_EQ(handed_listen_fd(parse_args({"--db", "d", "--listen-fd", "3"}, {})), 3);
  EXPECT_EQ(handed_listen_fd(parse_args({"--db", "d"}, {})), -1);
  // The range is 1 to 3600 seconds: 0 and 3601 lie just outside it, while 5s and the empty text
  // aren't numbers.
  for (const char* bad : {"0", "-1", "5s", "3601", ""}) {
    EXPECT_THROW(service_config(parse_args({"--db", "d", "--request-timeout", bad}, {})),
                 UsageError)
        << bad;
  }
}

TEST(OptionsTest, AConfigurationFileGivesOptionsWithPathsFromItsOwnFolder) {
  // The uneven spacing is deliberate: blanks around "=" are optional, the outer blanks and
  // carriage return of "  port = 9000  \r\n" are dropped, and the indented comment stays a comment
  // although it contains "=".
  ConfigFolder folder(
      "# Tarvel Budget's local service\n"
      "\n"
      "issuer = https://id.example\n"
      "client-id=budget\n"
      "  port = 9000  \r\n"
      "\t# an indented comment = not an option\n"
      "local-sign-in = true\n"
      "allow-origin = http://a.example\n"
      "allow-origin = http://b.example\n"
      "db = data/../budget.sqlite\n"
      "client-secret-file = secret.txt\n"
      "identity-ca-file = ca.pem\n"
      "manage-url = https://id.example/account?tab=1#top\n");
  ServiceConfig c = configured(folder);
  EXPECT_EQ(c.issuer, "https://id.example");
  EXPECT_EQ(c.client_id, "budget");
  EXPECT_EQ(c.port, 9000);
  EXPECT_TRUE(c.local_sign_in);
  EXPECT_EQ(c.allowed_origins, (std::vector<std::string>{"tarvel://localhost", "http://a.example",
                                                         "http://b.example"}));
  // data/../budget.sqlite is joined to the file's folder and reduced to budget.sqlite, although no
  // data folder exists there.
  EXPECT_EQ(c.db_path, folder.path("budget.sqlite"));
  EXPECT_EQ(c.client_secret, "s3cret");
  EXPECT_EQ(c.identity_ca_file, folder.path("ca.pem"));
  // Only whole lines are comments: "#" inside a value is part of it.
  EXPECT_EQ(c.manage_url, "https://id.example/account?tab=1#top");
  // What the file leaves out keeps its default.
  EXPECT_EQ(c.host, "127.0.0.1");
  EXPECT_EQ(c.request_timeout, std::chrono::seconds(30));
}

TEST(OptionsTest, TheCommandLineWinsOverTheConfigurationFile) {
  // The port here is not valid, yet no error comes: --port replaces it, and an overridden value
  // from the file is not checked.
  ConfigFolder folder(
      "port = not a number\nclient-id = budget\nallow-origin = http://a.example\n"
      "local-sign-in = false\ndb = budget.sqlite\n");
  ServiceConfig c = configured(folder, {"--port", "7000", "--allow-origin", "http://c.example",
                                        "--local-sign-in", "--db", "/tmp/elsewhere.sqlite"});
  EXPECT_EQ(c.port, 7000);
  EXPECT_EQ(c.allowed_origins,
            (std::vector<std::string>{"tarvel://localhost", "http://c.example"}));
  EXPECT_TRUE(c.local_sign_in);
  EXPECT_EQ(c.db_path, "/tmp/elsewhere.sqlite");
  EXPECT_EQ(c.client_id, "budget");
  // Without the flag on the command line, the file's false must leave sign-in off; the name merely
  // being present must not turn it on.
  ConfigFolder off("local-sign-in = false\ndb = budget.sqlite\n");
  EXPECT_FALSE(configured(off).local_sign_in);
}

TEST(OptionsTest, TheDatabaseIsAFileOrAPostgresqlAddressGivenOnce) {
  const std::string address = "postgresql://budget@db.example/tarvel";
  ConfigFolder folder("database = " + address + "\n");
  // The address is kept as written, not joined to the folder as a relative path would be.
  EXPECT_EQ(configured(folder).db_path, address);
  // --db overrides the file's database line because both spellings name one option; the two clash
  // only when given together, as in the last check.
  EXPECT_EQ(configured(folder, {"--db", "/tmp/elsewhere.sqlite"}).db_path, "/tmp/elsewhere.sqlite");
  EXPECT_EQ(service_config(parse_args({"--database", address}, {})).db_path, address);
  ConfigFolder relative("database = budget.sqlite\n");
  EXPECT_EQ(configured(relative).db_path, relative.path("budget.sqlite"));
  EXPECT_THROW(service_config(parse_args({"--database", address, "--db", "d"}, {})), UsageError);
}

TEST(OptionsTest, AConfigurationFileWithAFaultNamesItsFileAndLine) {
  struct Case {
    std::string text;
    std::string message;  // after "FILE line "
  };
  const std::vector<Case> cases = {
      {"colour = blue\n", "1: unknown option colour"},
      {"# port\n\nport = eighty\n", "3: port must be a number from 0 to 65535"},
      {"port = 70000\n", "1: port must be a number from 0 to 65535"},
      {"request-timeout = 0\n", "1: request-timeout must be a number of seconds from 1 to 3600"},
      {"local-sign-in = yes\n", "1: local-sign-in must be true or false"},
      {"local-sign-in\n", "1: expected name = value"},
      {"issuer https://id.example\n", "1: expected name = value"},
      {"--issuer = https://id.example\n", "1: unknown option --issuer"},
      {"config = other.conf\n", "1: a configuration file can't name another"},
      {"listen-fd = 3\n", "1: listen-fd is only for the command line"},
      {"db = d\nclient-secret-file = missing.txt\n",
       "2: client-secret-file names a file that can't be read: DIR/missing.txt"},
      {"identity-ca-file = junk.pem\n",
       "1: identity-ca-file holds no PEM certificate: DIR/junk.pem"},
      {"identity-ca-file = missing.pem\n",
       "1: identity-ca-file names a file that can't be read: DIR/missing.pem"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    ConfigFolder folder(c.text);
    std::string expected = folder.path() + " line " + c.message;
    // The folder's name differs on each run, so DIR/ in a message stands for it. The 4 is the
    // length of "DIR/", slash included, and path("") brings its own slash.
    if (auto at = expected.find("DIR/"); at != std::string::npos) {
      expected.replace(at, 4, folder.path("").c_str());
    }
    EXPECT_EQ(usage_error([&] { configured(folder, {"--db", "d"}); }), expected);
  }
}

TEST(OptionsTest, TheConfigurationFileAndTheAuthoritiesFileMustBeReadable) {
  // A value from the command line is reported by its option, dashes included, in place of a file
  // and line.
  EXPECT_EQ(usage_error([] {
              service_config(parse_args({"--config", "/nonexistent/x.conf"}, {}));
            }),
            "--config names a file that can't be read: /nonexistent/x.conf");
  // This configuration is not read; the folder serves only for its PEM files.
  ConfigFolder folder("");
  EXPECT_EQ(usage_error([&] {
              service_config(
                  parse_args({"--db", "d", "--identity-ca-file", folder.path("junk.pem")}, {}));
            }),
            "--identity-ca-file holds no PEM certificate: " + folder.path("junk.pem"));
  EXPECT_EQ(
      service_config(parse_args({"--db", "d", "--identity-ca-file", folder.path("ca.pem")}, {}))
          .identity_ca_file,
      folder.path("ca.pem"));
}

}  // namespace
}  // namespace tarvel

namespace tarvel {
namespace {

TEST(PublicUrlTest, AnOriginIsKeptInLowerCaseAndAnythingElseIsRefused) {
  struct Case {
    const char* given;
    const char* kept;  // "" when refused
  };
  for (const Case& c :
       {Case{"https://budget.example.org", "https://budget.example.org"},
        Case{"https://Budget.Example.org/", "https://budget.example.org"},
        Case{"http://budget.example.org:8080", "http://budget.example.org:8080"},
        Case{"https://[::1]:8443", "https://[::1]:8443"}, Case{"budget.example.org", ""},
        Case{"ftp://budget.example.org", ""}, Case{"https://budget.example.org/app", ""},
        Case{"https://budget.example.org?x=1", ""}, Case{"https://user@budget.example.org", ""},
        Case{"https://", ""}}) {
    SCOPED_TRACE(c.given);
    EXPECT_EQ(public_origin_of(c.given), c.kept);
    std::string error;
    // Stays default-constructed when service_config throws, so a refused address leaves public_url
    // empty, matching the "" in kept.
    ServiceConfig config;
    try {
      config = service_config(
          parse_args({"--db", "/tmp/x.sqlite", "--public-url", c.given}, {"local-sign-in"}));
    } catch (const UsageError& e) {
      error = e.what();
    }
    EXPECT_EQ(config.public_url, c.kept);
    EXPECT_EQ(error.empty(), *c.kept != '\0') << error;
  }
}

}  // namespace
}  // namespace tarvel
