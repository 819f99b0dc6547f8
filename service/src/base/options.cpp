/*
 * Turns the command line and an optional configuration file into a checked ServiceConfig.
 * parse_args only sorts words, flags and values; service_config then refuses unknown names, lays
 * the file's options under the command line's, and checks and converts the values. Options from
 * the file carry their line in sources, so a message can point at the place to correct. Wrong
 * options end in a UsageError, so a returned config has passed these checks. The database path,
 * client folder and secret also depend on the environment or the disk.
 */
#include "base/options.h"

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "base/crypto.h"
#include "base/system_user.h"

#ifndef TARVEL_DEFAULT_CLIENT_DIR
// The build can define this folder. service_config falls back to it only when no client-dir is
// given and the folder exists.
#define TARVEL_DEFAULT_CLIENT_DIR ""
#endif

namespace tarvel {

namespace {

// A new option with a value must be added here, or service_config and read_config_file refuse it.
// The last two names are for the command line; read_config_file turns them away before it looks in
// this set.
const std::set<std::string> kValueOptions = {
    "host",         "port",       "db",         "database",           "client-dir",
    "allow-origin", "issuer",     "client-id",  "client-secret-file", "identity-ca-file",
    "website",      "manage-url", "public-url", "allowed-host",       "request-timeout",
    "config",       "listen-fd"};
// parse_args gets its flag names from its caller, not from this set. A flag missing from the
// caller's names would take the next word as its value.
const std::set<std::string> kFlagOptions = {"local-sign-in"};
// Options that name a file or folder: in a configuration file, relative to the file's folder.
const std::set<std::string> kPathOptions = {"db", "database", "client-dir", "client-secret-file",
                                            "identity-ca-file"};

// A PostgreSQL database's address rather than a SQLite file's path.
bool is_database_address(const std::string& value) {
  return value.rfind("postgresql://", 0) == 0 || value.rfind("postgres://", 0) == 0;
}

// How a message names an option: "--port" from the command line, "FILE line N: port" from a
// configuration file.
std::string option_name(const ParsedArgs& args, const std::string& name) {
  // sources has entries only for options taken from the file, so a missing entry means the command
  // line or a default.
  auto it = args.sources.find(name);
  return it == args.sources.end() ? "--" + name : it->second + ": " + name;
}

std::string trimmed(const std::string& text) {
  std::size_t first = text.find_first_not_of(" \t");
  if (first == std::string::npos) return {};
  return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

// stoi stops at the first character that isn't part of a number, so "80x" is refused by comparing
// 2 used characters with a length of 3. It throws for text without a number and for values beyond
// int. The number may be set even when the result is false, so callers must test the result first.
bool read_int(const std::string& text, int& number) {
  std::size_t used = 0;
  try {
    number = std::stoi(text, &used);
  } catch (const std::exception&) {
    return false;
  }
  return used == text.size();
}

}  // namespace

std::string public_origin_of(const std::string& url) {
  std::string rest;
  std::string scheme;
  for (const char* s : {"https://", "http://"}) {
    if (url.rfind(s, 0) == 0) {
      scheme = s;
      rest = url.substr(scheme.size());
      break;
    }
  }
  if (scheme.empty()) return {};
  // One trailing "/" is the same origin; anything else after the name is a path.
  if (!rest.empty() && rest.back() == '/') rest.pop_back();
  if (rest.empty()) return {};
  for (char c : rest) {
    // Brackets and colons let IPv6 addresses and ports through. "/", "?", "#" and "@" are left
    // out, so a path, query, fragment or user name makes the whole address fail. The cast matters
    // because isalnum is undefined for negative char values.
    const bool name_char = std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-' ||
                           c == ':' || c == '[' || c == ']';
    if (!name_char) return {};
  }
  std::string lower = rest;
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return scheme + lower;
}

// The last value given wins. The fallback stands in only for an option that was never given:
// "--port=" returns empty text, not the default, which lets service_config refuse it.
std::string ParsedArgs::value(const std::string& name, const std::string& fallback) const {
  auto it = values.find(name);
  return it == values.end() || it->second.empty() ? fallback : it->second.back();
}

// Unlike value, this treats an empty last value as missing.
std::string ParsedArgs::required(const std::string& name) const {
  auto it = values.find(name);
  if (it == values.end() || it->second.empty() || it->second.back().empty()) {
    throw UsageError("--" + name + " is required");
  }
  return it->second.back();
}

// Splits arguments without judging names, so other commands can use it with their own options;
// service_config does the refusing. Repeated options keep their values in order, and words without
// dashes are collected apart.
ParsedArgs parse_args(const std::vector<std::string>& args,
                      const std::set<std::string>& flag_names) {
  ParsedArgs parsed;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg.rfind("--", 0) != 0) {
      parsed.words.push_back(arg);
      continue;
    }
    std::string name = arg.substr(2);
    std::string value;
    bool has_value = false;
    if (auto eq = name.find('='); eq != std::string::npos) {
      value = name.substr(eq + 1);
      name = name.substr(0, eq);
      has_value = true;
    }
    if (flag_names.count(name)) {
      if (has_value) throw UsageError("--" + name + " takes no value");
      parsed.flags.insert(name);
      continue;
    }
    if (!has_value) {
      if (i + 1 >= args.size()) throw UsageError("--" + name + " needs a value");
      // The next argument is taken whatever it looks like, even with leading dashes, and the index
      // moves on so that it isn't read again as an option.
      value = args[++i];
    }
    parsed.values[name].push_back(value);
  }
  return parsed;
}

// Gives -1 when no socket was handed over. Descriptor 0 is valid, so callers must test for a
// negative result, not for zero.
int handed_listen_fd(const ParsedArgs& args) {
  const std::string text = args.value("listen-fd");
  if (text.empty()) return -1;
  int value = 0;
  if (!read_int(text, value) || value < 0) {
    throw UsageError("--listen-fd must be a descriptor number");
  }
  return value;
}

// Reads options into the same form as parse_args, but checks names at once, while the line number
// is known. Values stay as text and are converted later by service_config, together with those
// from the command line.
ParsedArgs read_config_file(const std::string& path) {
  std::ifstream in(path);
  if (!in) throw UsageError("--config names a file that can't be read: " + path);
  const std::filesystem::path folder = std::filesystem::path(path).parent_path();
  ParsedArgs file;
  std::string line;
  for (int number = 1; std::getline(in, line); ++number) {
    const std::string where = path + " line " + std::to_string(number);
    // getline leaves the "\r" of a CRLF line end, which would otherwise become part of the value.
    // For an empty line find_last_not_of gives npos, and npos + 1 wraps to 0, so the line stays
    // empty.
    const std::string text = trimmed(line.substr(0, line.find_last_not_of('\r') + 1));
    // Only a "#" at the start makes a comment; later in a line it belongs to the value.
    if (text.empty() || text[0] == '#') continue;
    const std::size_t eq = text.find('=');
    if (eq == std::string::npos) throw UsageError(where + ": expected name = value");
    const std::string name = trimmed(text.substr(0, eq));
    std::string value = trimmed(text.substr(eq + 1));
    if (name == "config") throw UsageError(where + ": a configuration file can't name another");
    if (name == "listen-fd") {
      // A socket is handed to one run of the program, by whoever started that run.
      throw UsageError(where + ": listen-fd is only for the command line");
    }
    // Later lines win within the file, so "false" undoes an earlier "true". It doesn't reach a
    // flag given on the command line.
    if (kFlagOptions.count(name)) {
      if (value == "true") {
        file.flags.insert(name);
      } else if (value == "false") {
        file.flags.erase(name);
      } else {
        throw UsageError(where + ": " + name + " must be true or false");
      }
      continue;
    }
    if (!kValueOptions.count(name)) throw UsageError(where + ": unknown option " + name);
    // A database address has to be excluded, since as a path it would count as relative and be
    // joined to the folder. In /etc/tarvel/service.conf, "../ca.pem" becomes "/etc/ca.pem".
    if (kPathOptions.count(name) && !value.empty() && !is_database_address(value) &&
        std::filesystem::path(value).is_relative()) {
      value = (folder / value).lexically_normal().string();
    }
    file.values[name].push_back(value);
    // A repeated option keeps all its values but only its last line here, which matches value()
    // returning the last one.
    file.sources[name] = where;
  }
  return file;
}

// Picks the per-user data folder and creates it, so it should be called only when no database was
// named. With HOME=/home/user and no XDG_DATA_HOME the result is
// /home/user/.local/share/tarvel-budget/budget.sqlite. Variables that are set but empty count as
// unset, and with neither the folder is made under the working directory.
std::string default_db_path() {
  std::filesystem::path base;
  if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg) {
    base = xdg;
  } else if (const char* home = std::getenv("HOME"); home && *home) {
    base = std::filesystem::path(home) / ".local" / "share";
  } else {
    base = ".";
  }
  auto dir = base / "tarvel-budget";
  std::error_code error;
  std::filesystem::create_directories(dir, error);
  if (error) {
    throw std::runtime_error("cannot make the data folder " + dir.string() + ": " +
                             error.message());
  }
  return (dir / "budget.sqlite").string();
}

// Both spellings name the same setting. Given together they are refused, as neither has a rule to
// win over the other.
std::string database_option(const ParsedArgs& args) {
  if (args.values.count("db") && args.values.count("database")) {
    throw UsageError("give the database once, with --database or --db, not both");
  }
  return args.value("database", args.value("db"));
}

// The order matters: names are checked before the file is read, and the file is merged before
// values are converted, so both sources pass the same range checks.
ServiceConfig service_config(const ParsedArgs& given) {
  for (const auto& [name, _] : given.values) {
    if (!kValueOptions.count(name)) throw UsageError("unknown option --" + name);
  }
  for (const auto& flag : given.flags) {
    if (!kFlagOptions.count(flag)) throw UsageError("unknown option --" + flag);
  }
  if (!given.words.empty()) throw UsageError("unknown command " + given.words.front());

  ParsedArgs args = given;
  if (std::string path = given.value("config"); !path.empty()) {
    ParsedArgs file = read_config_file(path);
    for (const auto& [name, values] : file.values) {
      // The command line replaces an option as a whole. One --allow-origin there hides every
      // allow-origin line of the file; the two lists aren't joined.
      if (given.values.count(name)) continue;
      args.values[name] = values;
      args.sources[name] = file.sources[name];
    }
    // Flags are joined instead, so one set in either place is on.
    args.flags.insert(file.flags.begin(), file.flags.end());
  }

  ServiceConfig config;
  config.host = args.value("host", config.host);
  // The default goes through the same text check as a given port. 0 is allowed and asks for any
  // free port.
  std::string port = args.value("port", std::to_string(config.port));
  int number = 0;
  if (!read_int(port, number) || number < 0 || number > 65535) {
    throw UsageError(option_name(args, "port") + " must be a number from 0 to 65535");
  }
  config.port = number;
  if (std::string seconds = args.value("request-timeout"); !seconds.empty()) {
    int value = 0;
    if (!read_int(seconds, value) || value < 1 || value > 3600) {
      throw UsageError(option_name(args, "request-timeout") +
                       " must be a number of seconds from 1 to 3600");
    }
    // The seconds convert to the field's milliseconds by themselves: 30 becomes 30000.
    config.request_timeout = std::chrono::seconds(value);
  } else if (args.values.count("request-timeout")) {
    // value() gives empty text both for a missing option and for one given empty. Reaching this
    // branch means it was given, so it is refused instead of quietly using the default.
    throw UsageError(option_name(args, "request-timeout") +
                     " must be a number of seconds from 1 to 3600");
  }
  // A SQLite file's path, or a postgresql:// address (the engine goes by which it is); the
  // command line's, else the configuration file's.
  config.db_path = database_option(given);
  // The merged options are asked only when the command line names no database. Asked first, they
  // could hold --db from the command line and database from the file, and database_option would
  // refuse the pair.
  if (config.db_path.empty()) config.db_path = database_option(args);
  if (config.db_path.empty()) config.db_path = default_db_path();
  config.client_dir = args.value("client-dir");
  // An installed service serves the client installed beside it; a build that is not installed
  // finds no such folder and serves none, as before.
  if (config.client_dir.empty() && std::filesystem::is_directory(TARVEL_DEFAULT_CLIENT_DIR)) {
    config.client_dir = TARVEL_DEFAULT_CLIENT_DIR;
  }
  config.local_sign_in = args.flags.count("local-sign-in") > 0;
  // The name is looked up only for local sign-in and otherwise stays empty.
  if (config.local_sign_in) config.local_user_name = system_user_name();
  if (auto it = args.values.find("allow-origin"); it != args.values.end()) {
    // Added to the list's built-in entry, so the shell's origin stays allowed whatever is given.
    for (const auto& origin : it->second) config.allowed_origins.push_back(origin);
  }
  if (auto it = args.values.find("allowed-host"); it != args.values.end()) {
    config.allowed_hosts = it->second;
  }
  config.issuer = args.value("issuer");
  config.client_id = args.value("client-id");
  config.website = args.value("website", config.website);
  config.manage_url = args.value("manage-url");
  if (std::string url = args.value("public-url"); !url.empty()) {
    // The cleaned form is stored, not the text as typed, so letter case and a final "/" make no
    // difference later.
    config.public_url = public_origin_of(url);
    if (config.public_url.empty()) {
      throw UsageError(option_name(args, "public-url") +
                       " must be an address like https://budget.example.org, with no path: " + url);
    }
  } else if (args.values.count("public-url")) {
    throw UsageError(option_name(args, "public-url") +
                     " must be an address like https://budget.example.org, with no path");
  }
  if (const char* secret = std::getenv("TARVEL_OIDC_CLIENT_SECRET"); secret && *secret) {
    config.client_secret = secret;
  }
  // Read after the environment variable, so the first line of this file replaces a secret found
  // there. A file that can't be opened is an error even when the variable is set.
  if (std::string file = args.value("client-secret-file"); !file.empty()) {
    std::ifstream in(file);
    if (!in) {
      throw UsageError(option_name(args, "client-secret-file") +
                       " names a file that can't be read: " + file);
    }
    std::getline(in, config.client_secret);
  }
  if (std::string file = args.value("identity-ca-file"); !file.empty()) {
    // Found out now rather than at the first sign-in, which would only say it didn't work.
    int certificates = pem_certificate_count(file);
    // A negative count and zero get separate messages: the first points to the path or its
    // permissions, the second to a readable file with the wrong contents.
    if (certificates < 0) {
      throw UsageError(option_name(args, "identity-ca-file") +
                       " names a file that can't be read: " + file);
    }
    if (certificates == 0) {
      throw UsageError(option_name(args, "identity-ca-file") +
                       " holds no PEM certificate: " + file);
    }
    config.identity_ca_file = file;
  }
  return config;
}

// The text is fixed, so its defaults, such as port 8750 and 30 seconds, are not taken from
// ServiceConfig. A changed default or option name must be changed here too.
const char* service_usage() {
  return R"(Usage: tarvel-budget-service [OPTIONS]
       tarvel-budget-service user add|member add|token OPTIONS

The local Tarvel Budget service: the budget calls, sign-in and, with --client-dir, the web
client's pages, on one address.

Options:
  --host ADDRESS              listen on this address (default 127.0.0.1)
  --port NUMBER               listen on this port, 0 for any free one (default 8750)
  --listen-fd NUMBER          serve on this already listening socket, handed over by the
                              program that started the service (which made it on --host
                              and --port, so calls made meanwhile wait in its queue)
  --database FILE|ADDRESS     the budget database: a SQLite file (the default is
                              ~/.local/share/tarvel-budget/budget.sqlite), or a shared
                              PostgreSQL database, postgresql://USER@HOST/NAME (keep its
                              password in ~/.pgpass, not in the address)
  --db FILE|ADDRESS           the same as --database
  --client-dir FOLDER         serve the web client's files from this folder
  --local-sign-in             sign everyone in as a development user, without an identity
                              provider (only on a loopback address)
  --issuer URL                the identity provider (an OpenID Connect issuer, https)
  --client-id ID              this service's client id at the identity provider
  --client-secret-file FILE   the client secret, from the first line of FILE (or from
                              TARVEL_OIDC_CLIENT_SECRET); never on the command line
  --identity-ca-file FILE     trust the PEM CA certificates in FILE, instead of the system's,
                              for the https calls to the identity provider (a provider with a
                              private certificate authority); certificates are always checked
  --allow-origin ORIGIN       another origin whose pages may call the service (repeatable)
  --allowed-host NAME[:PORT]  another host name the service answers to, such as a reverse
                              proxy's (repeatable)
  --request-timeout SECONDS   how long a request may take to arrive (default 30)
  --website URL               the product's website, shown by the client
  --manage-url URL            the page where people are invited to a household, shown by
                              the client (default: the service's own people page, when
                              people sign in through an identity provider)
  --public-url URL            the address people reach the service at through a TLS proxy,
                              such as https://budget.example.org: the provider's redirect
                              address is made from it, and cookies are sent only over https
  --config FILE               read options from FILE (see below); the command line wins
  --help                      show this text

With --issuer and --client-id (and without --local-sign-in) people sign in through the
identity provider: in the desktop app, and in a browser at /auth/login or /auth/signup. For the
browser, register http://HOST:PORT/auth/callback at the provider as a redirect address, with
HOST:PORT as people type it in the browser's address bar (with --public-url, that address
followed by /auth/callback).

A configuration file holds one option a line, "name = value", named as above without the
dashes; lines starting with "#" and blank lines are skipped, and relative paths are taken from
the file's folder. For example:
  # ~/.config/tarvel-budget/service.conf
  issuer = https://id.example.com
  client-id = tarvel-budget
  client-secret-file = client-secret.txt
  identity-ca-file = id-ca.pem
  local-sign-in = false

Administration, on the database file while the service is stopped or running:
  user add --db FILE --email EMAIL --name NAME
  member add --db FILE --budget ID --email EMAIL --role owner|admin|member
  token --db FILE --email EMAIL [--device LABEL]

A whole budget, taken to another service (the budget file, docs/budget-file.md):
  export --db FILE --budget ID > FILE     writes every record of the budget
  import --db FILE [--owner EMAIL] [--file FILE] < FILE
                                          reads one as a new budget, the owner's (by default
                                          the local sign-in's person), and prints its id;
                                          exit status 3 when the file is refused
)";
}

}  // namespace tarvel
